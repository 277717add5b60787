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
    // Streaming thread: keeps `sample` as the latest frame.
    void Store(GstSamplePtr sample);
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
};
