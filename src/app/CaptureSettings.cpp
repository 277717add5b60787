/*
 * Reads and writes the recording's two options as entries of a JSON file, with all file access
 * left to RememberedFile. Read fetches the whole object and picks its entries; Write sets them
 * inside a change callback, so entries that others keep in the file survive.
 */
#include "CaptureSettings.h"

namespace {

// {"recordSound": true, "keepCameraStream": false, ...}
const RememberedFile kFile(QStringLiteral("capture.json"));
const QString kRecordSound = QStringLiteral("recordSound");
const QString kKeepCameraStream = QStringLiteral("keepCameraStream");
const QString kNotCapture = QStringLiteral("not a list of capture settings");

}  // namespace

QString CaptureSettings::FilePath() {
    return kFile.Path();
}

RememberedFile::Loaded CaptureSettings::Load() {
    return kFile.Load(kNotCapture);
}

bool CaptureSettings::Change(const std::function<void(QJsonObject& root)>& change, QString& error) {
    return kFile.Change(kNotCapture, change, error);
}

CaptureSettings CaptureSettings::Read() {
    CaptureSettings settings;
    const RememberedFile::Loaded loaded = Load();
    if (!loaded.Ok()) return settings;
    // An entry that is absent or not a boolean keeps its default, here the value the struct was
    // made with.
    settings.recordSound = loaded.root.value(kRecordSound).toBool(settings.recordSound);
    settings.keepCameraStream =
        loaded.root.value(kKeepCameraStream).toBool(settings.keepCameraStream);
    return settings;
}

bool CaptureSettings::Write(const CaptureSettings& settings, QString& error) {
    return Change(
        [&settings](QJsonObject& root) {
            root[kRecordSound] = settings.recordSound;
            root[kKeepCameraStream] = settings.keepCameraStream;
        },
        error);
}

QString CaptureSettings::NotSaved(const QString& error) {
    return QStringLiteral("The options of \"Capture\" could not be saved:\r\n\r\n") + error;
}
