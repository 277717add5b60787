/*
 * Keeps the two-way link between a context and its bitmap: selected_ on one side, selectedInto_ on
 * the other. Each change of selection updates both, which lets either object be deleted first
 * without leaving the other a dangling pointer.
 */
#include "DeviceContext.h"

#include <array>
#include <cstring>

#include "BitmapInfoHeader.h"
#include "DibSection.h"

DeviceContext::DeviceContext(Key) {
    // 1 by 1, 1 bit per pixel, black and white.
    std::array<uint8_t, BitmapInfoHeader::kSize + 8> info{};
    BitmapInfoHeader header;
    header.biSize = BitmapInfoHeader::kSize;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biClrUsed = 2;
    std::memcpy(info.data(), &header, sizeof header);
    // Whitens the second colour entry (bytes 44 to 46); the first stays zero, which is black.
    std::memset(info.data() + BitmapInfoHeader::kSize + 4, 0xFF, 3);
    stockBitmap_ = DibSection::Create(nullptr, info, DibSection::DIB_RGB_COLORS);
    if (stockBitmap_) {
        stockBitmap_->selectedInto_ = this;
        selected_ = stockBitmap_.get();
    }
}

std::unique_ptr<DeviceContext> DeviceContext::CreateCompatible(HDC reference) {
    (void)reference;  // every context of this layer is a memory context
    auto dc = std::make_unique<DeviceContext>(Key{});
    if (!dc->stockBitmap_) return nullptr;
    return dc;
}

DeviceContext::~DeviceContext() {
    // Must precede the destruction of stockBitmap_, whose destructor would otherwise call Forget()
    // on this dying context.
    if (selected_ != nullptr) selected_->selectedInto_ = nullptr;
}

HBITMAP DeviceContext::SelectObject(HBITMAP bitmap) {
    if (bitmap == nullptr) return nullptr;
    if (bitmap->selectedInto_ != nullptr && bitmap->selectedInto_ != this) return nullptr;
    HBITMAP previous = selected_;
    // Cleared before the new link is set, so that selecting the current bitmap again leaves it
    // linked.
    if (previous != nullptr) previous->selectedInto_ = nullptr;
    bitmap->selectedInto_ = this;
    selected_ = bitmap;
    return previous;
}

void DeviceContext::Forget(HBITMAP bitmap) {
    if (selected_ != bitmap) return;
    bitmap->selectedInto_ = nullptr;
    selected_ = stockBitmap_.get();
    if (selected_ != nullptr) selected_->selectedInto_ = this;
}
