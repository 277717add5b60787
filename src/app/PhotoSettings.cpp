/*
 * Converts the two photo options to and from entries of the JSON object that CaptureSettings loads
 * and changes; reading admits only numbers on the lists of choices, while writing stores what it
 * is given.
 */
#include "PhotoSettings.h"

#include <algorithm>

#include "CaptureSettings.h"

namespace {

// {..., "countdown": 3, "burst": 1}
const QString kCountdown = QStringLiteral("countdown");
const QString kBurst = QStringLiteral("burst");

// toInt gives the fallback for an entry that is absent or not a whole number, so with bursts 1, 3
// and 5 both a missing entry and a stored 4 end as 1.
template <size_t N>
int Offered(const QJsonValue& value, const std::array<int, N>& choices, int fallback) {
    const int wanted = value.toInt(fallback);
    return std::find(choices.begin(), choices.end(), wanted) != choices.end() ? wanted : fallback;
}

}  // namespace

PhotoSettings PhotoSettings::Read() {
    PhotoSettings settings;
    const RememberedFile::Loaded loaded = CaptureSettings::Load();
    if (!loaded.Ok()) return settings;
    settings.countdownSeconds =
        Offered(loaded.root.value(kCountdown), kCountdowns, settings.countdownSeconds);
    settings.burst = Offered(loaded.root.value(kBurst), kBursts, settings.burst);
    return settings;
}

bool PhotoSettings::Write(const PhotoSettings& settings, QString& error) {
    return CaptureSettings::Change(
        [&settings](QJsonObject& root) {
            root[kCountdown] = settings.countdownSeconds;
            root[kBurst] = settings.burst;
        },
        error);
}
