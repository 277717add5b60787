#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The failure of a graph's run, where every reporter reaches it: the graph's own calls,
// its bus handler and its start watchdog. The graph and the GStreamer callbacks that
// report into it share it (a callback's reference goes with its destroy notify), so it
// outlives each of them. The first reason of a run is kept and told to the notifier;
// later reasons are dropped. The graph clears the notifier as it goes.
class GraphFailure {
  public:
    // Hears of the first failure of a run: its reason and the run it ended. Called on
    // the reporting thread, under the failure's lock: it must not report a failure.
    using Notifier = std::function<void(const QString& reason, uint64_t run)>;

    // Any thread. Returns the reason kept: `reason` when it is the run's first failure.
    QString Fail(const QString& reason);
    bool Failed() const;
    // Waits up to `bound` for the run to fail; whether it has.
    bool WaitFailed(std::chrono::milliseconds bound) const;
    // The reason kept; empty while the run has not failed.
    QString Reason() const;
    // A new run: the kept failure goes, and one told before is stale from now on.
    void Reset();
    bool IsCurrentRun(uint64_t run) const;
    void SetNotifier(Notifier notifier);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable failed_;
    std::optional<QString> reason_;
    uint64_t run_ = 0;
    Notifier notifier_;
};
