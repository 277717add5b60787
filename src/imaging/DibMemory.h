#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The memory a DIB's pixels live in. In a program that runs on, a buffer comes from the
// allocator, which hands back memory it already has from one snapshot to the next. For
// one snapshot in a short-lived process (no window) every page is fresh: writing it
// costs a page fault per page, at 4 KiB a page a good part of the snapshot's time (most
// of all in a virtual machine), so such a buffer can be asked to start on a huge-page
// boundary, with huge pages brought in at once. Where the system has no huge pages for
// it, it gets ordinary ones.
//
// A program that takes snapshot after snapshot of a running camera keeps their memory in
// a Recycler: a buffer made from it goes back to it when its owner (a picture's bitmap,
// whoever holds that) lets it go, and the next snapshot of the same size takes it again,
// its pages already there. Who owns a buffer does not change; only where its memory goes
// at the end.
class DibMemory {
  public:
    class Recycler;
    struct Free {
        std::weak_ptr<Recycler> recycler;  // where the memory goes back to, if still there
        std::size_t elements = 0;
        void operator()(int32_t* memory) const;
    };
    using Buffer = std::unique_ptr<int32_t[], Free>;

    // Buffers let go of, kept for the next of their size (a few at most; thread-safe).
    class Recycler {
      public:
        static constexpr std::size_t kKept = 2;
        Recycler() { kept_.reserve(kKept); }
        ~Recycler();
        Recycler(const Recycler&) = delete;
        Recycler& operator=(const Recycler&) = delete;

        // A kept buffer of exactly `elements` values, or null.
        int32_t* Take(std::size_t elements);
        // Keeps `memory` (the oldest kept goes when kKept are kept already); true when
        // kept, which it always is here.
        bool Keep(int32_t* memory, std::size_t elements);
        std::size_t KeptCount() const;

      private:
        mutable std::mutex mutex_;
        std::vector<std::pair<int32_t*, std::size_t>> kept_;
    };

    enum class Pages {
        Reused,  // from the allocator, as any buffer
        Huge,    // a buffer of kHugePage or more is laid out for huge pages
    };

    // Room for `elements` 32-bit values, not cleared (or cleared when asked); empty when
    // the memory cannot be had.
    static Buffer Allocate(std::size_t elements, bool cleared = false, Pages pages = Pages::Reused);
    // Room for `elements` values, not cleared, that goes back to `recycler` when let go;
    // a buffer kept there is taken when there is one of that size.
    static Buffer Allocate(std::size_t elements, const std::shared_ptr<Recycler>& recycler);

    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};
