#include "DSDib2Pic.h"

#include <cstring>

#include "common/CheckedMath.h"
#include "common/RaisedError.h"

std::unique_ptr<DeviceContext> DSDib2Pic::MemoryDC;
HBITMAP DSDib2Pic::PreviousBitmap = nullptr;

namespace {

const QString kSource = QStringLiteral("DSDib2Pic");

// Ends a conversion however it ends, a raised error included: the previous bitmap
// goes back into the context and the context is deleted.
class ConversionEnd {
  public:
    ConversionEnd(std::unique_ptr<DeviceContext>& dc, HBITMAP& previous)
        : dc_(dc), previous_(previous) {}
    ~ConversionEnd() {
        if (previous_ != nullptr) {
            if (dc_) dc_->SelectObject(previous_);
            previous_ = nullptr;
        }
        dc_.reset();
    }
    ConversionEnd(const ConversionEnd&) = delete;
    ConversionEnd& operator=(const ConversionEnd&) = delete;

  private:
    std::unique_ptr<DeviceContext>& dc_;
    HBITMAP& previous_;
};

}  // namespace

std::unique_ptr<DibSection> DSDib2Pic::CreateDibBitmap(std::span<const int32_t> buffer,
                                                       DibMemory::Buffer* owned) {
    MemoryDC = DeviceContext::CreateCompatible(nullptr);
    if (!MemoryDC) return nullptr;

    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer.data()),
                                         buffer.size_bytes());
    // A buffer too short for the header itself holds no bitmap.
    if (bytes.size() < BitmapInfoHeader::kSize) return nullptr;
    const BitmapInfoHeader header = BitmapInfoHeader::Read(bytes);

    // Pixel start, in 32-bit elements: the header, the colour masks that follow a
    // 40-byte header with BI_BITFIELDS, and the colour table, stated or implied.
    int32_t pixelStart = static_cast<int32_t>(header.biSize) / 4;
    pixelStart =
        checked::Add(pixelStart, static_cast<int32_t>(DibSection::MaskEntries(header)), kSource);
    pixelStart = checked::Add(pixelStart,
                              static_cast<int32_t>(DibSection::ColorTableEntries(header)), kSource);

    // The colour table holds colours, whatever the header says, so it is read as such.
    const uint32_t usage = DibSection::DIB_RGB_COLORS;

    int32_t count;
    if (header.biCompression == BitmapInfoHeader::BI_RGB ||
        header.biCompression == BitmapInfoHeader::BI_BITFIELDS) {
        const int32_t bits = checked::Add(
            checked::Mul(static_cast<int32_t>(header.biBitCount), header.biWidth, kSource), 31,
            kSource);
        const int32_t stride = (bits & ~31) / 8;
        const int32_t rows =
            header.biHeight < 0 ? checked::Sub(0, header.biHeight, kSource) : header.biHeight;
        count = checked::Mul(rows, stride, kSource);
    } else {
        count = static_cast<int32_t>(header.biSizeImage);
    }

    // The buffer's length is checked before any pixel memory is taken: a small header
    // may describe a huge bitmap that the buffer does not hold. A header no section
    // accepts is still refused first, as it would be by the section itself.
    const bool startInside =
        pixelStart >= 0 && static_cast<std::size_t>(pixelStart) < buffer.size();
    const std::size_t available =
        startInside ? (buffer.size() - static_cast<std::size_t>(pixelStart)) * 4 : 0;
    // The rows must all be in the buffer; a shorter one is refused, not read past.
    const bool rowsInside = count >= 0 && static_cast<std::size_t>(count) <= available;
    if (!startInside || !rowsInside) {
        if (!DibSection::Accepts(bytes, usage)) return nullptr;
        if (!startInside) throw RaisedError::Platform(RaisedError::kSubscriptOutOfRange, kSource);
        return nullptr;
    }

    // The section's memory is written whole below, or is the buffer itself.
    std::unique_ptr<DibSection> section;
    if (owned) {
        section = DibSection::CreateOver(MemoryDC.get(), bytes, usage, *owned, buffer.size(),
                                         static_cast<std::size_t>(pixelStart) * 4);
        // Taken over only when the rows are exactly what the section holds.
        if (section && static_cast<std::size_t>(count) != section->ByteCount()) {
            *owned = section->ReleaseStorage();
            section.reset();
        }
    }
    if (!section)
        section =
            DibSection::Create(MemoryDC.get(), bytes, usage, DibSection::Pixels::Uninitialized);
    if (!section) return nullptr;

    // Nothing is drawn on this layer behind the program's back: there is nothing to flush.

    // The rows must fill the section.
    if (static_cast<std::size_t>(count) != section->ByteCount()) return nullptr;
    if (section->Bits() != reinterpret_cast<const uint8_t*>(buffer.data() + pixelStart))
        std::memcpy(section->Bits(), buffer.data() + pixelStart, static_cast<std::size_t>(count));

    PreviousBitmap = MemoryDC->SelectObject(section.get());
    return section;
}

PicturePtr DSDib2Pic::BitmapToPicture(std::unique_ptr<DibSection>& bitmap, HPALETTE palette) {
    PictDesc description;
    description.picType = PictDesc::PICTYPE_BITMAP;
    description.hbitmap = bitmap.get();
    description.hpal = palette;
    PicturePtr picture;
    if (Picture::CreateIndirect(description, bitmap, picture) != hr::S_OK) return nullptr;
    return picture;
}

PicturePtr DSDib2Pic::DibToPicture(std::span<const int32_t> buffer) {
    return Convert(buffer, nullptr);
}

PicturePtr DSDib2Pic::DibToPicture(DibMemory::Buffer& buffer, std::size_t count) {
    return Convert(std::span<const int32_t>(buffer.get(), buffer ? count : 0), &buffer);
}

PicturePtr DSDib2Pic::Convert(std::span<const int32_t> buffer, DibMemory::Buffer* owned) {
    // Declared first so that it goes last: a bitmap the picture did not take is
    // deleted only once it is out of the context.
    std::unique_ptr<DibSection> bitmap;
    PicturePtr picture;
    {
        ConversionEnd end(MemoryDC, PreviousBitmap);
        bitmap = CreateDibBitmap(buffer, owned);
        if (bitmap) picture = BitmapToPicture(bitmap, nullptr);
    }
    // A section that took the caller's buffer over and did not become a picture gives
    // it back.
    if (owned && !*owned && bitmap) *owned = bitmap->ReleaseStorage();
    return picture;
}
