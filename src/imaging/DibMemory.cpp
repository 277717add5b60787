/*
 * Hands out pixel buffers from the allocator, from huge-page memory or from a Recycler. The
 * deleter inside each Buffer decides where the memory ends: back in its Recycler if that still
 * exists, otherwise in free(). That works for all three sources, since posix_memalign() memory is
 * also released with free().
 */
#include "DibMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

DibMemory::Buffer DibMemory::Allocate(std::size_t elements, bool cleared, Pages pages) {
    // Keeps both the multiplication by 4 and the rounding up to kHugePage below from wrapping.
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

DibMemory::Buffer DibMemory::Allocate(std::size_t elements,
                                      const std::shared_ptr<Recycler>& recycler) {
    if (!recycler) return Allocate(elements);
    int32_t* memory = recycler->Take(elements);
    // release() drops the plain deleter; the memory is wrapped again below with one that knows the
    // recycler and the size.
    if (!memory) memory = Allocate(elements).release();
    if (!memory) return nullptr;
    return Buffer(memory, Free{recycler, elements});
}

void DibMemory::Free::operator()(int32_t* memory) const {
    if (!memory) return;
    // The weak pointer lets buffers outlive the recycler, and `kept` holds it alive during Keep().
    if (const std::shared_ptr<Recycler> kept = recycler.lock();
        kept && kept->Keep(memory, elements))
        return;
    std::free(memory);
}

DibMemory::Recycler::~Recycler() {
    for (const auto& [memory, elements] : kept_) std::free(memory);
}

int32_t* DibMemory::Recycler::Take(std::size_t elements) {
    const std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->second == elements) {
            int32_t* memory = it->first;
            kept_.erase(it);
            return memory;
        }
    }
    return nullptr;
}

bool DibMemory::Recycler::Keep(int32_t* memory, std::size_t elements) {
    const std::lock_guard lock(mutex_);
    if (kept_.size() >= kKept) {
        // The oldest goes: a size asked for lately is the likelier one next.
        std::free(kept_.front().first);
        kept_.erase(kept_.begin());
    }
    // The constructor reserved kKept places, so this does not allocate while a buffer is being let
    // go.
    kept_.emplace_back(memory, elements);
    return true;
}

std::size_t DibMemory::Recycler::KeptCount() const {
    const std::lock_guard lock(mutex_);
    return kept_.size();
}
