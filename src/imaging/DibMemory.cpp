#include "DibMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

DibMemory::Buffer DibMemory::Allocate(std::size_t elements, bool cleared, Pages pages) {
    if (elements == 0 || elements > std::numeric_limits<std::size_t>::max() / 4 - kHugePage)
        return nullptr;
    const std::size_t bytes = elements * 4;
    if (pages == Pages::Reused || bytes < kHugePage) {
        void* memory = cleared ? std::calloc(elements, 4) : std::malloc(bytes);
        return Buffer(static_cast<int32_t*>(memory));
    }
    // Whole huge pages, each on its boundary.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = nullptr;
    if (::posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    // One call instead of a fault a page; where the kernel cannot, the pages come in on
    // first use as usual.
    ::madvise(memory, rounded, MADV_POPULATE_WRITE);
    if (cleared) std::memset(memory, 0, bytes);
    return Buffer(static_cast<int32_t*>(memory));
}
