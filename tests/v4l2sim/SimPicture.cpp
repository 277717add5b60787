/*
 * Computes one test picture from a position function and packs it as YUYV bytes or compresses it
 * to JPEG. Both encoders ask At for the colour of each pixel, so the two formats show the same
 * scene. Nothing is kept between calls, and the caller owns the returned bytes.
 */
#include "SimPicture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr SimPicture::Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

uint8_t Clamp(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

SimPicture::Rgb SimPicture::At(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    // The lower strip is height / 4 rows high in whole numbers: at height 480 it starts at row
    // 360.
    if (y >= height - height / 4) return x < width / 2 ? kBars[7] : kBars[0];
    // At width 640, x = 200 gives 1600 / 640 = 2, cyan. The cap keeps an x beyond the right edge
    // inside the table.
    return kBars[std::min<uint32_t>(7, x * 8 / width)];
}

std::vector<uint8_t> SimPicture::Yuyv(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out(size_t{width} * height * 2);
    uint8_t* p = out.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; x += 2) {
            // A YUYV pair shares its chroma, so cb and cr add up both pixels and are halved when
            // stored.
            double ys[2], cb = 0, cr = 0;
            for (int i = 0; i < 2; ++i) {
                const Rgb c = At(width, height, x + i, y);
                ys[i] = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
                cb += 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
                cr += 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
            }
            *p++ = Clamp(ys[0]);
            *p++ = Clamp(cb / 2);
            *p++ = Clamp(ys[1]);
            *p++ = Clamp(cr / 2);
        }
    }
    return out;
}

std::vector<uint8_t> SimPicture::Jpeg(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb c = At(width, height, x, y);
            uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    std::vector<uint8_t> out;
    tjhandle handle = tjInitCompress();
    // A failure here or in the compression gives an empty vector.
    if (!handle) return out;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, rgb.data(), int(width), 0, int(height), TJPF_RGB, &jpeg, &size,
                    TJSAMP_422, 90, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}
