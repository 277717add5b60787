#pragma once

#include <cstdint>

#include "GdiHandles.h"

// What the picture factory is asked to make: for a bitmap picture, the bitmap and
// its palette.
struct PictDesc {
    static constexpr uint32_t PICTYPE_BITMAP = 1;

    uint32_t cbSizeofstruct = sizeof(PictDesc);
    uint32_t picType = 0;
    HBITMAP hbitmap = nullptr;
    HPALETTE hpal = nullptr;
};
