#include "CaptureSettings.h"

#include "common/RememberedFile.h"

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

const RememberedFile& CaptureSettings::File() {
    return kFile;
}

const QString& CaptureSettings::NotCapture() {
    return kNotCapture;
}

CaptureSettings CaptureSettings::Read() {
    CaptureSettings settings;
    const RememberedFile::Loaded loaded = kFile.Load(kNotCapture);
    if (!loaded.Ok()) return settings;
    settings.recordSound = loaded.root.value(kRecordSound).toBool(settings.recordSound);
    settings.keepCameraStream =
        loaded.root.value(kKeepCameraStream).toBool(settings.keepCameraStream);
    return settings;
}

bool CaptureSettings::Write(const CaptureSettings& settings, QString& error) {
    if (!RememberedFile::Enabled()) return true;
    RememberedFile::Loaded loaded = kFile.Load(kNotCapture);
    if (!loaded.Ok()) {
        error = loaded.error;
        return false;
    }
    loaded.root[kRecordSound] = settings.recordSound;
    loaded.root[kKeepCameraStream] = settings.keepCameraStream;
    return kFile.Save(loaded.root, error);
}
