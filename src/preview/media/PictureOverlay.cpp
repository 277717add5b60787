/*
 * Holds what is drawn over the live picture as plain values behind one mutex: setters overwrite a
 * value, readers copy it out, so no reader holds the lock while drawing. Nothing runs on a timer.
 * Expiry and fading are worked out from the time the reader passes in, which has to come from the
 * same steady clock the setters read.
 */
#include "PictureOverlay.h"

void PictureOverlay::SetCorner(const QString& text, bool redDot,
                               std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(mutex_);
    corner_.text = text;
    corner_.redDot = redDot;
    ++corner_.generation;
    // Without a timeout any earlier deadline is dropped too, so a lasting text does not inherit
    // the end of a brief one.
    until_ = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
}

PictureOverlay::Corner PictureOverlay::CornerAt(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // The deadline itself already counts as over.
    if (until_ && now >= *until_) return Corner{QString(), false, corner_.generation + 1};
    return corner_;
}

void PictureOverlay::SetCentre(const QString& text) {
    std::lock_guard lock(mutex_);
    centre_.text = text;
    ++centre_.generation;
}

PictureOverlay::Centre PictureOverlay::CentreNow() const {
    std::lock_guard lock(mutex_);
    return centre_;
}

void PictureOverlay::Flash(std::chrono::milliseconds length) {
    std::lock_guard lock(mutex_);
    flashStart_ = Clock::now();
    flashLength_ = length;
}

double PictureOverlay::FlashAt(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // A length of zero or less means no flash, which also keeps the division below from meeting
    // zero.
    if (flashLength_ <= Clock::duration::zero() || now < flashStart_) return 0;
    const auto passed = now - flashStart_;
    if (passed >= flashLength_) return 0;
    // Halfway through a 150 ms flash, at 75 ms, 0.5 is left and the result is 0.85 * 0.5 = 0.425.
    const double left = 1.0 - std::chrono::duration<double>(passed).count() /
                                  std::chrono::duration<double>(flashLength_).count();
    return kFlashStrength * left;
}
