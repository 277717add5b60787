/*
 * Picks the user's folders from the environment and Qt's standard paths. DataFolder only names its
 * folder, or gives an empty string when there is none, and leaves the making to EnterDataFolder.
 * The pictures and videos folders are made when asked for and fall back to the home folder.
 */
#include "UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

#include "AppId.h"

QString UserFolders::DataFolder() {
    // Without either variable Qt would answer /.local/share, a folder of the whole system.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME counts as none: with "data" in it and HOME empty, the result is
    // empty.
    if (!QDir::isAbsolutePath(xdg) && qEnvironmentVariable("HOME").isEmpty()) return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1Char('/') + AppId();
}

bool UserFolders::EnterDataFolder(QString& errorMessage) {
    const QString folder = DataFolder();
    if (folder.isEmpty()) {
        errorMessage = QStringLiteral(
            "Neither XDG_DATA_HOME nor HOME is set, so there is no user data "
            "folder; \"Settings.txt\" stays in the current folder.");
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder.toStdString(), error);
    // Both calls report through `error`, so the one check below covers either failure, and the
    // directory changes only once the folder exists.
    if (!error) std::filesystem::current_path(folder.toStdString(), error);
    if (error) {
        errorMessage = QString::fromLocal8Bit(error.message());
        return false;
    }
    return true;
}

QString UserFolders::FirstSaveFolder(const QString& programFolder) {
    if (CanWriteIn(programFolder)) return programFolder;
    return PicturesFolder();
}

QString UserFolders::PicturesFolder() {
    // XDG_PICTURES_DIR in the environment comes first (Qt reads only user-dirs.dirs).
    const QString given = qEnvironmentVariable("XDG_PICTURES_DIR");
    const QString pictures =
        QDir::isAbsolutePath(given)
            ? given
            : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir().mkpath(pictures)) return pictures;
    return QDir::homePath();
}

QString UserFolders::VideosFolder() {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QDir().mkpath(videos)) return videos;
    return QDir::homePath();
}

bool UserFolders::CanWriteIn(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // Opening creates the probe under a unique name; its destructor removes it on return, so no
    // file stays behind.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".quensel-probe-XXXXXX")));
    return probe.open();
}
