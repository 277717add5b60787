#pragma once

#include <QString>
#include <optional>

// The built-in test microphone (--test-microphone[=SPEC]): a tone that sounds as a short
// click at a steady interval, so that a recording's sound can be checked against its
// time line on any machine.
struct TestMicrophoneSpec {
    int frequency = 440;    // Hz, of the click's tone
    int intervalMs = 1000;  // a click every this many milliseconds, the first at the start

    // SPEC: comma-separated key=value pairs, keys "freq" (Hz, 20 to 20000) and "interval"
    // (milliseconds, 100 to 60000); empty for the defaults. On a bad SPEC returns
    // nothing and says why in `errorMessage`.
    static std::optional<TestMicrophoneSpec> Parse(const QString& spec, QString& errorMessage);
};
