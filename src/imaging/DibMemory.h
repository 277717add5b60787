#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The memory a DIB's pixels live in. A large buffer (a camera frame) starts on a
// huge-page boundary, asks the system for huge pages and has its pages brought in at
// once: writing fresh memory costs a page fault per page, and at 4 KiB a page that is a
// good part of a snapshot's time (most of all in a virtual machine). Where the system
// has no huge pages for it, it gets ordinary ones.
class DibMemory {
  public:
    struct Free {
        void operator()(int32_t* elements) const { std::free(elements); }
    };
    using Buffer = std::unique_ptr<int32_t[], Free>;

    // Room for `elements` 32-bit values, not cleared (or cleared when asked); empty when
    // the memory cannot be had.
    static Buffer Allocate(std::size_t elements, bool cleared = false);

    // From this size on a buffer is laid out for huge pages.
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};
