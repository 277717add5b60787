/*
 * Reads the test microphone's settings strictly: it begins with the defaults, lets each pair
 * overwrite one field, and gives up with a message at the first bad pair. A key given twice keeps
 * its last value.
 */
#include "TestMicrophoneSpec.h"

#include <QStringList>

#include "common/DecimalText.h"

std::optional<TestMicrophoneSpec> TestMicrophoneSpec::Parse(const QString& spec,
                                                            QString& errorMessage) {
    TestMicrophoneSpec result;
    // Splitting an empty text still gives one empty pair, which would be refused as an unknown
    // key.
    if (spec.trimmed().isEmpty()) return result;
    for (const QString& pair : spec.split(QLatin1Char(','))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(equals).trimmed();
        const QStringView value = QStringView(pair).mid(equals + 1).trimmed();
        // Without '=' `equals` is -1, so the whole pair became the key and the number is -1. That
        // lies below both ranges, so a bare "freq" gets the range message, as does a value that
        // gives no number.
        const int number = equals < 0 ? -1 : DecimalText::Number(value, 5).value_or(-1);
        if (key == QLatin1String("freq")) {
            if (number < 20 || number > 20000) {
                errorMessage = QStringLiteral("--test-microphone: freq must be 20 to 20000 Hz");
                return std::nullopt;
            }
            result.frequency = number;
        } else if (key == QLatin1String("interval")) {
            if (number < 100 || number > 60000) {
                errorMessage =
                    QStringLiteral("--test-microphone: interval must be 100 to 60000 ms");
                return std::nullopt;
            }
            result.intervalMs = number;
        } else {
            errorMessage =
                QStringLiteral("--test-microphone: unknown key '%1' (keys: freq, interval)")
                    .arg(key);
            return std::nullopt;
        }
    }
    return result;
}
