// Frames converted to BGRx at another size: scaled first, in one pass or by libyuv, the
// picture is the same, right way up and in the right colours, and mirrored when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preview/gst/FrameConverter.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "support/BarFrame.h"

namespace {

using testsupport::BarFrame;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgrx;
    const uint8_t* At(int x, int y) const { return &bgrx[(size_t(y) * width + x) * 4]; }
};

// Converts `sample` top-down, or bottom-up and turned back for comparing.
Picture Convert(FrameConverter& converter, GstSample* sample, int width, int height,
                bool bottomUp = false, bool mirrored = false) {
    Picture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    const int stride = width * 4;
    uint8_t* top = picture.bgrx.data() + (bottomUp ? size_t(height - 1) * stride : 0);
    EXPECT_TRUE(
        converter.Convert(sample, width, height, top, bottomUp ? -stride : stride, mirrored));
    if (bottomUp) {
        std::vector<uint8_t> turned(picture.bgrx.size());
        for (int y = 0; y < height; ++y)
            std::memcpy(&turned[size_t(y) * stride], &picture.bgrx[size_t(height - 1 - y) * stride],
                        stride);
        picture.bgrx.swap(turned);
    }
    return picture;
}

// How far two pictures of the bars are apart. Inside each bar both routes give the same
// colour; at the edges between bars the routes blur the colour over a few pixels
// differently, since one scales the colour at half the width. The bottom band holds
// noise, which two filters never make alike.
struct Difference {
    int insideBars = 0;  // largest difference of a channel inside the bars
    double mean = 0;     // mean difference of a channel above the bottom band
};

// `edge`: how many pixels either side of an edge between bars are left out of insideBars
// (a picture made larger blurs the edges over more of its pixels).
Difference Compare(const Picture& a, const Picture& b, int edge = 4) {
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            bool nearEdge = false;
            for (int k = 1; k < 7; ++k) nearEdge |= std::abs(x - a.width * k / 7) <= edge;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
                if (y < a.height * 3 / 4) sum += diff;
                if (y < a.height * 6 / 10 && !nearEdge) d.insideBars = std::max(d.insideBars, diff);
            }
        }
    }
    d.mean = sum / (3.0 * a.width * (a.height * 3 / 4));
    return d;
}

// The bars at the top, left to right, and the bottom band under the yellow bar (which is
// not yellow) tell a picture upside down or with red and blue swapped.
void ExpectBars(const Picture& p) {
    const int y = p.height / 4;
    auto bar = [&](int n) { return p.At(p.width * (2 * n + 1) / 14, y); };
    const uint8_t* white = bar(0);
    const uint8_t* yellow = bar(1);
    const uint8_t* cyan = bar(2);
    const uint8_t* blue = bar(6);
    EXPECT_GT(white[0], 150);
    EXPECT_GT(white[1], 150);
    EXPECT_GT(white[2], 150);
    EXPECT_LT(yellow[0], 40);  // B
    EXPECT_GT(yellow[1], 150);
    EXPECT_GT(yellow[2], 150);
    EXPECT_GT(cyan[0], 150);
    EXPECT_GT(cyan[1], 150);
    EXPECT_LT(cyan[2], 40);  // R
    EXPECT_GT(blue[0], 150);
    EXPECT_LT(blue[1], 40);
    EXPECT_LT(blue[2], 40);
    // The lowest band of the bars is not yellow.
    const uint8_t* below = p.At(p.width * 3 / 14, p.height - 2);
    EXPECT_FALSE(below[0] < 40 && below[1] > 150 && below[2] > 150);
}

// Whether every pixel's fourth byte is 0xff: a surface of premultiplied ARGB (a Wayland
// window's) shows such rows copied as they are, and shows nothing where it is 0.
bool Opaque(const Picture& p) {
    for (size_t i = 3; i < p.bgrx.size(); i += 4)
        if (p.bgrx[i] != 0xff) return false;
    return true;
}

// The picture with left and right swapped.
Picture Flopped(const Picture& p) {
    Picture flopped = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            std::memcpy(&flopped.bgrx[(size_t(y) * p.width + x) * 4], p.At(p.width - 1 - x, y), 4);
    return flopped;
}

// The colour a pixel of the frame has by its matrix and range, exactly: its Y, U and V
// (its row unpacked by GStreamer) turned into B, G, R in floating point and rounded.
std::array<int, 3> ExactBgr(GstSample* sample, int x, int y) {
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ));
    std::vector<uint8_t> row(size_t(info.width) * 4);  // AYUV
    info.finfo->unpack_func(info.finfo, GST_VIDEO_PACK_FLAG_NONE, row.data(), frame.data,
                            frame.info.stride, 0, y, info.width);
    gst_video_frame_unmap(&frame);
    gint offset[GST_VIDEO_MAX_COMPONENTS];
    gint scale[GST_VIDEO_MAX_COMPONENTS];
    gst_video_color_range_offsets(info.colorimetry.range, info.finfo, offset, scale);
    gdouble kr = 0, kb = 0;
    EXPECT_TRUE(gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb));
    const uint8_t* p = &row[size_t(x) * 4];
    const double luma = double(p[1] - offset[0]) / scale[0];
    const double pb = double(p[2] - offset[1]) / scale[1];
    const double pr = double(p[3] - offset[2]) / scale[2];
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {level(b), level(g), level(r)};
}

struct Case {
    const char* format;
    int width, height;  // the frame
    int toWidth, toHeight;
};

class FrameConverterRoutes : public ::testing::TestWithParam<Case> {};

TEST_P(FrameConverterRoutes, ScaledFirstEqualsOnePass) {
    const Case c = GetParam();
    GstSamplePtr frame = BarFrame(c.format, c.width, c.height);
    ASSERT_TRUE(frame);

    FrameConverter onePass(true, FrameConverter::Route::OnePass);
    FrameConverter scaleFirst(true, FrameConverter::Route::ScaleFirst);
    const Picture a = Convert(onePass, frame.get(), c.toWidth, c.toHeight);
    const Picture b = Convert(scaleFirst, frame.get(), c.toWidth, c.toHeight);
    EXPECT_EQ(onePass.Current(), FrameConverter::Route::OnePass);
    EXPECT_EQ(scaleFirst.Current(), FrameConverter::Route::ScaleFirst);
    ExpectBars(a);
    ExpectBars(b);
    EXPECT_TRUE(Opaque(a));
    EXPECT_TRUE(Opaque(b));
    const Difference d = Compare(a, b);
    EXPECT_LE(d.insideBars, 2);
    EXPECT_LE(d.mean, 4.0);

    // Stored bottom-up, the same rows in the other order.
    const Picture up = Convert(scaleFirst, frame.get(), c.toWidth, c.toHeight, true);
    EXPECT_EQ(up.bgrx, b.bgrx);

    // Mirrored, on either route and stored either way up: each row of the plain picture
    // reversed, the blue bar on the left and the white one on the right.
    for (FrameConverter* converter : {&onePass, &scaleFirst}) {
        for (const bool bottomUp : {false, true}) {
            const Picture plain = Convert(*converter, frame.get(), c.toWidth, c.toHeight, bottomUp);
            const Picture mirrored =
                Convert(*converter, frame.get(), c.toWidth, c.toHeight, bottomUp, true);
            EXPECT_EQ(mirrored.bgrx, Flopped(plain).bgrx) << "bottom-up " << bottomUp;
            const uint8_t* left = mirrored.At(c.toWidth / 14, c.toHeight / 4);
            const uint8_t* right = mirrored.At(c.toWidth * 13 / 14, c.toHeight / 4);
            EXPECT_TRUE(left[0] > 150 && left[1] < 40 && left[2] < 40);
            EXPECT_TRUE(right[0] > 150 && right[1] > 150 && right[2] > 150);
            // The converter goes back to plain pictures at once.
            EXPECT_EQ(Convert(*converter, frame.get(), c.toWidth, c.toHeight, bottomUp).bgrx,
                      plain.bgrx);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameConverterRoutes,
    ::testing::Values(Case{"YUY2", 640, 480, 320, 239}, Case{"YUY2", 1280, 720, 320, 179},
                      Case{"I420", 640, 480, 320, 239}, Case{"I420", 1280, 720, 320, 179},
                      Case{"NV12", 800, 600, 321, 241}, Case{"UYVY", 640, 480, 200, 150},
                      Case{"YUY2", 640, 480, 321, 241}, Case{"I420", 640, 480, 317, 239}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return std::string(c.format) + "_" + std::to_string(c.width) + "x" +
               std::to_string(c.height) + "_to_" + std::to_string(c.toWidth) + "x" +
               std::to_string(c.toHeight);
    });

// Timing the routes on the first frames changes nothing in the pictures, and settles on
// one route. (Frames of 24-bit RGB, as some cameras send, are not libyuv's to convert.)
TEST(FrameConverter, TheCheaperRouteIsChosenWithoutChangingThePicture) {
    GstSamplePtr frame = BarFrame("RGB", 640, 480);
    ASSERT_TRUE(frame);
    FrameConverter reference(true, FrameConverter::Route::OnePass);
    const Picture expected = Convert(reference, frame.get(), 320, 239);

    FrameConverter cheapest(true);
    for (int i = 0; i < 12; ++i) {
        const Picture got = Convert(cheapest, frame.get(), 320, 239, i % 2 == 1);
        const Difference d = Compare(expected, got);
        EXPECT_LE(d.insideBars, 2) << "frame " << i;
        EXPECT_LE(d.mean, 4.0) << "frame " << i;
    }
    EXPECT_NE(cheapest.Current(), FrameConverter::Route::Cheapest);

    // A new size is timed again; a picture that is not made smaller has one route.
    Convert(cheapest, frame.get(), 200, 150);
    EXPECT_EQ(cheapest.Current(), FrameConverter::Route::Cheapest);
    EXPECT_TRUE(Opaque(Convert(cheapest, frame.get(), 640, 480)));
    EXPECT_EQ(cheapest.Current(), FrameConverter::Route::OnePass);
    FrameConverter forced(true, FrameConverter::Route::ScaleFirst);
    ExpectBars(Convert(forced, frame.get(), 800, 600));
    EXPECT_EQ(forced.Current(), FrameConverter::Route::OnePass);
}

// libyuv's pictures against GStreamer's one pass: smaller, the same size and larger, odd
// sizes, every layout it takes; stored either way up and mirrored. The frames are BT.601
// up to 640x480 and BT.709 above, both in limited range.
class FrameConverterLibyuv : public ::testing::TestWithParam<Case> {};

TEST_P(FrameConverterLibyuv, MakesGStreamersPicture) {
    const Case c = GetParam();
    GstSamplePtr frame = BarFrame(c.format, c.width, c.height);
    ASSERT_TRUE(frame);

    FrameConverter reference(true, FrameConverter::Route::OnePass);
    FrameConverter fast(true, FrameConverter::Route::Libyuv);
    const Picture expected = Convert(reference, frame.get(), c.toWidth, c.toHeight);
    const Picture got = Convert(fast, frame.get(), c.toWidth, c.toHeight);
    EXPECT_EQ(fast.Current(), FrameConverter::Route::Libyuv);
    ExpectBars(got);
    EXPECT_TRUE(Opaque(got));
    // Each is within 3 of the exact colours (below), so within 6 of each other.
    const Difference d = Compare(expected, got, 4 * std::max(1, c.toWidth / c.width) + 2);
    EXPECT_LE(d.insideBars, 6);
    EXPECT_LE(d.mean, 4.0);
    // Each bar's middle has the bar's exact colour.
    for (int bar = 0; bar < 7; ++bar) {
        const std::array<int, 3> exact =
            ExactBgr(frame.get(), c.width * (2 * bar + 1) / 14, c.height / 4);
        const uint8_t* p = got.At(c.toWidth * (2 * bar + 1) / 14, c.toHeight / 4);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], exact[k], 3) << "bar " << bar << " channel " << k;
    }

    for (const bool bottomUp : {false, true}) {
        const Picture plain = Convert(fast, frame.get(), c.toWidth, c.toHeight, bottomUp);
        EXPECT_EQ(plain.bgrx, got.bgrx) << "bottom-up " << bottomUp;
        const Picture mirrored = Convert(fast, frame.get(), c.toWidth, c.toHeight, bottomUp, true);
        EXPECT_EQ(mirrored.bgrx, Flopped(plain).bgrx) << "bottom-up " << bottomUp;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameConverterLibyuv,
    ::testing::Values(Case{"YUY2", 1280, 720, 1280, 720}, Case{"YUY2", 1280, 720, 320, 179},
                      Case{"YUY2", 640, 480, 1282, 961}, Case{"UYVY", 640, 480, 321, 241},
                      Case{"I420", 1280, 720, 1280, 720}, Case{"I420", 640, 480, 317, 239},
                      Case{"I420", 318, 238, 643, 481}, Case{"YV12", 640, 480, 320, 240},
                      Case{"Y42B", 640, 480, 640, 480}, Case{"Y42B", 640, 480, 333, 250},
                      Case{"Y444", 640, 480, 320, 240}, Case{"NV12", 800, 600, 321, 241},
                      Case{"NV21", 640, 480, 640, 480}, Case{"NV21", 640, 480, 300, 200},
                      Case{"YUY2", 641, 481, 641, 481}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return std::string(c.format) + "_" + std::to_string(c.width) + "x" +
               std::to_string(c.height) + "_to_" + std::to_string(c.toWidth) + "x" +
               std::to_string(c.toHeight);
    });

// Each colour matrix and range gives its exact colours, within 3 (a wrong matrix moves the
// bars' colours by up to 20, a wrong range by up to 35, libyuv's own weights for BT.709
// in limited range make strong blues up to 12 too dark): libyuv's for the matrices it
// takes, GStreamer's converter's for the others.
TEST(FrameConverterLibyuvColours, EachMatrixAndRange) {
    struct Colours {
        const char* colorimetry;
        bool libyuv;  // else GStreamer's converter, whose 8-bit matrices are off by up to 4
    };
    const Colours cases[] = {
        {"1:4:0:0", true},   // BT.601, full range (JPEG)
        {"2:4:0:0", true},   // BT.601, limited
        {"1:3:0:0", true},   // BT.709, full
        {"2:3:0:0", true},   // BT.709, limited: stretched to full range first
        {"1:6:0:0", true},   // BT.2020, full
        {"2:6:0:0", true},   // BT.2020, limited: likewise
        {"2:5:0:0", false},  // SMPTE 240M
    };
    for (const Colours& c : cases) {
        GstSamplePtr frame =
            BarFrame("I420", 640, 480, std::string("colorimetry=(string)") + c.colorimetry);
        ASSERT_TRUE(frame) << c.colorimetry;
        FrameConverter fast(true, FrameConverter::Route::Libyuv);
        const Picture got = Convert(fast, frame.get(), 640, 480);
        EXPECT_EQ(fast.Current() == FrameConverter::Route::Libyuv, c.libyuv) << c.colorimetry;
        // The bars, and the strong colours and greys of the bottom band.
        std::vector<std::pair<int, int>> points;
        for (int bar = 0; bar < 7; ++bar) points.emplace_back(640 * (2 * bar + 1) / 14, 120);
        for (int x = 20; x < 640; x += 40) points.emplace_back(x, 440);
        for (const auto& [x, y] : points) {
            const std::array<int, 3> exact = ExactBgr(frame.get(), x, y);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got.At(x, y)[k], exact[k], c.libyuv ? 3 : 5)
                    << c.colorimetry << " at " << x << "," << y << " channel " << k;
        }
    }
}

// A picture of another size made with GStreamer's finer filter stays GStreamer's (in one
// pass); one of the frame's own size is libyuv's.
TEST(FrameConverterLibyuvColours, FineScalingStaysWithGStreamer) {
    GstSamplePtr frame = BarFrame("YUY2", 640, 480);
    ASSERT_TRUE(frame);
    FrameConverter fine(false, FrameConverter::Route::Libyuv);
    ExpectBars(Convert(fine, frame.get(), 320, 240));
    EXPECT_EQ(fine.Current(), FrameConverter::Route::OnePass);
    ExpectBars(Convert(fine, frame.get(), 640, 480));
    EXPECT_EQ(fine.Current(), FrameConverter::Route::Libyuv);
}

// Timing takes libyuv in when it can convert the frames, and keeps it where it is far
// cheaper (a 640x480 YUY2 frame made 320x240: about a seventh of GStreamer's time).
TEST(FrameConverter, LibyuvIsTimedWithTheOtherRoutes) {
    GstSamplePtr frame = BarFrame("YUY2", 640, 480);
    ASSERT_TRUE(frame);
    FrameConverter reference(true, FrameConverter::Route::Libyuv);
    const Picture expected = Convert(reference, frame.get(), 320, 240);
    FrameConverter cheapest(true);
    for (int i = 0; i < 12; ++i) {
        const Picture got = Convert(cheapest, frame.get(), 320, 240);
        const Difference d = Compare(expected, got);
        EXPECT_LE(d.insideBars, 6) << "frame " << i;
        EXPECT_LE(d.mean, 4.0) << "frame " << i;
    }
    EXPECT_EQ(cheapest.Current(), FrameConverter::Route::Libyuv);
    // Frames libyuv cannot take are timed between GStreamer's two routes alone.
    GstSamplePtr rgb = BarFrame("RGB", 640, 480);
    ASSERT_TRUE(rgb);
    for (int i = 0; i < 12; ++i) ExpectBars(Convert(cheapest, rgb.get(), 320, 240));
    EXPECT_NE(cheapest.Current(), FrameConverter::Route::Libyuv);
    EXPECT_NE(cheapest.Current(), FrameConverter::Route::Cheapest);
}

}  // namespace
