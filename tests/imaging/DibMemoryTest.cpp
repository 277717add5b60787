// The memory a DIB's pixels are written into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/BitmapInfoHeader.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/DibMemory.h"

namespace {

// A buffer laid out for huge pages starts on a huge-page boundary (so that the system can
// back it with them); every buffer holds what is written to it, and one asked to be
// cleared starts as zeros, small or large, on either kind of page.
TEST(DibMemory, BuffersHoldTheirElementsAndHugeOnesStartOnAHugePage) {
    using Pages = DibMemory::Pages;
    struct Case {
        std::size_t elements;
        bool cleared;
        Pages pages;
        bool onHugePage;
    };
    for (const Case& c :
         {Case{1, true, Pages::Huge, false}, Case{40 + 16 * 16, false, Pages::Huge, false},
          Case{40 + 1280 * 720, false, Pages::Huge, true},
          Case{40 + 1920 * 1080, true, Pages::Huge, true},
          Case{40 + 1920 * 1080, true, Pages::Reused, false},
          Case{40 + 1280 * 720, false, Pages::Reused, false}}) {
        DibMemory::Buffer buffer = DibMemory::Allocate(c.elements, c.cleared, c.pages);
        ASSERT_TRUE(buffer) << c.elements;
        const auto address = reinterpret_cast<std::uintptr_t>(buffer.get());
        if (c.onHugePage) {
            EXPECT_EQ(address % DibMemory::kHugePage, 0u) << c.elements;
        }
        if (c.cleared) {
            EXPECT_TRUE(std::all_of(buffer.get(), buffer.get() + c.elements, [](int32_t v) {
                return v == 0;
            })) << c.elements;
        }
        std::fill(buffer.get(), buffer.get() + c.elements, -7);
        EXPECT_EQ(buffer[c.elements - 1], -7);
    }
    EXPECT_FALSE(DibMemory::Allocate(0));
    EXPECT_FALSE(DibMemory::Allocate(SIZE_MAX / 2));
    EXPECT_FALSE(DibMemory::Allocate(SIZE_MAX / 2, false, DibMemory::Pages::Huge));
}

// A snapshot's memory comes back when the picture that owns it goes: the next buffer of
// that size is the same memory (its pages already there), another size is not, only a
// few are kept, and memory let go after the recycler went is simply freed.
TEST(DibMemory, ARecyclerHandsTheMemoryOfAPictureLetGoToTheNextSnapshot) {
    constexpr std::size_t kFullHd = 40 + 1920 * 1080;
    auto recycler = std::make_shared<DibMemory::Recycler>();
    PicturePtr picture = [&] {
        DibMemory::Buffer buffer = DibMemory::Allocate(kFullHd, recycler);
        // A bottom-up 32-bit header at the buffer's start, so that the picture takes it.
        BitmapInfoHeader header{};
        header.biSize = 40;
        header.biWidth = 1920;
        header.biHeight = 1080;
        header.biPlanes = 1;
        header.biBitCount = 32;
        std::memcpy(buffer.get(), &header, sizeof header);
        return DSDib2Pic::DibToPicture(buffer, kFullHd);
    }();
    ASSERT_TRUE(picture);
    const auto* pixels = picture->Bitmap().Bits();
    EXPECT_EQ(recycler->KeptCount(), 0u);  // the picture owns it still
    std::weak_ptr<Picture> gone = picture;
    picture.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(recycler->KeptCount(), 1u);
    {
        DibMemory::Buffer again = DibMemory::Allocate(kFullHd, recycler);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(again.get()) + 40, pixels);
        EXPECT_EQ(recycler->KeptCount(), 0u);
        DibMemory::Buffer other = DibMemory::Allocate(40 + 640 * 480, recycler);
        EXPECT_NE(other.get(), again.get());
        DibMemory::Buffer third = DibMemory::Allocate(40 + 320 * 240, recycler);
    }
    EXPECT_EQ(recycler->KeptCount(), DibMemory::Recycler::kKept);
    // Outliving its recycler, a buffer is freed as any other.
    DibMemory::Buffer late = DibMemory::Allocate(kFullHd, recycler);
    recycler.reset();
    late.reset();
}

}  // namespace
