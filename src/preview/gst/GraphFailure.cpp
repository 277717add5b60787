/*
 * Keeps the first failure reason of a run under one mutex, which the waiters and the run number
 * share.
 */
#include "GraphFailure.h"

QString GraphFailure::Fail(const QString& reason) {
    std::lock_guard lock(mutex_);
    if (reason_) return *reason_;
    reason_ = reason;
    if (notifier_) notifier_(reason, run_);
    failed_.notify_all();
    return reason;
}

bool GraphFailure::Failed() const {
    std::lock_guard lock(mutex_);
    return reason_.has_value();
}

bool GraphFailure::WaitFailed(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a failure already kept returns at once.
    return failed_.wait_for(lock, bound, [this] { return reason_.has_value(); });
}

QString GraphFailure::Reason() const {
    std::lock_guard lock(mutex_);
    return reason_.value_or(QString());
}

void GraphFailure::Reset() {
    std::lock_guard lock(mutex_);
    reason_.reset();
    ++run_;
}

bool GraphFailure::IsCurrentRun(uint64_t run) const {
    std::lock_guard lock(mutex_);
    // A notice from run 0 no longer matches once Reset has raised the number to 1.
    return run == run_;
}

void GraphFailure::SetNotifier(Notifier notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}
