/*
 * Keeps one frame slot and a running count under a lock, so that readers leave with a reference of
 * their own.
 */
#include "LatestFrame.h"

bool LatestFrame::Store(GstSamplePtr sample) {
    std::unique_lock lock(mutex_);
    // After StopAfter(3) the third frame is stored and returns false, since 3 < 3 fails; a fourth
    // is turned away here, uncounted.
    if (!Wanted()) return false;
    latest_.swap(sample);
    const uint64_t count = count_.fetch_add(1) + 1;
    arrived_.notify_all();
    lock.unlock();
    // `sample` now holds the previous frame, released outside the lock.
    return count < last_.load();
}

GstSamplePtr LatestFrame::Get() const {
    std::lock_guard lock(mutex_);
    return GstSamplePtr(latest_ ? gst_sample_ref(latest_.get()) : nullptr);
}

GstSamplePtr LatestFrame::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return latest_ != nullptr; });
    return GstSamplePtr(latest_ ? gst_sample_ref(latest_.get()) : nullptr);
}

uint64_t LatestFrame::WaitForCount(uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return count_.load() >= count; });
    return count_.load();
}

void LatestFrame::Clear() {
    // Declared before the lock, so destroyed after it: the frame is released with the mutex free.
    // The count stays.
    GstSamplePtr old;
    std::lock_guard lock(mutex_);
    latest_.swap(old);
}
