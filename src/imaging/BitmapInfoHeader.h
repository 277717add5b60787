#pragma once

#include <cstdint>
#include <cstring>
#include <span>

// The 40-byte header that starts a device-independent bitmap, field for field.
struct BitmapInfoHeader {
    static constexpr uint32_t kSize = 40;

    // Compression values.
    static constexpr uint32_t BI_RGB = 0;
    static constexpr uint32_t BI_RLE8 = 1;
    static constexpr uint32_t BI_RLE4 = 2;
    static constexpr uint32_t BI_BITFIELDS = 3;

    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative: rows stored top-down
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // The header from the first 40 bytes of `bytes` (which must hold at least that many).
    static BitmapInfoHeader Read(std::span<const uint8_t> bytes) {
        BitmapInfoHeader h;
        std::memcpy(&h, bytes.data(), kSize);
        return h;
    }
};

static_assert(sizeof(BitmapInfoHeader) == BitmapInfoHeader::kSize,
              "packed like the published record");
