#pragma once

#include <cstdint>
#include <vector>

// The picture a simulated camera shows: eight vertical colour bars (white, yellow,
// cyan, green, magenta, red, blue, black from left to right) over the top three
// quarters, and below them a black left half and a white right half, so that a
// picture turned upside down or mirrored is told apart from the right one.
class SimPicture {
  public:
    struct Rgb {
        uint8_t r, g, b;
    };
    static Rgb At(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

    // The picture as packed YUYV (BT.601, limited range), width * 2 bytes a row.
    static std::vector<uint8_t> Yuyv(uint32_t width, uint32_t height);
    // The picture as a baseline JPEG (4:2:2), as a UVC camera sends MJPG frames.
    static std::vector<uint8_t> Jpeg(uint32_t width, uint32_t height);
};
