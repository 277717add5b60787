/*
 * Judges by change in the frame count alone: each change restarts the clock, and a count that
 * stands still too long ends the watch.
 */
#include "StartWatchdog.h"

void StartWatchdog::Start(Clock::time_point now, uint64_t frames) {
    watching_ = true;
    // Frames from before this start are the baseline, not a first picture.
    frames_ = frames;
    lastMoved_ = now;
    pictureSeen_ = false;
}

StartWatchdog::Verdict StartWatchdog::Check(Clock::time_point now, uint64_t frames) {
    if (!watching_) return Verdict::Fine;
    if (frames != frames_) {
        frames_ = frames;
        lastMoved_ = now;
        pictureSeen_ = true;
        return Verdict::Fine;
    }
    // Before the first picture the start bound applies, afterwards the stall bound.
    if (now - lastMoved_ < (pictureSeen_ ? stallBound_ : startBound_)) return Verdict::Fine;
    watching_ = false;
    return pictureSeen_ ? Verdict::Stalled : Verdict::NoPicture;
}
