// Making pictures of raw frames: any frame of a layout a camera or decoder gives, of any
// size and colour matrix, made into a picture of any size (of its own size with the finer
// filter, as snapshots are), either way up and mirrored or not, by the converter's libyuv
// route and by its timed choice, touches only the frame's and the picture's memory (the
// sanitizers watch) and gives an opaque picture.
#include <fuzzer/FuzzedDataProvider.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "preview/gst/FrameConverter.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"

namespace {

const GstVideoFormat kFormats[] = {
    GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_Y42B, GST_VIDEO_FORMAT_Y444,
    GST_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_NV21, GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_UYVY,
    GST_VIDEO_FORMAT_RGB,  GST_VIDEO_FORMAT_GRAY8};
const char* const kColorimetries[] = {"1:4:0:0", "2:4:0:0", "1:3:0:0", "2:3:0:0",
                                      "1:6:0:0", "2:6:0:0", "2:5:0:0", "0:0:0:0"};

void Check(FrameConverter& converter, GstSample* sample, int width, int height, bool bottomUp,
           bool mirrored) {
    const int stride = width * 4;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * height);
    uint8_t* top = picture.data() + (bottomUp ? static_cast<size_t>(height - 1) * stride : 0);
    if (!converter.Convert(sample, width, height, top, bottomUp ? -stride : stride, mirrored))
        return;
    for (size_t i = 3; i < picture.size(); i += 4) {
        if (picture[i] != 0xff) {
            std::fprintf(
                stderr,
                "picture %dx%d not opaque at byte %zu (route %d, bottom-up %d, mirrored %d)\n",
                width, height, i, static_cast<int>(converter.Current()), bottomUp, mirrored);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GstMediaServices::InitGStreamer();
    FuzzedDataProvider input(data, size);
    const GstVideoFormat format = input.PickValueInArray(kFormats);
    const char* colorimetry = input.PickValueInArray(kColorimetries);
    const int width = input.ConsumeIntegralInRange(1, 48);
    const int height = input.ConsumeIntegralInRange(1, 48);
    const int toWidth = input.ConsumeIntegralInRange(1, 96);
    const int toHeight = input.ConsumeIntegralInRange(1, 96);
    const bool bottomUp = input.ConsumeBool();
    const bool mirrored = input.ConsumeBool();

    GstVideoInfo info;
    if (!gst_video_info_set_format(&info, format, width, height)) return 0;
    gst_video_colorimetry_from_string(&info.colorimetry, colorimetry);
    GST_VIDEO_INFO_FPS_N(&info) = 30;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    GstCapsPtr caps(gst_video_info_to_caps(&info));
    if (!caps) return 0;
    // The frame's bytes: the rest of the input, repeated.
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE)) return 0;
    for (size_t i = 0; i < map.size; ++i) map.data[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
    gst_buffer_unmap(buffer.get(), &map);
    GstSamplePtr sample(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));

    FrameConverter libyuv(true, FrameConverter::Route::Libyuv);
    Check(libyuv, sample.get(), toWidth, toHeight, bottomUp, mirrored);
    // The timed choice tries every route open to the frame on its first frames.
    FrameConverter cheapest(true);
    for (int i = 0; i < 14; ++i)
        Check(cheapest, sample.get(), toWidth, toHeight, bottomUp, mirrored);
    // The finer filter is used for pictures of the frame's own size (the snapshots).
    FrameConverter fine(false);
    Check(fine, sample.get(), width, height, bottomUp, mirrored);
    return 0;
}
