#include "YuvConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The constants of libyuv for the frame's colour matrix and range; null for others.
// libyuv's vector routines hold the weight of U in blue to 2.0: BT.709 and BT.2020 in
// limited range need 2.11 and 2.14, so their strong blues would come out up to 12 levels
// too dark. Such frames are stretched to full range first (`stretch`), where every weight
// fits. (BT.601's 2.02 costs at most 2 levels.)
const libyuv::YuvConstants* MatrixOf(const GstVideoColorimetry& colorimetry, bool* stretch) {
    const bool full = colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    *stretch = false;
    if (!full && colorimetry.range != GST_VIDEO_COLOR_RANGE_16_235) return nullptr;
    switch (colorimetry.matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT601:
            return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
        case GST_VIDEO_COLOR_MATRIX_BT709:
            *stretch = !full;
            return &libyuv::kYuvF709Constants;
        case GST_VIDEO_COLOR_MATRIX_BT2020:
            *stretch = !full;
            return &libyuv::kYuvV2020Constants;
        default:
            return nullptr;
    }
}

using EightBytes = uint8_t __attribute__((vector_size(8)));
using EightWords = int16_t __attribute__((vector_size(16)));

// Maps the `count` samples of a row from limited to full range, eight at a time:
// ((v - centre) * gain + 64) / 128 + base, held to 0..255. `top` bounds v first, so that
// the product fits 16 bits (anything above it maps to 255 anyway). `from` may be `to`.
void StretchRow(const uint8_t* from, uint8_t* to, int count, int16_t centre, int16_t top,
                int16_t gain, int16_t base) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        EightBytes bytes;
        std::memcpy(&bytes, from + x, 8);
        EightWords v = __builtin_convertvector(bytes, EightWords);
        v = v > top ? top : v;
        v = (((v - centre) * gain + 64) >> 7) + base;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        bytes = __builtin_convertvector(v, EightBytes);
        std::memcpy(to + x, &bytes, 8);
    }
    for (; x < count; ++x) {
        int v = std::min<int>(from[x], top);
        v = (((v - centre) * gain + 64) >> 7) + base;
        to[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// Luma 16..235 to 0..255 (255/219 is 149/128) and chroma 16..240 about 128 to 0..255
// (255/224 is 146/128), plane by plane, `width` samples of luma wide.
void StretchPlane(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int width,
                  int height, bool chroma) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = from + static_cast<ptrdiff_t>(y) * fromStride;
        uint8_t* out = to + static_cast<ptrdiff_t>(y) * toStride;
        if (chroma)
            StretchRow(row, out, width, 128, 255, 146, 128);
        else
            StretchRow(row, out, width, 16, 235, 149, 0);
    }
}

bool KnownFormat(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
        case GST_VIDEO_FORMAT_Y42B:
        case GST_VIDEO_FORMAT_Y444:
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY:
            return true;
        default:
            return false;
    }
}

int Half(int n) {
    return (n + 1) / 2;
}

}  // namespace

bool YuvConverter::Handles(const GstVideoInfo& in) {
    bool stretch = false;
    return KnownFormat(GST_VIDEO_INFO_FORMAT(&in)) && MatrixOf(in.colorimetry, &stretch) &&
           GST_VIDEO_INFO_WIDTH(&in) > 0 && GST_VIDEO_INFO_HEIGHT(&in) > 0;
}

void YuvConverter::OwnPlanes::Make(Layout layout, int width, int height) {
    const bool subsampledRows =
        layout == Layout::I420 || layout == Layout::NV12 || layout == Layout::NV21;
    const int chromaWidth = layout == Layout::I444 ? width : Half(width);
    const int chromaHeight = subsampledRows ? Half(height) : height;
    const bool interleaved = layout == Layout::NV12 || layout == Layout::NV21;
    const size_t lumaSize = static_cast<size_t>(width) * height;
    const size_t chromaSize = static_cast<size_t>(chromaWidth) * chromaHeight;
    memory = std::make_unique_for_overwrite<uint8_t[]>(lumaSize + 2 * chromaSize);
    y = memory.get();
    yStride = width;
    u = memory.get() + lumaSize;
    uStride = interleaved ? 2 * chromaWidth : chromaWidth;
    v = interleaved ? nullptr : memory.get() + lumaSize + chromaSize;
    vStride = interleaved ? 0 : chromaWidth;
}

bool YuvConverter::Setup(const GstVideoInfo& in, int width, int height) {
    if (!Handles(in) || width <= 0 || height <= 0) return false;
    format_ = GST_VIDEO_INFO_FORMAT(&in);
    matrix_ = MatrixOf(in.colorimetry, &stretch_);
    inWidth_ = GST_VIDEO_INFO_WIDTH(&in);
    inHeight_ = GST_VIDEO_INFO_HEIGHT(&in);
    width_ = width;
    height_ = height;
    const bool resized = width != inWidth_ || height != inHeight_;
    switch (format_) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
            layout_ = Layout::I420;
            break;
        case GST_VIDEO_FORMAT_Y444:
            layout_ = Layout::I444;
            break;
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
            // libyuv's scaler of interleaved chroma pulls strong colours a little towards
            // grey (220 becomes 218): a frame made smaller or larger has its chroma split
            // into two planes first, which are scaled exactly.
            layout_ = resized                            ? Layout::I420
                      : format_ == GST_VIDEO_FORMAT_NV12 ? Layout::NV12
                                                         : Layout::NV21;
            break;
        default:  // Y42B, and the packed 4:2:2 frames once split
            layout_ = Layout::I422;
            break;
    }
    split_ = format_ == GST_VIDEO_FORMAT_YUY2 || format_ == GST_VIDEO_FORMAT_UYVY ||
             ((format_ == GST_VIDEO_FORMAT_NV12 || format_ == GST_VIDEO_FORMAT_NV21) && resized);
    stretchFirst_ =
        static_cast<int64_t>(width) * height >= static_cast<int64_t>(inWidth_) * inHeight_;
    if (split_ || (stretch_ && stretchFirst_))
        unpacked_.Make(layout_, inWidth_, inHeight_);
    else
        unpacked_ = OwnPlanes{};
    if (resized)
        scaled_.Make(layout_, width, height);
    else
        scaled_ = OwnPlanes{};
    return true;
}

YuvConverter::Planes YuvConverter::FramePlanes(const GstVideoFrame& from) {
    auto data = [&](int plane) {
        return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&from, plane));
    };
    auto stride = [&](int plane) { return GST_VIDEO_FRAME_PLANE_STRIDE(&from, plane); };
    Planes p;
    switch (format_) {
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY: {
            const OwnPlanes& u = unpacked_;
            (format_ == GST_VIDEO_FORMAT_YUY2 ? libyuv::YUY2ToI422 : libyuv::UYVYToI422)(
                data(0), stride(0), u.y, u.yStride, u.u, u.uStride, u.v, u.vStride, inWidth_,
                inHeight_);
            return u.View();
        }
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
            p.y = data(0);
            p.yStride = stride(0);
            if (split_) {
                // Split into U and V planes; NV21 holds V first.
                const OwnPlanes& u = unpacked_;
                const bool vFirst = format_ == GST_VIDEO_FORMAT_NV21;
                libyuv::SplitUVPlane(data(1), stride(1), vFirst ? u.v : u.u,
                                     vFirst ? u.vStride : u.uStride, vFirst ? u.u : u.v,
                                     vFirst ? u.uStride : u.vStride, Half(inWidth_),
                                     Half(inHeight_));
                p.u = u.u;
                p.uStride = u.uStride;
                p.v = u.v;
                p.vStride = u.vStride;
                return p;
            }
            p.u = data(1);
            p.uStride = stride(1);
            return p;
        default: {
            // YV12 has the same planes as I420, V before U.
            const bool vFirst = format_ == GST_VIDEO_FORMAT_YV12;
            p.y = data(0);
            p.yStride = stride(0);
            p.u = data(vFirst ? 2 : 1);
            p.uStride = stride(vFirst ? 2 : 1);
            p.v = data(vFirst ? 1 : 2);
            p.vStride = stride(vFirst ? 1 : 2);
            return p;
        }
    }
}

void YuvConverter::Scale(const Planes& f) {
    // NV12 and NV21 frames reach here split into planes, as I420.
    const auto scale = layout_ == Layout::I444   ? libyuv::I444Scale
                       : layout_ == Layout::I422 ? libyuv::I422Scale
                                                 : libyuv::I420Scale;
    const OwnPlanes& s = scaled_;
    scale(f.y, f.yStride, f.u, f.uStride, f.v, f.vStride, inWidth_, inHeight_, s.y, s.yStride, s.u,
          s.uStride, s.v, s.vStride, width_, height_, libyuv::kFilterBilinear);
}

void YuvConverter::ToBgrx(const Planes& p, uint8_t* topRow, int stride) const {
    // libyuv's ARGB is B, G, R, A in memory: BGRx with the fourth byte 0xff.
    switch (layout_) {
        case Layout::I420:
            libyuv::I420ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, topRow, stride,
                                     matrix_, width_, height_);
            break;
        case Layout::I422:
            libyuv::I422ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, topRow, stride,
                                     matrix_, width_, height_);
            break;
        case Layout::I444:
            libyuv::I444ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, topRow, stride,
                                     matrix_, width_, height_);
            break;
        case Layout::NV12:
            libyuv::NV12ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, topRow, stride, matrix_,
                                     width_, height_);
            break;
        case Layout::NV21:
            libyuv::NV21ToARGBMatrix(p.y, p.yStride, p.u, p.uStride, topRow, stride, matrix_,
                                     width_, height_);
            break;
    }
}

void YuvConverter::Stretch(const Planes& from, const OwnPlanes& to, int width, int height) const {
    const bool interleaved = layout_ == Layout::NV12 || layout_ == Layout::NV21;
    const int chromaWidth = layout_ == Layout::I444 ? width : Half(width);
    const int chromaHeight =
        layout_ == Layout::I422 || layout_ == Layout::I444 ? height : Half(height);
    StretchPlane(from.y, from.yStride, to.y, to.yStride, width, height, false);
    if (interleaved) {
        StretchPlane(from.u, from.uStride, to.u, to.uStride, 2 * chromaWidth, chromaHeight, true);
        return;
    }
    StretchPlane(from.u, from.uStride, to.u, to.uStride, chromaWidth, chromaHeight, true);
    StretchPlane(from.v, from.vStride, to.v, to.vStride, chromaWidth, chromaHeight, true);
}

void YuvConverter::Convert(const GstVideoFrame& from, uint8_t* topRow, int stride) {
    Planes frame = FramePlanes(from);
    // The range is stretched on the smaller picture: the frame, or the scaled planes.
    if (stretch_ && stretchFirst_) {
        Stretch(frame, unpacked_, inWidth_, inHeight_);
        frame = unpacked_.View();
    }
    if (!scaled_.memory) {
        ToBgrx(frame, topRow, stride);
        return;
    }
    Scale(frame);
    if (stretch_ && !stretchFirst_) Stretch(scaled_.View(), scaled_, width_, height_);
    ToBgrx(scaled_.View(), topRow, stride);
}
