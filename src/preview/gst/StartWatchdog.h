#pragma once

#include <chrono>
#include <cstdint>

// The one judge of whether a started camera works: from the count of pictures the
// renderer has received, it decides that a start failed (no first picture within the
// start bound) or that a running camera stalled (no new picture within the stall bound).
// The graph asks it from its timer while an event loop runs and from GetState, so that a
// caller that only polls the graph's state (the commands without a window) hears the same
// verdict at the same time. Not thread-safe: the graph's thread only.
class StartWatchdog {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Fine, NoPicture, Stalled };

    StartWatchdog(std::chrono::milliseconds startBound, std::chrono::milliseconds stallBound)
        : startBound_(startBound), stallBound_(stallBound) {}

    void SetStartBound(std::chrono::milliseconds bound) { startBound_ = bound; }
    std::chrono::milliseconds StartBound() const { return startBound_; }

    // The graph runs from `now`, with `frames` pictures received so far.
    void Start(Clock::time_point now, uint64_t frames);
    // The graph stopped, paused or failed: nothing is judged until the next Start.
    void Stop() { watching_ = false; }
    bool Watching() const { return watching_; }

    // The verdict at `now` with `frames` pictures received in all. A verdict other than
    // Fine is given once: the watch then stops.
    Verdict Check(Clock::time_point now, uint64_t frames);

  private:
    std::chrono::milliseconds startBound_;
    std::chrono::milliseconds stallBound_;
    bool watching_ = false;
    uint64_t frames_ = 0;            // the count last seen
    Clock::time_point lastMoved_{};  // when it last changed (or the start)
    bool pictureSeen_ = false;       // a picture arrived since the start
};
