#pragma once

#include <QString>
#include <optional>

// The built-in test microphone (--test-microphone[=SPEC]): silence with a short click of
// a tone at a steady interval, so that a recording's sound can be checked against its
// time line on any machine. Like a real microphone it is heard from its start on.
struct TestMicrophoneSpec {
    int frequency = 440;  // Hz, of the click's tone
    // A click at each whole multiple of this many milliseconds of the graph's time, where
    // a test camera of the same flash interval flashes.
    int intervalMs = 1000;

    // SPEC: comma-separated key=value pairs, keys "freq" (Hz, 20 to 20000) and "interval"
    // (milliseconds, 100 to 60000); empty for the defaults. On a bad SPEC returns
    // nothing and says why in `errorMessage`.
    static std::optional<TestMicrophoneSpec> Parse(const QString& spec, QString& errorMessage);
};
