/*
 * Checks a picture description and, if it holds, moves the bitmap into a new shared picture.
 */
#include "Picture.h"

#include <new>

HRESULT Picture::CreateIndirect(const PictDesc& description, std::unique_ptr<DibSection>& bitmap,
                                PicturePtr& picture) {
    // Cleared first, so the caller gets a null picture on every failure status.
    picture.reset();
    if (description.cbSizeofstruct != sizeof(PictDesc) ||
        description.picType != PictDesc::PICTYPE_BITMAP)
        return hr::E_INVALIDARG;
    // The null test matters when `bitmap` is empty: two nulls would otherwise match.
    if (description.hbitmap == nullptr || description.hbitmap != bitmap.get())
        return hr::E_INVALIDARG;
    try {
        picture = std::make_shared<Picture>(Key{}, std::move(bitmap), description.hpal);
    } catch (const std::bad_alloc&) {
        return hr::E_OUTOFMEMORY;  // `bitmap` has not been moved from: it stays with the caller
    }
    return hr::S_OK;
}

Picture::Picture(Key, std::unique_ptr<DibSection> bitmap, HPALETTE palette)
    : bitmap_(std::move(bitmap)), palette_(palette) {}
