/*
 * Checks who owns and who refers to whom among device contexts, DIB sections and pictures, and
 * which bitmap descriptions are refused. The helpers build a small blank DIB in memory and turn it
 * into a section, so the tests need no image files. Both directions of a selection are checked,
 * from the context to its bitmap and back.
 */
#include <gtest/gtest.h>

#include "DibBuilder.h"
#include "imaging/DeviceContext.h"
#include "imaging/DibSection.h"
#include "imaging/Picture.h"

namespace {

// The span only views the vector, so the buffer must outlive it; each int32_t element counts as 4
// bytes.
std::span<const uint8_t> Bytes(const std::vector<int32_t>& buffer) {
    return {reinterpret_cast<const uint8_t*>(buffer.data()), buffer.size() * 4};
}

std::unique_ptr<DibSection> MakeSection(int32_t width = 4, int32_t height = 4) {
    DibBuilder dib;
    dib.width = width;
    dib.height = height;
    dib.Blank();
    const auto buffer = dib.Build();
    return DibSection::Create(nullptr, Bytes(buffer), DibSection::DIB_RGB_COLORS);
}

TEST(DeviceContext, SelectingHandsBackWhatWasSelectedBefore) {
    auto dc = DeviceContext::CreateCompatible(nullptr);
    ASSERT_TRUE(dc);
    const HBITMAP stock = dc->SelectedBitmap();
    ASSERT_NE(stock, nullptr);  // a new context holds its own stock bitmap

    auto a = MakeSection();
    auto b = MakeSection();
    EXPECT_EQ(dc->SelectObject(a.get()), stock);
    EXPECT_EQ(a->SelectedInto(), dc.get());
    // Selecting b displaces a, which must then no longer name the context.
    EXPECT_EQ(dc->SelectObject(b.get()), a.get());
    EXPECT_EQ(a->SelectedInto(), nullptr);
    EXPECT_EQ(dc->SelectObject(stock), b.get());
    // Selecting null returns null and must leave the stock bitmap in place.
    EXPECT_EQ(dc->SelectObject(nullptr), nullptr);
    EXPECT_EQ(dc->SelectedBitmap(), stock);
}

TEST(DeviceContext, BitmapIsSelectedIntoOneContextAtATime) {
    auto first = DeviceContext::CreateCompatible(nullptr);
    auto second = DeviceContext::CreateCompatible(nullptr);
    auto bitmap = MakeSection();
    ASSERT_NE(first->SelectObject(bitmap.get()), nullptr);
    // The refusal shows as a null return, and the first context must keep the bitmap.
    EXPECT_EQ(second->SelectObject(bitmap.get()), nullptr);
    EXPECT_EQ(bitmap->SelectedInto(), first.get());
}

TEST(DeviceContext, DeletingEitherSideLeavesNoDanglingSelection) {
    auto dc = DeviceContext::CreateCompatible(nullptr);
    const HBITMAP stock = dc->SelectedBitmap();
    auto bitmap = MakeSection();
    dc->SelectObject(bitmap.get());
    // Destroying a selected bitmap must put the context back on its stock bitmap. The second half
    // destroys the context instead and expects the surviving bitmap to forget it.
    bitmap.reset();
    EXPECT_EQ(dc->SelectedBitmap(), stock);

    auto kept = MakeSection();
    dc->SelectObject(kept.get());
    dc.reset();
    EXPECT_EQ(kept->SelectedInto(), nullptr);
}

TEST(Picture, FactoryRefusesAnythingButABitmapAndLeavesTheBitmapWithTheCaller) {
    auto bitmap = MakeSection();
    // Kept as a raw handle because the successful call at the end empties the owning pointer.
    const HBITMAP handle = bitmap.get();
    PicturePtr picture;

    PictDesc icon;
    // The handle is the right one here, so the picture type alone is what gets refused.
    icon.picType = 3;
    icon.hbitmap = handle;
    EXPECT_EQ(Picture::CreateIndirect(icon, bitmap, picture), hr::E_INVALIDARG);
    EXPECT_EQ(bitmap.get(), handle);
    EXPECT_FALSE(picture);

    PictDesc other;
    other.picType = PictDesc::PICTYPE_BITMAP;
    auto stranger = MakeSection();
    // The type is right this time, but the handle is not that of the bitmap being handed over.
    other.hbitmap = stranger.get();
    EXPECT_EQ(Picture::CreateIndirect(other, bitmap, picture), hr::E_INVALIDARG);
    EXPECT_EQ(bitmap.get(), handle);

    PictDesc good;
    good.picType = PictDesc::PICTYPE_BITMAP;
    good.hbitmap = handle;
    EXPECT_EQ(Picture::CreateIndirect(good, bitmap, picture), hr::S_OK);
    // Success moves ownership into the picture, which must still show the same handle.
    EXPECT_EQ(bitmap, nullptr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Handle(), handle);
    EXPECT_EQ(picture->hPal(), nullptr);
    EXPECT_EQ(picture->Type(), PictDesc::PICTYPE_BITMAP);
}

TEST(DibSection, RefusesPaletteIndexedColourTablesAndBadMasks) {
    DibBuilder dib;
    dib.width = 2;
    dib.bitCount = 8;
    // An 8-bit pixel can index 2^8 = 256 colours, so the table is filled completely.
    dib.colorTable.assign(256, 0);
    dib.Blank();
    auto buffer = dib.Build();
    const std::span<const uint8_t> bytes = Bytes(buffer);
    EXPECT_TRUE(DibSection::Create(nullptr, bytes, DibSection::DIB_RGB_COLORS));
    // The same bytes passed with the other usage, so only the meaning of the colour table differs.
    EXPECT_FALSE(DibSection::Create(nullptr, bytes, DibSection::DIB_PAL_COLORS));

    // 0x00F0F000 sets bits 12 to 15 and 20 to 23, leaving a gap at 16 to 19.
    for (uint32_t badRed : {0u, 0x00F0F000u}) {  // empty, and not one run of bits
        DibBuilder masked;
        masked.width = 2;
        masked.bitCount = 32;
        masked.compression = BitmapInfoHeader::BI_BITFIELDS;
        masked.masks = {badRed, 0x0000FF00, 0x000000FF};
        masked.Blank();
        auto b = masked.Build();
        EXPECT_FALSE(DibSection::Create(nullptr, Bytes(b), DibSection::DIB_RGB_COLORS)) << badRed;
    }
}

}  // namespace
