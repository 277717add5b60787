#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "preview/gst/ExposureSettle.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"

namespace {

using Levels = ExposureSettle::Levels;

// A camera's first frames as the settle rule sees them: the levels of frame `i`.
struct Sequence {
    std::string name;
    std::function<Levels(int i)> frame;
    int frames;        // how many the camera delivers
    int settledFirst;  // the first frame the rule may call settled (-1: none may)
    int settledLast;   // the last frame by which it must have called it settled
    double finalLuma;  // where the luma ends
};

void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

class SettleSequences : public ::testing::TestWithParam<Sequence> {};

// The frame the rule settles on lies in its window and its luma is within 3 levels (about
// 1 % of the scale) of where the luma ends; a picture that never settles is never called
// settled.
TEST_P(SettleSequences, SettlesWhereThePictureHasStoppedChanging) {
    const Sequence& s = GetParam();
    ExposureSettle settle;
    int settled = -1;
    for (int i = 0; i < s.frames && settled < 0; ++i) {
        if (settle.Add(s.frame(i))) settled = i;
    }
    if (s.settledFirst < 0) {
        EXPECT_EQ(settled, -1);
        return;
    }
    ASSERT_GE(settled, s.settledFirst);
    ASSERT_LE(settled, s.settledLast);
    EXPECT_NEAR(s.frame(settled).luma, s.finalLuma, 3.0);
}

// Luma of an automatic exposure that closes a share of what is left each frame.
double Approach(double from, double to, double share, int i) {
    return to - (to - from) * std::pow(1 - share, i);
}

// A small fixed-pattern "noise" of a dim picture: -1, 0, +1 ...
double Jitter(int i) {
    return static_cast<double>((i * 7) % 3) - 1;
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, SettleSequences,
    ::testing::Values(
        // Settled from the start: as soon as the window is full.
        Sequence{"steady",
                 [](int) {
                     return Levels{120, 128, 128};
                 },
                 30, 4, 4, 120},
        // The simulated camera's ramp: even steps up over 6 frames, then steady.
        Sequence{"linear ramp over 6 frames",
                 [](int i) {
                     return Levels{30 + 150.0 * std::min(i, 6) / 6, 128, 128};
                 },
                 30, 10, 10, 180},
        // A quick exposure (40 % of what is left each frame), as most webcams in daylight.
        Sequence{"fast exposure",
                 [](int i) {
                     return Levels{Approach(40, 180, 0.4, i), 128, 128};
                 },
                 60, 8, 16, 180},
        // A slow one in a dim room (15 % a frame): it takes longer, and still ends close.
        Sequence{"slow exposure",
                 [](int i) {
                     return Levels{Approach(20, 90, 0.15, i), 128, 128};
                 },
                 120, 20, 45, 90},
        // The exposure is quick but the white balance still drifts from blue to neutral.
        Sequence{"white balance after exposure",
                 [](int i) {
                     return Levels{Approach(40, 150, 0.5, i), Approach(150, 128, 0.2, i),
                                   Approach(110, 128, 0.2, i)};
                 },
                 90, 12, 20, 150},
        // A noisy dim picture moves its means a little: steady all the same.
        Sequence{"noisy steady",
                 [](int i) {
                     return Levels{60 + Jitter(i), 128, 128};
                 },
                 30, 4, 4, 60},
        // Mains flicker beating with the frame rate: it never settles.
        Sequence{"flicker",
                 [](int i) {
                     return Levels{i % 2 ? 100.0 : 108.0, 128, 128};
                 },
                 200, -1, -1, 0},
        // Colour that keeps drifting at a level a frame, luma steady: not settled.
        Sequence{"drifting colour",
                 [](int i) {
                     return Levels{120, 100.0 + i * 0.5, 128};
                 },
                 50, -1, -1, 0}));

// A new start forgets the frames before it.
TEST(ExposureSettleTest, ResetStartsTheWindowAfresh) {
    ExposureSettle settle;
    for (int i = 0; i < ExposureSettle::kWindow; ++i) settle.Add({100, 128, 128});
    settle.Reset();
    for (int i = 0; i < ExposureSettle::kWindow - 1; ++i) EXPECT_FALSE(settle.Add({100, 128, 128}));
    EXPECT_TRUE(settle.Add({100, 128, 128}));
}

// The measure of a frame: a flat grey and a flat colour in YUY2 and in BGRx give their
// luma and colour difference.
TEST(ExposureSettleTest, MeasuresLumaAndColourOfAFrame) {
    GstMediaServices::InitGStreamer();
    const auto frame = [](const char* format, int width, int height,
                          const std::function<uint8_t(gsize)>& byte) {
        GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                            G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                            nullptr));
        GstVideoInfo info;
        gst_video_info_from_caps(&info, caps.get());
        GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
        GstMapInfo map;
        gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
        for (gsize i = 0; i < map.size; ++i) map.data[i] = byte(i);
        gst_buffer_unmap(buffer.get(), &map);
        return GstSamplePtr(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
    };
    ExposureSettle settle;
    // YUY2: Y 100, Cb 90, Cr 160 in every pixel.
    GstSamplePtr yuy2 = frame("YUY2", 1920, 1080, [](gsize i) -> uint8_t {
        return i % 2 == 0 ? 100 : (i % 4 == 1 ? 90 : 160);
    });
    auto levels = settle.Measure(yuy2.get());
    ASSERT_TRUE(levels);
    EXPECT_NEAR(levels->luma, 100, 0.01);
    EXPECT_NEAR(levels->cb, 90, 0.01);
    EXPECT_NEAR(levels->cr, 160, 0.01);
    // BGRx white: luma 235, no colour.
    GstSamplePtr white = frame("BGRx", 640, 480, [](gsize) -> uint8_t { return 255; });
    levels = settle.Measure(white.get());
    ASSERT_TRUE(levels);
    EXPECT_NEAR(levels->luma, 235, 0.5);
    EXPECT_NEAR(levels->cb, 128, 0.5);
    EXPECT_NEAR(levels->cr, 128, 0.5);
    EXPECT_FALSE(settle.Measure(nullptr));
}

}  // namespace
