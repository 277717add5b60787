/*
 * Adds up same-format frames of 8-bit components and divides only when the mean is asked for. The
 * first accepted frame fixes the caps, size and byte count that later ones must match. Mean leaves
 * the sums untouched, so more frames can still be added after it.
 */
#include "FrameAverage.h"

#include <algorithm>

bool FrameAverage::Averageable(const GstCaps* caps) {
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) return false;
    const GstVideoFormatInfo* format = info.finfo;
    // The mean of two palette indices would name an unrelated colour, and encoded data holds no
    // pixel bytes.
    if (GST_VIDEO_FORMAT_INFO_HAS_PALETTE(format) ||
        GST_VIDEO_FORMAT_INFO_FORMAT(format) == GST_VIDEO_FORMAT_ENCODED ||
        GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format) == 0)
        return false;
    for (guint i = 0; i < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++i) {
        if (GST_VIDEO_FORMAT_INFO_DEPTH(format, i) != 8) return false;
    }
    return true;
}

bool FrameAverage::Add(GstSample* sample) {
    if (!sample || count_ >= kMaxFrames) return false;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) return false;
    GstVideoInfo info;
    if (count_ == 0) {
        if (!Averageable(caps) || !gst_video_info_from_caps(&info, caps)) return false;
    } else if (!gst_video_info_from_caps(&info, caps) ||
               GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_INFO_FORMAT(&info_) ||
               info.width != info_.width || info.height != info_.height) {
        return false;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    // Equal caps can still come with differently padded buffers; a shorter one would be read past
    // its end.
    const bool fits = count_ == 0 || map.size == bytes_;
    if (fits) {
        const uint8_t* in = map.data;
        if (count_ == 0) {
            bytes_ = map.size;
            if (sums_.size() < bytes_) sums_.resize(bytes_);
            // Overwriting old sums here is why Reset only needs to zero the count.
            std::copy(in, in + bytes_, sums_.begin());
            caps_.reset(gst_caps_ref(caps));
            info_ = info;
            metadata_.reset(gst_buffer_new());
            gst_buffer_copy_into(metadata_.get(), buffer, GST_BUFFER_COPY_METADATA, 0, 0);
        } else {
            uint16_t* sum = sums_.data();
            // No overflow: 256 frames of 255 make 65280.
            for (std::size_t i = 0; i < bytes_; ++i) sum[i] = static_cast<uint16_t>(sum[i] + in[i]);
        }
        ++count_;
    }
    gst_buffer_unmap(buffer, &map);
    return fits;
}

GstSamplePtr FrameAverage::Mean() const {
    if (count_ == 0) return nullptr;
    GstBufferPtr mean(gst_buffer_new_allocate(nullptr, bytes_, nullptr));
    if (!mean) return nullptr;
    gst_buffer_copy_into(mean.get(), metadata_.get(), GST_BUFFER_COPY_METADATA, 0, 0);
    GstMapInfo map;
    if (!gst_buffer_map(mean.get(), &map, GST_MAP_WRITE)) return nullptr;
    // Rounded to the nearest: (sum + n/2) / n, as a multiplication by a reciprocal that is
    // exact for every sum of at most kMaxFrames bytes.
    const uint32_t n = static_cast<uint32_t>(count_);
    // Rounded up, so exact quotients don't fall one short. For n = 3 it is 5592406: sum 5 gives (5
    // + 1) * 5592406 >> 24 = 2. The product fits 32 bits; at n = 256 it peaks at 65408 * 65536.
    const uint32_t reciprocal = ((uint32_t{1} << 24) + n - 1) / n;
    const uint32_t half = n / 2;
    const uint16_t* sum = sums_.data();
    uint8_t* out = map.data;
    for (std::size_t i = 0; i < bytes_; ++i)
        out[i] = static_cast<uint8_t>(((sum[i] + half) * reciprocal) >> 24);
    gst_buffer_unmap(mean.get(), &map);
    // The sample takes its own references, so the local one may go.
    return GstSamplePtr(gst_sample_new(mean.get(), caps_.get(), nullptr, nullptr));
}
