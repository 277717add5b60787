#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "DeviceContext.h"
#include "DibSection.h"
#include "GdiHandles.h"
#include "Picture.h"

// Turns a packed device-independent bitmap (a 40-byte header, an optional colour
// table and the pixel rows, one after another in an array of 32-bit integers) into
// a picture that owns a copy of the pixels. The buffer can be freed at once.
class DSDib2Pic {
  public:
    // The picture, or nothing when the bitmap is not one a DIB section accepts
    // (compressed formats among others) or the buffer is shorter than its header
    // says. Raises the overflow error (6) when the offset or size arithmetic
    // overflows, and the subscript-out-of-range error (9) when the pixel rows would
    // start outside the buffer.
    static PicturePtr DibToPicture(std::span<const int32_t> buffer);
    // The same for a buffer of `count` values that the caller hands over: when the
    // pixel rows lie where the bitmap keeps them, the picture takes the buffer over
    // (left empty then) and keeps the rows in place instead of copying them. Otherwise,
    // and on failure, the buffer stays the caller's.
    static PicturePtr DibToPicture(DibMemory::Buffer& buffer, std::size_t count);

    // The module state: both 0 between conversions.
    static HDC CurrentMemoryDC() { return MemoryDC.get(); }
    static HBITMAP CurrentPreviousBitmap() { return PreviousBitmap; }

  private:
    // A new DIB section holding a copy of the pixels, selected into `MemoryDC`;
    // nothing on failure.
    // `owned`, when given, is the storage of `buffer`, for the section to take over.
    static std::unique_ptr<DibSection> CreateDibBitmap(std::span<const int32_t> buffer,
                                                       DibMemory::Buffer* owned);
    static PicturePtr Convert(std::span<const int32_t> buffer, DibMemory::Buffer* owned);
    // A picture that owns `bitmap` (left empty then); nothing on failure, with
    // `bitmap` still the caller's.
    static PicturePtr BitmapToPicture(std::unique_ptr<DibSection>& bitmap, HPALETTE palette);

    // The memory context of the conversion under way.
    static std::unique_ptr<DeviceContext> MemoryDC;
    // What `MemoryDC` held before the new bitmap was selected into it.
    static HBITMAP PreviousBitmap;
};
