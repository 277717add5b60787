/*
 * Validates a bitmap header with its masks and colour table, attaches pixel memory, and converts
 * rows to 32-bit colour. Describe() does the checking and fills in everything but the pixels;
 * Create() then allocates them, while CreateOver() adopts a caller's buffer. Accepts() runs the
 * same checks and drops the result. Row conversion relies on what Describe() set up: a full colour
 * table for indexed formats, or three nonempty channels for 16 and 32 bits.
 */
#include "DibSection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "DeviceContext.h"

namespace {

uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Moves the lowest set bit to position 0; a single run of ones then shares no bit with its
// successor. 0x07E0 becomes 0x3F, and 0x3F & 0x40 is 0; 0x0500 becomes 5, and 5 & 6 is 4, so it is
// refused. Zero is turned away first, since it would mean a shift by 32.
bool IsContiguousMask(uint32_t mask) {
    if (mask == 0) return false;
    const uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

}  // namespace

// Scales a channel to 0..255. Wider channels keep their top 8 bits; narrower ones are scaled with
// rounding, so a 5-bit 16 gives (16 * 255 + 15) / 31 = 132 and a 5-bit 31 gives 255. The mask must
// not be empty, or `max` would be 0 and the division fail.
uint8_t DibSection::Channel::Expand(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

uint32_t DibSection::MaskEntries(const BitmapInfoHeader& header) {
    return header.biCompression == BitmapInfoHeader::BI_BITFIELDS &&
                   header.biSize == BitmapInfoHeader::kSize
               ? 3
               : 0;
}

uint32_t DibSection::ColorTableEntries(const BitmapInfoHeader& header) {
    // A stated count holds at any depth: a 24-bit bitmap with biClrUsed 16 has 64 bytes of table
    // before its rows, though Describe() keeps none of them.
    if (header.biClrUsed != 0) return header.biClrUsed;
    return header.biBitCount <= 8 ? (1u << header.biBitCount) : 0;
}

bool DibSection::Accepts(std::span<const uint8_t> info, uint32_t usage) {
    return Describe(info, usage) != nullptr;
}

// The returned section has no storage and a null bits_, so the callers that keep it must supply
// both before any row is read.
std::unique_ptr<DibSection> DibSection::Describe(std::span<const uint8_t> info, uint32_t usage) {
    if (usage != DIB_RGB_COLORS) return nullptr;
    if (info.size() < BitmapInfoHeader::kSize) return nullptr;
    const BitmapInfoHeader header = BitmapInfoHeader::Read(info);

    if (header.biSize < BitmapInfoHeader::kSize || header.biSize % 4 != 0 ||
        header.biSize > info.size())
        return nullptr;
    // The minimum height is refused because its negation, taken below, does not fit an int32_t.
    if (header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == std::numeric_limits<int32_t>::min())
        return nullptr;
    switch (header.biBitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return nullptr;
    }
    const bool bitfields = header.biCompression == BitmapInfoHeader::BI_BITFIELDS;
    if (header.biCompression != BitmapInfoHeader::BI_RGB && !bitfields) return nullptr;
    if (bitfields && header.biBitCount != 16 && header.biBitCount != 32) return nullptr;

    // Masks and colour table, read in place; they must lie inside `info`.
    const uint64_t tableOffset = uint64_t{header.biSize} + 4ull * MaskEntries(header);
    const uint64_t tableEntries = ColorTableEntries(header);
    // Computed in 64 bits, since four times a large biClrUsed would wrap in 32.
    if (tableOffset + 4 * tableEntries > info.size()) return nullptr;
    // Needed for headers longer than 40 bytes, where MaskEntries() is 0: with biSize 44 the check
    // above is content with 44 bytes, but the masks end at 52.
    if (bitfields && info.size() < BitmapInfoHeader::kSize + 12) return nullptr;

    auto section = std::make_unique<DibSection>(Key{});
    section->header_ = header;
    section->width_ = header.biWidth;
    section->topDown_ = header.biHeight < 0;
    section->height_ = section->topDown_ ? -header.biHeight : header.biHeight;

    uint32_t masks[3] = {0, 0, 0};
    if (bitfields) {
        // The masks start at byte 40 either way: right after a 40-byte header, or inside a longer
        // one.
        for (int i = 0; i < 3; ++i) masks[i] = ReadU32(info, BitmapInfoHeader::kSize + 4 * i);
        for (uint32_t m : masks)
            if (!IsContiguousMask(m)) return nullptr;
    } else if (header.biBitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (header.biBitCount == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
    Channel* channels[3] = {&section->red_, &section->green_, &section->blue_};
    for (int i = 0; i < 3; ++i) {
        // Indexed and 24-bit formats have no masks; their channels stay empty and are not used in
        // conversion.
        if (masks[i] == 0) continue;
        channels[i]->mask = masks[i];
        channels[i]->shift = std::countr_zero(masks[i]);
        channels[i]->bits = std::popcount(masks[i]);
    }

    if (header.biBitCount <= 8) {
        // Indexes past the stored entries show black.
        const std::size_t full = std::size_t{1} << header.biBitCount;
        // Sized for every value a pixel can hold, so that row conversion can index it without a
        // check.
        section->colorTable_.assign(full, RgbQuad{});
        const std::size_t stored = std::min<std::size_t>(full, tableEntries);
        std::memcpy(section->colorTable_.data(), info.data() + tableOffset, stored * 4);
    }

    // Rounds the row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded to 128,
    // which is 16 bytes.
    const int64_t stride = ((int64_t{header.biBitCount} * header.biWidth + 31) & ~int64_t{31}) / 8;
    const int64_t bytes = stride * section->height_;
    if (bytes > std::numeric_limits<int32_t>::max()) return nullptr;
    section->stride_ = static_cast<std::ptrdiff_t>(stride);
    section->byteCount_ = static_cast<std::size_t>(bytes);
    return section;
}

std::unique_ptr<DibSection> DibSection::Create(HDC dc, std::span<const uint8_t> info,
                                               uint32_t usage, Pixels pixels) {
    (void)dc;  // a section's pixels do not depend on the context it was made on
    auto section = Describe(info, usage);
    if (!section) return nullptr;
    // Rows are whole 32-bit values long, so the memory is counted in those.
    const std::size_t elements = section->byteCount_ / 4;
    section->storage_ =
        DibMemory::Allocate(std::max<std::size_t>(elements, 1), pixels == Pixels::Cleared);
    if (!section->storage_) return nullptr;
    section->bits_ = reinterpret_cast<uint8_t*>(section->storage_.get());
    return section;
}

std::unique_ptr<DibSection> DibSection::CreateOver(HDC dc, std::span<const uint8_t> info,
                                                   uint32_t usage, DibMemory::Buffer& storage,
                                                   std::size_t elements, std::size_t offset) {
    (void)dc;
    if (!storage) return nullptr;
    auto section = Describe(info, usage);
    if (!section) return nullptr;
    const std::size_t size = elements * 4;
    // `offset` is compared first so that the subtraction cannot wrap. Up to here a failure leaves
    // `storage` untouched.
    if (offset > size || section->byteCount_ > size - offset) return nullptr;
    // Taken before the move empties `storage`; the memory itself stays where it is, so the pointer
    // remains valid.
    section->bits_ = reinterpret_cast<uint8_t*>(storage.get()) + offset;
    section->storage_ = std::move(storage);
    return section;
}

DibSection::~DibSection() {
    // The context holds a plain pointer to this section and must drop it, falling back to its
    // stock bitmap.
    if (selectedInto_ != nullptr) selectedInto_->Forget(this);
}

bool DibSection::IsBgrx32() const {
    return header_.biBitCount == 32 && red_.mask == 0x00FF0000 && green_.mask == 0x0000FF00 &&
           blue_.mask == 0x000000FF;
}

bool DibSection::IsBgr24() const {
    return header_.biBitCount == 24;
}

// `y` must lie in 0..Height() - 1 and `out` must have room for Width() values; neither is checked.
// The top byte is set to 0xFF in every format.
void DibSection::ConvertRowToRgb32(int32_t y, uint32_t* out) const {
    const uint8_t* row = ScanLine(y);
    auto fromQuad = [](const RgbQuad& q) {
        return 0xFF000000u | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    };
    auto fromChannels = [this](uint32_t pixel) {
        return 0xFF000000u | (uint32_t{red_.Expand(pixel)} << 16) |
               (uint32_t{green_.Expand(pixel)} << 8) | blue_.Expand(pixel);
    };
    switch (header_.biBitCount) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads bit 5 of row[1].
            for (int32_t x = 0; x < width_; ++x)
                out[x] = fromQuad(colorTable_[(row[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4:
            // The left pixel of each pair is the high half: x = 2 reads the upper four bits of
            // row[1], x = 3 the lower four.
            for (int32_t x = 0; x < width_; ++x)
                out[x] = fromQuad(colorTable_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]);
            break;
        case 8:
            for (int32_t x = 0; x < width_; ++x) out[x] = fromQuad(colorTable_[row[x]]);
            break;
        case 16:
            for (int32_t x = 0; x < width_; ++x) {
                uint16_t p;
                // Copied rather than read through a cast pointer, because CreateOver() takes any
                // byte offset and the row may be unaligned.
                std::memcpy(&p, row + 2 * x, 2);
                out[x] = fromChannels(p);
            }
            break;
        case 24:
            for (int32_t x = 0; x < width_; ++x, row += 3)
                out[x] = 0xFF000000u | (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0];
            break;
        case 32:
            if (IsBgrx32()) {
                for (int32_t x = 0; x < width_; ++x) {
                    uint32_t p;
                    std::memcpy(&p, row + 4 * x, 4);
                    // The colour bits are already in place, so only the unused top byte is
                    // overwritten.
                    out[x] = p | 0xFF000000u;
                }
            } else {
                for (int32_t x = 0; x < width_; ++x) {
                    uint32_t p;
                    std::memcpy(&p, row + 4 * x, 4);
                    out[x] = fromChannels(p);
                }
            }
            break;
        default:
            break;
    }
}
