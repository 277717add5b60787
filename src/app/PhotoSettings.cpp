#include "PhotoSettings.h"

#include <algorithm>

#include "CaptureSettings.h"
#include "common/RememberedFile.h"

namespace {

// {..., "countdown": 3, "burst": 1}
const QString kCountdown = QStringLiteral("countdown");
const QString kBurst = QStringLiteral("burst");

template <size_t N>
int Offered(const QJsonValue& value, const std::array<int, N>& choices, int fallback) {
    const int wanted = value.toInt(fallback);
    return std::find(choices.begin(), choices.end(), wanted) != choices.end() ? wanted : fallback;
}

}  // namespace

PhotoSettings PhotoSettings::Read() {
    PhotoSettings settings;
    const RememberedFile::Loaded loaded =
        CaptureSettings::File().Load(CaptureSettings::NotCapture());
    if (!loaded.Ok()) return settings;
    settings.countdownSeconds =
        Offered(loaded.root.value(kCountdown), kCountdowns, settings.countdownSeconds);
    settings.burst = Offered(loaded.root.value(kBurst), kBursts, settings.burst);
    return settings;
}

bool PhotoSettings::Write(const PhotoSettings& settings, QString& error) {
    if (!RememberedFile::Enabled()) return true;
    const RememberedFile& file = CaptureSettings::File();
    RememberedFile::Loaded loaded = file.Load(CaptureSettings::NotCapture());
    if (!loaded.Ok()) {
        error = loaded.error;
        return false;
    }
    loaded.root[kCountdown] = settings.countdownSeconds;
    loaded.root[kBurst] = settings.burst;
    return file.Save(loaded.root, error);
}
