#include "FrameConverter.h"

#include <cstddef>
#include <cstring>
#include <ctime>

namespace {

int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Plain memory described as a frame of `info`.
GstVideoFrame FrameOver(const GstVideoInfo& info, uint8_t* memory) {
    GstVideoFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.info = info;
    for (guint plane = 0; plane < GST_VIDEO_INFO_N_PLANES(&info); ++plane)
        frame.data[plane] = memory + info.offset[plane];
    return frame;
}

// Four pixels, moved and reordered as one.
using FourPixels = uint32_t __attribute__((vector_size(16)));

// Reverses the `width` 32-bit pixels of a row in place: four pixels at a time from both
// ends, the few left in the middle one by one.
void MirrorRow(uint8_t* row, int width) {
    uint8_t* left = row;
    uint8_t* right = row + static_cast<ptrdiff_t>(width) * 4;  // just past the last pixel
    while (right - left >= 32) {
        FourPixels a;
        FourPixels b;
        std::memcpy(&a, left, 16);
        std::memcpy(&b, right - 16, 16);
        a = __builtin_shufflevector(a, a, 3, 2, 1, 0);
        b = __builtin_shufflevector(b, b, 3, 2, 1, 0);
        std::memcpy(left, &b, 16);
        std::memcpy(right - 16, &a, 16);
        left += 16;
        right -= 16;
    }
    for (right -= 4; left < right; left += 4, right -= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, left, 4);
        std::memcpy(&b, right, 4);
        std::memcpy(left, &b, 4);
        std::memcpy(right, &a, 4);
    }
}

// Reverses each of `height` rows of `width` 32-bit pixels in place.
void MirrorRows(uint8_t* topRow, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) MirrorRow(topRow + static_cast<ptrdiff_t>(y) * stride, width);
}

}  // namespace

FrameConverter::FrameConverter(bool fastScaling, Route route)
    : fastScaling_(fastScaling), route_(route) {
    gst_video_info_init(&in_);
    gst_video_info_init(&out_);
    gst_video_info_init(&scaled_);
}

FrameConverter::~FrameConverter() = default;

FrameConverter::ConverterPtr FrameConverter::MakeConverter(const GstVideoInfo& from,
                                                           const GstVideoInfo& to) const {
    GstStructure* config =
        gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                          GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
    if (fastScaling_) {
        gst_structure_set(
            config, GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS, G_TYPE_UINT,
            2u, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
            GST_VIDEO_RESAMPLER_METHOD_LINEAR, nullptr);
    }
    // gst_video_converter_new takes `config` even when it fails.
    return ConverterPtr(gst_video_converter_new(const_cast<GstVideoInfo*>(&from),
                                                const_cast<GstVideoInfo*>(&to), config));
}

bool FrameConverter::Setup(const GstVideoInfo& in, int width, int height) {
    ready_ = false;
    onePass_.reset();
    scaler_.reset();
    finisher_.reset();
    scaledMemory_.reset();
    yuv_ = YuvConverter();
    for (int& trials : trials_) trials = 0;
    for (bool& open : open_) open = false;

    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, width, height);
    // The converter changes format and size only; the rate stays the input's.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    in_ = in;
    out_ = out;

    const bool sameSize =
        width == GST_VIDEO_INFO_WIDTH(&in) && height == GST_VIDEO_INFO_HEIGHT(&in);
    open_[kLibyuv] = (route_ == Route::Cheapest || route_ == Route::Libyuv) &&
                     (fastScaling_ || sameSize) && yuv_.Setup(in, width, height);
    if (route_ == Route::Libyuv && open_[kLibyuv]) {
        current_ = Route::Libyuv;
        ready_ = true;
        return true;
    }

    // Scaling first pays only when the picture gets smaller and a conversion is left to do.
    const bool smaller = width <= GST_VIDEO_INFO_WIDTH(&in) &&
                         height <= GST_VIDEO_INFO_HEIGHT(&in) &&
                         (width < GST_VIDEO_INFO_WIDTH(&in) || height < GST_VIDEO_INFO_HEIGHT(&in));
    const bool scaleFirst = (route_ == Route::Cheapest || route_ == Route::ScaleFirst) && smaller &&
                            GST_VIDEO_INFO_FORMAT(&in) != GST_VIDEO_FORMAT_BGRx;
    if (scaleFirst) {
        gst_video_info_set_format(&scaled_, GST_VIDEO_INFO_FORMAT(&in), width, height);
        // Same colours as the frame: only the size changes in the first step.
        scaled_.colorimetry = in.colorimetry;
        scaled_.chroma_site = in.chroma_site;
        GST_VIDEO_INFO_FPS_N(&scaled_) = GST_VIDEO_INFO_FPS_N(&in);
        GST_VIDEO_INFO_FPS_D(&scaled_) = GST_VIDEO_INFO_FPS_D(&in);
        GST_VIDEO_INFO_PAR_N(&scaled_) = GST_VIDEO_INFO_PAR_N(&in);
        GST_VIDEO_INFO_PAR_D(&scaled_) = GST_VIDEO_INFO_PAR_D(&in);
        scaler_ = MakeConverter(in_, scaled_);
        finisher_ = MakeConverter(scaled_, out_);
        if (scaler_ && finisher_) {
            scaledMemory_ =
                std::make_unique_for_overwrite<uint8_t[]>(GST_VIDEO_INFO_SIZE(&scaled_));
        } else {
            scaler_.reset();
            finisher_.reset();
        }
    }
    if (!scaler_ || route_ != Route::ScaleFirst) {
        onePass_ = MakeConverter(in_, out_);
        if (!onePass_) return false;
    }
    open_[kOnePass] = onePass_ != nullptr;
    open_[kScaleFirst] = scaler_ != nullptr;
    const int routes = open_[kOnePass] + open_[kScaleFirst] + open_[kLibyuv];
    current_ = routes > 1           ? Route::Cheapest
               : open_[kScaleFirst] ? Route::ScaleFirst
                                    : Route::OnePass;
    ready_ = true;
    return true;
}

void FrameConverter::RunOnePass(GstVideoFrame& from, GstVideoFrame& to) {
    gst_video_converter_frame(onePass_.get(), &from, &to);
}

void FrameConverter::RunScaleFirst(GstVideoFrame& from, GstVideoFrame& to) {
    GstVideoFrame scaled = FrameOver(scaled_, scaledMemory_.get());
    gst_video_converter_frame(scaler_.get(), &from, &scaled);
    gst_video_converter_frame(finisher_.get(), &scaled, &to);
}

void FrameConverter::Decide() {
    int best = -1;
    for (int r = 0; r < kRoutes; ++r)
        if (open_[r] && (best < 0 || leastNs_[r] < leastNs_[best])) best = r;
    current_ = best == kLibyuv       ? Route::Libyuv
               : best == kScaleFirst ? Route::ScaleFirst
                                     : Route::OnePass;
    // The others' converters and memory go.
    if (best != kOnePass) onePass_.reset();
    if (best != kScaleFirst) {
        scaler_.reset();
        finisher_.reset();
        scaledMemory_.reset();
    }
    if (best != kLibyuv) yuv_ = YuvConverter();
}

void FrameConverter::Run(int route, GstVideoFrame& from, GstVideoFrame& to) {
    if (route == kOnePass)
        RunOnePass(from, to);
    else if (route == kScaleFirst)
        RunScaleFirst(from, to);
    else
        yuv_.Convert(from, static_cast<uint8_t*>(to.data[0]), to.info.stride[0]);
}

bool FrameConverter::Convert(GstSample* sample, int width, int height, uint8_t* topRow, int stride,
                             bool mirrored) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || width <= 0 || height <= 0) return false;
    GstVideoInfo in;
    if (!gst_video_info_from_caps(&in, caps)) return false;

    if (!ready_ || !gst_video_info_is_equal(&in, &in_) || GST_VIDEO_INFO_WIDTH(&out_) != width ||
        GST_VIDEO_INFO_HEIGHT(&out_) != height) {
        if (!Setup(in, width, height)) return false;
    }

    GstVideoFrame from;
    if (!gst_video_frame_map(&from, &in_, buffer, GST_MAP_READ)) return false;
    // The destination is plain memory: describe it as a one-plane BGRx frame.
    GstVideoFrame to = FrameOver(out_, topRow);
    to.info.stride[0] = stride;

    switch (current_) {
        case Route::OnePass:
            RunOnePass(from, to);
            break;
        case Route::ScaleFirst:
            RunScaleFirst(from, to);
            break;
        case Route::Libyuv:
            yuv_.Convert(from, topRow, stride);
            break;
        case Route::Cheapest: {
            // The routes take turns; each keeps its cheapest run, which leaves out the
            // first touch of fresh memory and the times the thread was interrupted.
            int which = -1;
            for (int r = 0; r < kRoutes; ++r)
                if (open_[r] && (which < 0 || trials_[r] < trials_[which])) which = r;
            const int64_t start = ThreadCpuNs();
            Run(which, from, to);
            const int64_t spent = ThreadCpuNs() - start;
            if (trials_[which] == 0 || spent < leastNs_[which]) leastNs_[which] = spent;
            ++trials_[which];
            bool timed = true;
            for (int r = 0; r < kRoutes; ++r) timed = timed && (!open_[r] || trials_[r] >= kTrials);
            if (timed) Decide();
            break;
        }
    }
    gst_video_frame_unmap(&from);
    // The converters have no horizontal flip: the rows it has just written are reversed
    // in place, at the output size (a preview's, far smaller than the camera's frames).
    if (mirrored) MirrorRows(topRow, width, height, stride);
    return true;
}
