#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/BitmapInfoHeader.h"

// Builds packed device-independent bitmaps (header, masks, colour table, rows) in an
// array of 32-bit integers, as a video renderer hands them over.
struct DibBuilder {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = BitmapInfoHeader::BI_RGB;
    uint32_t clrUsed = 0;
    uint32_t sizeImage = 0;
    uint32_t headerSize = BitmapInfoHeader::kSize;  // larger: a later header form
    std::vector<uint32_t> masks;                    // written after the header
    std::vector<uint32_t> colorTable;               // 0x00RRGGBB entries
    std::vector<uint8_t> pixels;                    // rows in stored order, stride included

    static int32_t StrideOf(int32_t bits, int32_t w) { return ((bits * w + 31) & ~31) / 8; }
    int32_t Stride() const { return StrideOf(bitCount, width); }
    int32_t Rows() const { return height < 0 ? -height : height; }

    // The stored row `row` (0 = first in memory).
    uint8_t* Row(int32_t row) { return pixels.data() + static_cast<size_t>(row) * Stride(); }

    DibBuilder& Blank() {
        pixels.assign(static_cast<size_t>(Stride()) * Rows(), 0);
        return *this;
    }

    std::vector<int32_t> Build(size_t dropElements = 0) const {
        BitmapInfoHeader h;
        h.biSize = headerSize;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bitCount;
        h.biCompression = compression;
        h.biSizeImage = sizeImage;
        h.biClrUsed = clrUsed;
        std::vector<uint8_t> bytes(sizeof h);
        std::memcpy(bytes.data(), &h, sizeof h);
        auto put32 = [&](uint32_t v) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + 4);
        };
        // A later header form holds the masks itself, right after the first 40 bytes.
        for (uint32_t m : masks) put32(m);
        if (bytes.size() < headerSize) bytes.resize(headerSize, 0);
        for (uint32_t c : colorTable) put32(c);
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        std::vector<int32_t> buffer((bytes.size() + 3) / 4, 0);
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        buffer.resize(buffer.size() - dropElements);
        return buffer;
    }
};
