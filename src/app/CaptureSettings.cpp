#include "CaptureSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "common/SafeSave.h"

namespace {

const QString kRecordSound = QStringLiteral("recordSound");
const QString kKeepCameraStream = QStringLiteral("keepCameraStream");

QString Folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QCoreApplication::organizationName();
}

}  // namespace

QString CaptureSettings::FilePath() {
    if (QCoreApplication::organizationName().isEmpty()) return {};
    return Folder() + QStringLiteral("/capture.json");
}

CaptureSettings CaptureSettings::Read() {
    CaptureSettings settings;
    const QString path = FilePath();
    if (path.isEmpty()) return settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return settings;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    settings.recordSound = root.value(kRecordSound).toBool(settings.recordSound);
    settings.keepCameraStream = root.value(kKeepCameraStream).toBool(settings.keepCameraStream);
    return settings;
}

bool CaptureSettings::Write(const CaptureSettings& settings, QString& error) {
    const QString path = FilePath();
    if (path.isEmpty()) return true;
    QJsonObject root;
    root[kRecordSound] = settings.recordSound;
    root[kKeepCameraStream] = settings.keepCameraStream;
    // A missing folder is made; when that fails the save below gives the reason.
    QDir().mkpath(Folder());
    QString reason;
    if (!SafeSave::Save(path, QJsonDocument(root).toJson(), &reason)) {
        error = QDir::toNativeSeparators(path) + QStringLiteral("\r\n\r\n") + reason;
        return false;
    }
    return true;
}
