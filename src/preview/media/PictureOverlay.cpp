/*
 * Keeps the corner's content with an optional end time, which is tested when the corner is read,
 * not by a timer.
 */
#include "PictureOverlay.h"

void PictureOverlay::SetCorner(const QString& text, bool redDot,
                               std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(mutex_);
    corner_.text = text;
    corner_.redDot = redDot;
    ++corner_.generation;
    // Without a timeout the end time is reset, so one left by an earlier corner cannot cut this
    // one short.
    until_ = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
}

PictureOverlay::Corner PictureOverlay::CornerAt(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (until_ && now >= *until_) return Corner{QString(), false, corner_.generation + 1};
    return corner_;
}
