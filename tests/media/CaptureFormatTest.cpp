/*
 * Checks how CaptureFormatCaps::List turns GStreamer caps into CaptureFormat entries and which
 * entry CaptureFormat::ChooseDefault then picks. Each test parses a caps string, lists its formats
 * and compares them, or the default chosen from them, with expected values. Two tests cover lists
 * and ranges in caps, and a parameterized one runs the choice over a table of cases.
 */
#include <gtest/gtest.h>

#include "preview/gst/CaptureFormatCaps.h"
#include "preview/gst/GstMediaServices.h"

namespace {

// Initializes GStreamer before parsing, so a test needs no setup of its own. The returned pointer
// owns the caps and must outlive the raw pointer passed to List.
GstCapsPtr Caps(const char* text) {
    GstMediaServices::InitGStreamer();
    return GstCapsPtr(gst_caps_from_string(text));
}

TEST(CaptureFormat, ListsSpellOutListsAndSkipOtherTypes) {
    auto caps = Caps(
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
        "framerate=(fraction){ 30/1, 15/1 }; "
        "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1; "
        "video/x-h264, width=(int)1920, height=(int)1080, framerate=(fraction)30/1");
    const auto formats = CaptureFormatCaps::List(caps.get());
    // Two frame rates give two raw entries, JPEG gives one and H.264 none: 2 + 1 + 0 = 3. The
    // order follows the caps.
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0], (CaptureFormat{false, "YUY2", 640, 480, 30, 1}));
    EXPECT_EQ(formats[1], (CaptureFormat{false, "YUY2", 640, 480, 15, 1}));
    EXPECT_EQ(formats[2], (CaptureFormat{true, "MJPG", 1280, 720, 30, 1}));
}

TEST(CaptureFormat, RangesGiveCommonSizesInside) {
    auto caps = Caps(
        "video/x-raw, format=(string)NV12, width=(int)[ 160, 1280 ], height=(int)[ 120, 720 ], "
        "framerate=(fraction)[ 1/1, 60/1 ]");
    const auto formats = CaptureFormatCaps::List(caps.get());
    // Without this an empty list would pass the loop below unchecked.
    ASSERT_FALSE(formats.empty());
    for (const auto& f : formats) {
        EXPECT_LE(f.width, 1280);
        EXPECT_LE(f.height, 720);
    }
    const CaptureFormat& chosen = CaptureFormat::ChooseDefault(formats);
    // The largest size in the range wins, but the rate is 25 although the caps allow up to 60.
    EXPECT_EQ(chosen, (CaptureFormat{false, "NV12", 1280, 720, 25, 1}));
}

// Pairs a caps string with the format ChooseDefault must pick from it.
struct DefaultCase {
    const char* caps;
    CaptureFormat expected;
};

// Test names in ctest show the format expected.
void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.expected.Describe().toStdString();
}

class DefaultFormat : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultFormat, IsTheLargestFluidSizeUpToFullHd) {
    auto caps = Caps(GetParam().caps);
    const auto formats = CaptureFormatCaps::List(caps.get());
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(CaptureFormat::ChooseDefault(formats), GetParam().expected);
}

// In the first case raw 1920x1080 at 5 fps is not fluid and raw 640x480 is smaller, so MJPG
// 1920x1080 wins, at 30 rather than 60. In the last case 5, 10 and 15 all lie below 25, so size
// decides before speed: 1280x720 beats the faster 640x480, and its 10 beats its 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFormat,
    ::testing::Values(
        // A typical USB webcam: raw only slowly at large sizes, MJPEG fast.
        DefaultCase{"video/x-raw, format=YUY2, width=1920, height=1080, framerate=5/1; "
                    "video/x-raw, format=YUY2, width=640, height=480, framerate=30/1; "
                    "image/jpeg, width=1920, height=1080, framerate={ 30/1, 60/1 }; "
                    "image/jpeg, width=1280, height=720, framerate=30/1",
                    CaptureFormat{true, "MJPG", 1920, 1080, 30, 1}},
        // Larger than full HD is left out.
        DefaultCase{"image/jpeg, width=3840, height=2160, framerate=30/1; "
                    "image/jpeg, width=1280, height=720, framerate=30/1",
                    CaptureFormat{true, "MJPG", 1280, 720, 30, 1}},
        // At the same size raw is preferred.
        DefaultCase{"image/jpeg, width=1280, height=720, framerate=30/1; "
                    "video/x-raw, format=YUY2, width=1280, height=720, framerate=30/1",
                    CaptureFormat{false, "YUY2", 1280, 720, 30, 1}},
        // 25 fps counts as fluid, 24 does not.
        DefaultCase{"video/x-raw, format=YUY2, width=1280, height=720, framerate=24/1; "
                    "video/x-raw, format=YUY2, width=800, height=600, framerate=25/1",
                    CaptureFormat{false, "YUY2", 800, 600, 25, 1}},
        // Nothing fluid: the largest size, at its fastest rate.
        DefaultCase{"video/x-raw, format=YUY2, width=1280, height=720, framerate={ 5/1, 10/1 }; "
                    "video/x-raw, format=YUY2, width=640, height=480, framerate=15/1",
                    CaptureFormat{false, "YUY2", 1280, 720, 10, 1}}));

}  // namespace
