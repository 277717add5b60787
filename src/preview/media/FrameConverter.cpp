/*
 * Converts a sample's frame straight into memory the caller owns. Each call compares the sample's
 * caps and the wanted size with in_ and out_, which describe what converter_ was built for, and
 * rebuilds it on a difference. The three change together and without a lock, so calls on one
 * object must not overlap.
 */
#include "FrameConverter.h"

#include <cstring>

FrameConverter::FrameConverter(bool fastScaling) : fastScaling_(fastScaling) {
    gst_video_info_init(&in_);
    gst_video_info_init(&out_);
}

FrameConverter::~FrameConverter() = default;

bool FrameConverter::Convert(GstSample* sample, int width, int height, uint8_t* topRow,
                             int stride) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || width <= 0 || height <= 0) return false;
    GstVideoInfo in;
    if (!gst_video_info_from_caps(&in, caps)) return false;

    // The null test covers the first call and the one after a failed build.
    if (!converter_ || !gst_video_info_is_equal(&in, &in_) ||
        GST_VIDEO_INFO_WIDTH(&out_) != width || GST_VIDEO_INFO_HEIGHT(&out_) != height) {
        GstVideoInfo out;
        // Setting the format resets the whole info, so the rate has to be copied after it;
        // gst_video_converter_new refuses two infos whose rates differ.
        gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, width, height);
        // The converter changes format and size only; the rate stays the input's.
        GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
        GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
        GstStructure* config =
            gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                              GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
        if (fastScaling_) {
            gst_structure_set(
                config, GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS,
                G_TYPE_UINT, 2u, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD,
                GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR, nullptr);
        }
        converter_.reset(gst_video_converter_new(&in, &out, config));  // takes `config`
        if (!converter_) return false;
        in_ = in;
        out_ = out;
    }

    GstVideoFrame from;
    if (!gst_video_frame_map(&from, &in_, buffer, GST_MAP_READ)) return false;
    // The destination is plain memory: describe it as a one-plane BGRx frame.
    GstVideoFrame to;
    std::memset(&to, 0, sizeof to);
    to.info = out_;
    // Replaces the stride computed for a packed frame. For a bottom-up 640 x 480 image the caller
    // passes -2560 and a topRow 479 * 2560 = 1226240 bytes into its buffer.
    to.info.stride[0] = stride;
    to.info.offset[0] = 0;
    to.data[0] = topRow;
    // Only `from` was mapped, so only it is unmapped; `to` merely borrows the caller's memory.
    gst_video_converter_frame(converter_.get(), &from, &to);
    gst_video_frame_unmap(&from);
    return true;
}
