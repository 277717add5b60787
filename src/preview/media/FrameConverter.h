#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <memory>

// Converts raw video frames to 32-bit BGRx of a given size, scaling on the way. The
// converter is kept and made anew only when the input format or the output size
// changes, so converting the frames of one stream allocates nothing.
class FrameConverter {
  public:
    // `fastScaling`: bilinear scaling from two neighbouring lines and pixels, cheap
    // enough for every frame of a live preview; otherwise GStreamer's default filter.
    explicit FrameConverter(bool fastScaling);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Writes the frame of `sample` as `width` x `height` BGRx pixels, its top row at
    // `topRow` and each next row `stride` bytes further on; a negative stride stores the
    // rows bottom-up, in the same single pass. False when the sample is not raw video.
    bool Convert(GstSample* sample, int width, int height, uint8_t* topRow, int stride);

  private:
    struct ConverterFree {
        void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
    };
    bool fastScaling_;
    std::unique_ptr<GstVideoConverter, ConverterFree> converter_;
    GstVideoInfo in_{};
    GstVideoInfo out_{};
};
