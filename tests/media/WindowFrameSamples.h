#pragma once
// Small frames for the video window's tests, and checks of what they show.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <array>
#include <cstring>

#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/WindowFrames.h"

namespace mediatest {

// A 16 x 8 BGRx frame whose pixels in column `x` are `pixelAt(x, width)`, blue first.
template <typename PixelAt>
GstSamplePtr BgrxFrame(PixelAt pixelAt) {
    GstMediaServices::InitGStreamer();
    constexpr int kWidth = 16, kHeight = 8;
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, kWidth * kHeight * 4, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::array<uint8_t, 4> pixel = pixelAt(i % kWidth, kWidth);
        std::memcpy(map.data + i * 4, pixel.data(), 4);
    }
    gst_buffer_unmap(buffer.get(), &map);
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                        G_TYPE_INT, kWidth, "height", G_TYPE_INT, kHeight,
                                        "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
    return GstSamplePtr(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr));
}

// A 16 x 8 BGRx frame: the left half red, the right half blue.
inline GstSamplePtr RedBlueFrame() {
    return BgrxFrame([](int x, int width) {
        const bool left = x < width / 2;
        return std::array<uint8_t, 4>{uint8_t(left ? 0 : 255), 0, uint8_t(left ? 255 : 0), 0};
    });
}

// A 16 x 8 BGRx frame of one colour.
inline GstSamplePtr SolidFrame(QColor colour) {
    return BgrxFrame([colour](int, int) {
        return std::array<uint8_t, 4>{uint8_t(colour.blue()), uint8_t(colour.green()),
                                      uint8_t(colour.red()), 255};
    });
}

// The picture as an image over its memory.
inline QImage ImageOf(const WindowPicture& picture) {
    return QImage(picture.bits, picture.width, picture.height, picture.stride,
                  QImage::Format_RGB32);
}

inline void ExpectRedBlue(const QImage& image, QPoint at = {0, 0}, QSize size = {}) {
    if (size.isEmpty()) size = image.size();
    const QColor left = image.pixelColor(at.x(), at.y() + size.height() / 2);
    const QColor right = image.pixelColor(at.x() + size.width() - 1, at.y() + size.height() / 2);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 50);
    EXPECT_LT(right.red(), 50);
    EXPECT_GT(right.blue(), 200);
}

}  // namespace mediatest
