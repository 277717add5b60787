#pragma once

#include <cstdint>
#include <memory>

#include "DibSection.h"
#include "GdiHandles.h"
#include "PictDesc.h"
#include "common/HResult.h"

class Picture;
using PicturePtr = std::shared_ptr<Picture>;

// A bitmap picture: it owns its bitmap (a DIB section) and deletes it when it goes.
// The host draws it (PictureDrawing); the JPEG writer reads its bitmap and palette
// handles.
class Picture {
  public:
    // The picture factory. For a bitmap description whose bitmap is `bitmap`, makes a
    // picture that takes the bitmap over (`bitmap` is left empty) and returns S_OK.
    // Otherwise returns a failure status and leaves `bitmap` with the caller.
    static HRESULT CreateIndirect(const PictDesc& description, std::unique_ptr<DibSection>& bitmap,
                                  PicturePtr& picture);

    // Only CreateIndirect() makes pictures.
    class Key {
        friend class Picture;
        Key() = default;
    };
    Picture(Key, std::unique_ptr<DibSection> bitmap, HPALETTE palette);
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int32_t Width() const { return bitmap_->Width(); }
    int32_t Height() const { return bitmap_->Height(); }
    uint32_t Type() const { return PictDesc::PICTYPE_BITMAP; }

    // The bitmap handle (the picture's Handle) and palette handle (hPal, always 0 here).
    HBITMAP Handle() const { return bitmap_.get(); }
    HPALETTE hPal() const { return palette_; }

    // The bitmap, for reading its pixels.
    const DibSection& Bitmap() const { return *bitmap_; }

  private:
    std::unique_ptr<DibSection> bitmap_;
    HPALETTE palette_ = nullptr;
};
