/*
 * Keeps a JSON object in a file of the configuration folder. Change chains the other steps: it
 * loads the object, lets the caller edit it and saves the result. Failures come back as text ready
 * to show, and without an organisation name saving and changing succeed without touching the disk.
 */
#include "RememberedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

#include "SafeSave.h"
#include "WholeFile.h"

bool RememberedFile::Enabled() {
    // Asked at each call, so a static RememberedFile may be constructed before main() sets the
    // organisation name.
    return !QCoreApplication::organizationName().isEmpty();
}

QString RememberedFile::Folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QCoreApplication::organizationName();
}

QString RememberedFile::Path() const {
    return Enabled() ? Folder() + QLatin1Char('/') + name_ : QString();
}

QString RememberedFile::CannotRead(const QString& path, const QString& reason) {
    // Both texts go in with one arg() call, so a "%2" within the path is not taken for a
    // placeholder.
    return QStringLiteral("%1\n\n%2\n\nThe file is left as it is; changes are not saved to it.")
        .arg(path, reason);
}

RememberedFile::Loaded RememberedFile::Load(const QString& notAnObject) const {
    Loaded loaded;
    const QString path = Path();
    if (path.isEmpty()) return loaded;
    const WholeFile::Result file = WholeFile::Read(path);
    // The default status, Missing, counts as Ok() with an empty root, which lets Change create the
    // file.
    if (file.status == WholeFile::Status::Missing) return loaded;
    if (file.status == WholeFile::Status::Unreadable) {
        loaded.status = Loaded::Status::Unreadable;
        loaded.error = CannotRead(path, file.reason);
        return loaded;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &parseError);
    // Text such as [1] parses without error but is an array, so it is refused with `notAnObject`
    // as the reason.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        loaded.status = Loaded::Status::Unreadable;
        loaded.error =
            CannotRead(path, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : notAnObject);
        return loaded;
    }
    loaded.status = Loaded::Status::Read;
    loaded.root = document.object();
    return loaded;
}

bool RememberedFile::Save(const QJsonObject& root, QString& error) const {
    const QString path = Path();
    if (path.isEmpty()) return true;
    // A missing folder is made; when that fails the save below gives the reason.
    QDir().mkpath(Folder());
    QString reason;
    if (!SafeSave::Save(path, QJsonDocument(root).toJson(), &reason)) {
        error = path + QStringLiteral("\n\n") + reason;
        return false;
    }
    return true;
}

bool RememberedFile::Change(const QString& notAnObject,
                            const std::function<void(QJsonObject& root)>& change,
                            QString& error) const {
    if (!Enabled()) return true;
    Loaded loaded = Load(notAnObject);
    // Stopping here, before `change` runs, keeps an unreadable file from being replaced by an
    // object holding just the new entries.
    if (!loaded.Ok()) {
        error = loaded.error;
        return false;
    }
    change(loaded.root);
    return Save(loaded.root, error);
}
