#pragma once

#include <QString>
#include <optional>

// One built-in test camera as given on the command line (--test-camera=SPEC): a virtual
// video capture device that the rest of the program sees like a real one.
struct TestCameraSpec {
    enum class Format { Yuy2, Mjpeg, Bgrx };

    QString name = QStringLiteral("Test Camera");
    int width = 640;
    int height = 480;
    Format format = Format::Yuy2;
    int fpsNumerator = 30;
    int fpsDenominator = 1;
    QString pattern;               // a videotestsrc pattern nick; empty for the default
    std::optional<int> failAfter;  // fail like an unplugged camera after this many frames
    // A white frame at each whole multiple of this many milliseconds of the graph's time,
    // where the test microphone of the same interval clicks.
    std::optional<int> flashMs;
};
