#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "GstHandles.h"

// The frame on show: handed over from the streaming thread under a lock. Readers take
// a reference to the sample, so no pixels are copied.
class LatestFrame {
  public:
    // Streaming thread: keeps `sample` as the latest frame, unless the frames wanted have
    // all arrived. Gives whether more frames are wanted.
    bool Store(GstSamplePtr sample);
    // Whether frames are still wanted: false once `StopAfter`'s count has been stored.
    bool Wanted() const { return count_.load() < last_.load(); }
    // No frame after the `count`th is kept: that one stays the latest frame, and the
    // camera may stop delivering.
    void StopAfter(uint64_t count) { last_.store(count); }
    // A reference to the latest frame, or null when there is none.
    GstSamplePtr Get() const;
    // The latest frame; when there is none, waits up to `timeout` for one.
    GstSamplePtr WaitFor(std::chrono::milliseconds timeout) const;
    // Waits up to `timeout` until `count` frames have been stored in all; gives the
    // number stored by then.
    uint64_t WaitForCount(uint64_t count, std::chrono::milliseconds timeout) const;
    void Clear();
    uint64_t Count() const { return count_.load(); }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    GstSamplePtr latest_;
    std::atomic<uint64_t> count_{0};
    std::atomic<uint64_t> last_{UINT64_MAX};
};
