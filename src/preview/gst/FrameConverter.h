#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <memory>

#include "YuvConverter.h"

// Converts raw video frames to 32-bit BGRx of a given size, scaling on the way. The
// converters are kept and made anew only when the input format or the output size
// changes, so converting the frames of one stream allocates nothing.
//
// A frame made smaller can take one of two routes: one pass that unpacks every pixel
// and scales after (GStreamer's converter), or a scale in the frame's own format
// followed by a conversion at the new size. Which one costs less depends on the format
// and on both sizes in ways no simple rule follows (a 2:1 reduction of 640x480 YUY2 is
// about twice as cheap scaled first, a 4:1 reduction of 1280x720 about a third dearer),
// so by default both are timed on the first frames of a stream and the cheaper one is
// kept. Both give the same picture up to rounding.
//
// YUV frames of the layouts and colour matrices libyuv knows have a third route, timed
// with the others: libyuv scales their planes and converts them (YuvConverter), mostly
// several times faster, with the same picture up to rounding; only each chroma sample is
// repeated over its pixels, where GStreamer smooths the colour over two more pixels at a
// sharp edge.
class FrameConverter {
  public:
    enum class Route {
        Cheapest,    // timed on the first frames; the cheapest route is kept
        OnePass,     // format and size changed in one pass
        ScaleFirst,  // scaled in the frame's own format, then converted (only when smaller)
        Libyuv,      // YUV planes scaled and converted by libyuv; OnePass for other frames
    };

    // `fastScaling`: bilinear scaling from two neighbouring lines and pixels, cheap
    // enough for every frame of a live preview; otherwise GStreamer's default filter
    // (libyuv then only converts frames that keep their size).
    explicit FrameConverter(bool fastScaling, Route route = Route::Cheapest);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Writes the frame of `sample` as `width` x `height` BGRx pixels, its top row at
    // `topRow` and each next row `stride` bytes further on; a negative stride stores the
    // rows bottom-up, in the same single pass. `mirrored` swaps left and right: each row
    // is reversed in place as soon as it is made, at the output size. False when the
    // sample is not raw video.
    bool Convert(GstSample* sample, int width, int height, uint8_t* topRow, int stride,
                 bool mirrored = false);

    // The route the frames of the current stream take; Cheapest while still timing.
    Route Current() const { return current_; }

  private:
    struct ConverterFree {
        void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
    };
    using ConverterPtr = std::unique_ptr<GstVideoConverter, ConverterFree>;

    bool Setup(const GstVideoInfo& in, int width, int height);
    ConverterPtr MakeConverter(const GstVideoInfo& from, const GstVideoInfo& to) const;
    void RunOnePass(GstVideoFrame& from, GstVideoFrame& to);
    void RunScaleFirst(GstVideoFrame& from, GstVideoFrame& to);
    void Run(int route, GstVideoFrame& from, GstVideoFrame& to);
    void Decide();

    bool fastScaling_;
    Route route_;
    Route current_ = Route::OnePass;
    GstVideoInfo in_{};
    GstVideoInfo out_{};
    bool ready_ = false;

    YuvConverter yuv_;
    ConverterPtr onePass_;
    // Scale first: the frame at the output size in its own format, then to BGRx.
    GstVideoInfo scaled_{};
    std::unique_ptr<uint8_t[]> scaledMemory_;
    ConverterPtr scaler_;
    ConverterPtr finisher_;

    // While timing: the routes open to the frames, the frames converted by each and the
    // least thread CPU time taken.
    static constexpr int kTrials = 4;
    // Libyuv first: where it takes the frames, a stream's first picture is its.
    static constexpr int kLibyuv = 0, kOnePass = 1, kScaleFirst = 2, kRoutes = 3;
    bool open_[kRoutes] = {false, false, false};
    int trials_[kRoutes] = {0, 0, 0};
    int64_t leastNs_[kRoutes] = {0, 0, 0};
};
