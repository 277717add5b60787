// The memory a DIB's pixels are written into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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

}  // namespace
