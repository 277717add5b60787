// The memory a DIB's pixels are written into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "imaging/DibMemory.h"

namespace {

// A camera frame's buffer starts on a huge-page boundary (so that the system can back it
// with huge pages); every buffer holds what is written to it, and one asked to be cleared
// starts as zeros, small or large.
TEST(DibMemory, BuffersHoldTheirElementsAndLargeOnesStartOnAHugePage) {
    struct Case {
        std::size_t elements;
        bool cleared;
        bool onHugePage;
    };
    for (const Case& c : {Case{1, true, false}, Case{40 + 16 * 16, false, false},
                          Case{40 + 1280 * 720, false, true}, Case{40 + 1920 * 1080, true, true}}) {
        DibMemory::Buffer buffer = DibMemory::Allocate(c.elements, c.cleared);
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
}

}  // namespace
