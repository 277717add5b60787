#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "BitmapInfoHeader.h"
#include "DibMemory.h"
#include "GdiHandles.h"
#include "RgbQuad.h"

// A device-independent bitmap whose pixel memory the program writes directly: the
// header, colour table and colour masks it was made from, and its own pixel rows,
// each row padded to a multiple of 4 bytes and stored in the order the header gives
// (bottom-up for a positive height, top-down for a negative one).
//
// Accepted: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed (BI_RGB) or, for 16
// and 32 bits, with colour masks (BI_BITFIELDS); colour tables. Compressed formats
// (run-length and others) are refused, as a DIB section refuses them.
class DibSection {
  public:
    // Usage values: how the colour table is to be read.
    static constexpr uint32_t DIB_RGB_COLORS = 0;  // entries are RgbQuad values
    static constexpr uint32_t DIB_PAL_COLORS = 1;  // entries are 16-bit indexes into a palette

    // What a new section's pixel memory holds: zeros, or whatever the memory held, for
    // a caller that writes every byte of it at once.
    enum class Pixels { Cleared, Uninitialized };

    // Makes a section from the header that starts `info`, reading the colour masks and
    // colour table in place after it. Returns nothing when the header is not one a
    // section accepts, when `info` ends before the masks and colour table, when the
    // usage is not DIB_RGB_COLORS (this layer has no palettes to index) or when the
    // pixel memory cannot be had.
    static std::unique_ptr<DibSection> Create(HDC dc, std::span<const uint8_t> info, uint32_t usage,
                                              Pixels pixels = Pixels::Cleared);
    // The same, with the pixel rows where they already lie: `storage` (`elements` 32-bit
    // values) holds the rows from byte `offset` on, ByteCount() bytes of them. The
    // section takes `storage` over (left empty then); on failure it stays the caller's.
    // `info` may lie inside `storage`.
    static std::unique_ptr<DibSection> CreateOver(HDC dc, std::span<const uint8_t> info,
                                                  uint32_t usage, DibMemory::Buffer& storage,
                                                  std::size_t elements, std::size_t offset);

    // Whether Create() would accept the header, masks and colour table that start
    // `info`, found without taking any pixel memory.
    static bool Accepts(std::span<const uint8_t> info, uint32_t usage);

    // Colour masks stored after a 40-byte header with BI_BITFIELDS (3 entries of 4 bytes).
    static uint32_t MaskEntries(const BitmapInfoHeader& header);
    // Colour-table entries stored after the header and masks: biClrUsed, or when that
    // is 0 the full table a format of 8 or fewer bits per pixel implies.
    static uint32_t ColorTableEntries(const BitmapInfoHeader& header);

    // Only Create() makes sections.
    class Key {
        friend class DibSection;
        Key() = default;
    };
    explicit DibSection(Key) {}
    ~DibSection();
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }  // always positive
    bool TopDown() const { return topDown_; }
    uint16_t BitCount() const { return header_.biBitCount; }
    uint32_t Compression() const { return header_.biCompression; }
    const BitmapInfoHeader& Header() const { return header_; }
    std::span<const RgbQuad> ColorTable() const { return colorTable_; }

    // Row length in bytes, a multiple of 4.
    std::ptrdiff_t Stride() const { return stride_; }
    // The pixel memory, rows in stored order; ByteCount() bytes.
    uint8_t* Bits() { return bits_; }
    const uint8_t* Bits() const { return bits_; }
    std::size_t ByteCount() const { return byteCount_; }

    // Gives up the pixel memory (for a section made by CreateOver, the storage it took
    // over); the section has no pixels afterwards and is only fit to be deleted.
    DibMemory::Buffer ReleaseStorage() {
        bits_ = nullptr;
        return std::move(storage_);
    }

    // The row that is `y` rows from the top of the image, whatever the stored order.
    const uint8_t* ScanLine(int32_t y) const {
        const int32_t stored = topDown_ ? y : height_ - 1 - y;
        return bits_ + stored * stride_;
    }

    // Rows are 32-bit blue, green, red, unused bytes (QImage's RGB32 in memory).
    bool IsBgrx32() const;
    // Rows are 24-bit blue, green, red bytes.
    bool IsBgr24() const;

    // Writes the row `y` rows from the top as Width() values 0xFFRRGGBB.
    void ConvertRowToRgb32(int32_t y, uint32_t* out) const;

    // The context this section is selected into, or nothing.
    HDC SelectedInto() const { return selectedInto_; }

  private:
    friend class DeviceContext;  // keeps SelectedInto() up to date

    // The section `info` describes, without pixel memory yet; nothing when refused.
    static std::unique_ptr<DibSection> Describe(std::span<const uint8_t> info, uint32_t usage);

    struct Channel {
        uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
        uint8_t Expand(uint32_t pixel) const;
    };

    BitmapInfoHeader header_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool topDown_ = false;
    std::ptrdiff_t stride_ = 0;
    std::size_t byteCount_ = 0;
    // The memory the rows live in, and where in it they start.
    DibMemory::Buffer storage_;
    uint8_t* bits_ = nullptr;
    std::vector<RgbQuad> colorTable_;
    Channel red_, green_, blue_;
    HDC selectedInto_ = nullptr;
};
