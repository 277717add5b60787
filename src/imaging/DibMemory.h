#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The memory a DIB's pixels live in. In a program that runs on, a buffer comes from the
// allocator, which hands back memory it already has from one snapshot to the next. For
// one snapshot in a short-lived process (no window) every page is fresh: writing it
// costs a page fault per page, at 4 KiB a page a good part of the snapshot's time (most
// of all in a virtual machine), so such a buffer can be asked to start on a huge-page
// boundary, with huge pages brought in at once. Where the system has no huge pages for
// it, it gets ordinary ones.
class DibMemory {
  public:
    struct Free {
        void operator()(int32_t* elements) const { std::free(elements); }
    };
    using Buffer = std::unique_ptr<int32_t[], Free>;

    enum class Pages {
        Reused,  // from the allocator, as any buffer
        Huge,    // a buffer of kHugePage or more is laid out for huge pages
    };

    // Room for `elements` 32-bit values, not cleared (or cleared when asked); empty when
    // the memory cannot be had.
    static Buffer Allocate(std::size_t elements, bool cleared = false, Pages pages = Pages::Reused);

    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};
