#pragma once

#include <cstdint>

// One colour-table entry of a device-independent bitmap.
struct RgbQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

static_assert(sizeof(RgbQuad) == 4);
