#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <vector>

#include "preview/gst/FrameAverage.h"
#include "preview/gst/GstMediaServices.h"

namespace {

// A frame of `format` and size whose stored bytes are `byte(i)`.
template <typename Byte>
GstSamplePtr Frame(const char* format, int width, int height, Byte byte) {
    GstMediaServices::InitGStreamer();
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                        G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps.get()));
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE));
    for (gsize i = 0; i < map.size; ++i) map.data[i] = static_cast<uint8_t>(byte(i));
    gst_buffer_unmap(buffer.get(), &map);
    return GstSamplePtr(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
}

std::vector<uint8_t> Bytes(GstSample* sample) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    std::vector<uint8_t> bytes(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

struct MeanCase {
    std::vector<int> values;  // one frame each, every byte that value
    int mean;                 // rounded to the nearest, halves up
};

class FrameAverageMean : public ::testing::TestWithParam<MeanCase> {};

TEST_P(FrameAverageMean, IsTheRoundedMeanOfEveryByte) {
    FrameAverage average;
    for (int value : GetParam().values) {
        GstSamplePtr frame = Frame("YUY2", 8, 2, [&](gsize) { return value; });
        ASSERT_TRUE(average.Add(frame.get()));
    }
    GstSamplePtr mean = average.Mean();
    ASSERT_TRUE(mean);
    for (uint8_t byte : Bytes(mean.get())) ASSERT_EQ(byte, GetParam().mean);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameAverageMean,
    ::testing::Values(MeanCase{{7}, 7}, MeanCase{{10, 20, 30}, 20}, MeanCase{{0, 1}, 1},
                      MeanCase{{0, 0, 1}, 0}, MeanCase{{0, 1, 1}, 1}, MeanCase{{254, 255}, 255},
                      MeanCase{std::vector<int>(256, 255), 255},
                      MeanCase{std::vector<int>(255, 254), 254},
                      // 170 frames of 255 and 85 of 0: 43350 / 255 = 170 exactly.
                      MeanCase{[] {
                                   std::vector<int> v(170, 255);
                                   v.resize(255, 0);
                                   return v;
                               }(),
                               170}));

// Each byte is averaged at its own place: a picture that is the same in every frame comes
// out unchanged (nothing shifts), and the caps stay those of the frames.
TEST(FrameAverageTest, KeepsEveryByteInItsPlaceAndTheFramesCaps) {
    FrameAverage average;
    for (int i = 0; i < 5; ++i) {
        GstSamplePtr frame = Frame("I420", 16, 8, [](gsize k) { return (k * 37) % 251; });
        ASSERT_TRUE(average.Add(frame.get()));
    }
    GstSamplePtr mean = average.Mean();
    ASSERT_TRUE(mean);
    GstSamplePtr one = Frame("I420", 16, 8, [](gsize k) { return (k * 37) % 251; });
    EXPECT_EQ(Bytes(mean.get()), Bytes(one.get()));
    EXPECT_TRUE(gst_caps_is_equal(gst_sample_get_caps(mean.get()), gst_sample_get_caps(one.get())));
    // A new mean starts afresh.
    average.Reset();
    EXPECT_FALSE(average.Mean());
}

TEST(FrameAverageTest, RefusesWhatCannotBeAveragedBytewise) {
    FrameAverage average;
    // More than 8 bits a component.
    GstSamplePtr deep = Frame("GRAY16_LE", 8, 2, [](gsize) { return 1; });
    EXPECT_FALSE(average.Add(deep.get()));
    EXPECT_EQ(average.Count(), 0);
    // Another size or format than the first frame's.
    GstSamplePtr first = Frame("YUY2", 8, 2, [](gsize) { return 1; });
    GstSamplePtr bigger = Frame("YUY2", 16, 2, [](gsize) { return 1; });
    GstSamplePtr other = Frame("UYVY", 8, 2, [](gsize) { return 1; });
    ASSERT_TRUE(average.Add(first.get()));
    EXPECT_FALSE(average.Add(bigger.get()));
    EXPECT_FALSE(average.Add(other.get()));
    EXPECT_EQ(average.Count(), 1);
    // No more than the sums hold.
    for (int i = 1; i < FrameAverage::kMaxFrames; ++i) ASSERT_TRUE(average.Add(first.get()));
    EXPECT_FALSE(average.Add(first.get()));
}

}  // namespace
