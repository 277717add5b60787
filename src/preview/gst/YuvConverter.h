#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <memory>

namespace libyuv {
struct YuvConstants;
}

// Makes YUV frames into 32-bit BGRx of a given size with libyuv's vector routines, which
// take a fifth to a half of the time GStreamer's converter takes for the same picture.
// Packed frames (YUY2, UYVY) are first split into planes (and NV12's and NV21's chroma,
// when the size changes); the planes are scaled to the
// output size in the frame's own subsampling (bilinear), then converted with the frame's
// colour matrix and range. BT.709 and BT.2020 frames in limited range are stretched to
// full range on the way (at the smaller of the two sizes), as libyuv renders those
// matrices faithfully only there. The memory for
// both steps is taken when the format or size changes, so converting the frames of one stream
// allocates nothing.
class YuvConverter {
  public:
    // Whether frames described by `in` can be converted here: a layout libyuv reads
    // (I420, YV12, Y42B, Y444, NV12, NV21, YUY2, UYVY) with a BT.601, BT.709 or BT.2020
    // matrix in limited or full range.
    static bool Handles(const GstVideoInfo& in);

    // Prepares for frames of `in` made `width` x `height`. False when `in` is not handled.
    bool Setup(const GstVideoInfo& in, int width, int height);

    // Writes `from` (a frame of the `in` given to Setup) as BGRx, its top row at `topRow`
    // and each next row `stride` bytes further on (negative for rows stored bottom-up).
    void Convert(const GstVideoFrame& from, uint8_t* topRow, int stride);

  private:
    enum class Layout { I420, I422, I444, NV12, NV21 };

    // A picture in planes; for NV12 and NV21 `u` holds both chroma samples, interleaved.
    struct Planes {
        const uint8_t* y = nullptr;
        const uint8_t* u = nullptr;
        const uint8_t* v = nullptr;
        int yStride = 0, uStride = 0, vStride = 0;
    };
    // Memory for a picture of `layout` at `width` x `height`, and its planes over it.
    struct OwnPlanes {
        std::unique_ptr<uint8_t[]> memory;
        uint8_t* y = nullptr;
        uint8_t* u = nullptr;
        uint8_t* v = nullptr;
        int yStride = 0, uStride = 0, vStride = 0;
        void Make(Layout layout, int width, int height);
        Planes View() const { return {y, u, v, yStride, uStride, vStride}; }
    };

    Planes FramePlanes(const GstVideoFrame& from);
    // Stretches the planes of a `width` x `height` picture from limited to full range into
    // `to` (which may hold `from`).
    void Stretch(const Planes& from, const OwnPlanes& to, int width, int height) const;
    void Scale(const Planes& from);
    void ToBgrx(const Planes& from, uint8_t* topRow, int stride) const;

    GstVideoFormat format_ = GST_VIDEO_FORMAT_UNKNOWN;
    Layout layout_ = Layout::I420;  // of the planes that are scaled and converted
    const libyuv::YuvConstants* matrix_ = nullptr;
    bool split_ = false;    // the frame is split into planes of our own (packed, or NV resized)
    bool stretch_ = false;  // stretched from limited to full range on the way
    bool stretchFirst_ = false;  // before scaling (the frame is not larger than the picture)
    int inWidth_ = 0, inHeight_ = 0;
    int width_ = 0, height_ = 0;
    OwnPlanes unpacked_;  // the frame split or stretched, at the frame's size
    OwnPlanes scaled_;    // the planes at the output size, when it differs
};
