/*
 * Decides whether a picture's brightness and colour have stopped drifting. Measure reduces one
 * video sample to average luma and chroma levels taken on a sparse grid, and Add keeps the latest
 * of such levels in a sliding window and compares their extremes. Measure does not feed the window
 * itself; its result has to be passed to Add.
 */
#include "ExposureSettle.h"

#include <gst/video/video.h>

#include <algorithm>

namespace {

// Upper bounds of the sampling grid: at most 64 x 36 = 2304 pixels are read per picture, whatever
// its size.
constexpr int kColumns = 64;
constexpr int kRows = 36;

}  // namespace

// False until the window is full. After that the answer covers only the current window, so one
// outlying picture keeps it false until it has slid out, and a later change can turn true back to
// false.
bool ExposureSettle::Add(const Levels& levels) {
    window_.push_back(levels);
    if (window_.size() > static_cast<std::size_t>(kWindow)) window_.pop_front();
    if (window_.size() < static_cast<std::size_t>(kWindow)) return false;
    const auto spread = [&](double Levels::*member) {
        const auto [low, high] = std::minmax_element(
            window_.begin(), window_.end(),
            [&](const Levels& a, const Levels& b) { return a.*member < b.*member; });
        return (*high).*member - (*low).*member;
    };
    return spread(&Levels::luma) <= kLumaSpread && spread(&Levels::cb) <= kChromaSpread &&
           spread(&Levels::cr) <= kChromaSpread;
}

std::optional<ExposureSettle::Levels> ExposureSettle::Measure(GstSample* sample) {
    // Caps and buffer are borrowed from the sample, so neither is released here.
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    const GstVideoFormatInfo* format = info.finfo;
    if (!format || !format->unpack_func) return std::nullopt;
    const GstVideoFormat unpacked = format->unpack_format;
    const bool yuv = unpacked == GST_VIDEO_FORMAT_AYUV || unpacked == GST_VIDEO_FORMAT_AYUV64;
    const bool wide = unpacked == GST_VIDEO_FORMAT_AYUV64 || unpacked == GST_VIDEO_FORMAT_ARGB64;
    if (!yuv && unpacked != GST_VIDEO_FORMAT_ARGB && !wide) return std::nullopt;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    if (width <= 0 || height <= 0) return std::nullopt;

    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return std::nullopt;
    const std::size_t pixelBytes = wide ? 8 : 4;
    // The unpack function writes a full line of `width` pixels even though few are read. The
    // buffer is a member, so its storage is reused from call to call.
    line_.resize(static_cast<std::size_t>(width) * pixelBytes);
    const int rows = std::min(kRows, height);
    const int columns = std::min(kColumns, width);
    // A channel of an unpacked pixel on the 0..255 scale (AYUV or ARGB order).
    const auto channel = [&](const uint8_t* pixel, int index) -> double {
        if (!wide) return pixel[index];
        // Copying the bytes avoids a misaligned 16-bit read. Dividing by 257 maps 65535 to exactly
        // 255.
        uint16_t value;
        std::copy(pixel + 2 * index, pixel + 2 * index + 2, reinterpret_cast<uint8_t*>(&value));
        return value / 257.0;
    };
    double luma = 0, cb = 0, cr = 0;
    for (int r = 0; r < rows; ++r) {
        // Takes the middle line of each band: with 1080 lines and 36 rows, 15, 45 and so on up to
        // 1065. With 36 lines or fewer, each line is read once.
        const int y = (2 * r + 1) * height / (2 * rows);
        format->unpack_func(format, GST_VIDEO_PACK_FLAG_NONE, line_.data(), frame.data,
                            frame.info.stride, 0, y, width);
        for (int c = 0; c < columns; ++c) {
            const int x = (2 * c + 1) * width / (2 * columns);
            const uint8_t* pixel = line_.data() + static_cast<std::size_t>(x) * pixelBytes;
            if (yuv) {
                luma += channel(pixel, 1);
                cb += channel(pixel, 2);
                cr += channel(pixel, 3);
            } else {
                const double red = channel(pixel, 1);
                const double green = channel(pixel, 2);
                const double blue = channel(pixel, 3);
                // BT.601 weights bring RGB to the video range of YUV: black gives luma 16, white
                // 235, and any grey has both chroma values at 128.
                luma += 16 + (65.481 * red + 128.553 * green + 24.966 * blue) / 255;
                cb += 128 + (-37.797 * red - 74.203 * green + 112.0 * blue) / 255;
                cr += 128 + (112.0 * red - 93.786 * green - 18.214 * blue) / 255;
            }
        }
    }
    gst_video_frame_unmap(&frame);
    const double count = static_cast<double>(rows) * columns;
    return Levels{luma / count, cb / count, cr / count};
}
