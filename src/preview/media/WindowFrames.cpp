/*
 * Passes finished pictures from the streaming thread to the window by swapping images under a
 * short lock, while the slow conversion runs outside it.
 */
#include "WindowFrames.h"

void WindowFrames::SetSize(QSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

void WindowFrames::SetNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
    // The new notifier is told of the next picture even if the old one's wake-up was never
    // answered by Take.
    told_ = false;
}

void WindowFrames::Render(GstSample* sample) {
    QSize size;
    {
        std::lock_guard lock(mutex_);
        size = size_;
    }
    if (size.isEmpty()) return;
    // After a swap this may be an older picture of another size, or a null one, so the size is
    // checked for each frame.
    if (writing_.size() != size) {
        writing_ = QImage(size, QImage::Format_RGB32);
        if (writing_.isNull()) return;
    }
    if (!converter_.Convert(sample, size.width(), size.height(), writing_.bits(),
                            static_cast<int>(writing_.bytesPerLine())))
        return;

    std::lock_guard lock(mutex_);
    if (size != size_) return;  // resized meanwhile: the next frame is made at the new size
    ready_.swap(writing_);
    fresh_ = true;
    ++count_;
    if (!told_ && notifier_) {
        told_ = true;
        // Called with the lock held, so once SetNotifier returns the former notifier is no longer
        // running; a notifier that calls back into this object would deadlock.
        notifier_();
    }
}

// The reference is to the window's own image, whose contents stay put until the next Take or
// Clear.
const QImage& WindowFrames::Take() {
    std::lock_guard lock(mutex_);
    told_ = false;
    if (fresh_) {
        shown_.swap(ready_);
        fresh_ = false;
    }
    return shown_;
}

void WindowFrames::Clear() {
    std::lock_guard lock(mutex_);
    ready_ = QImage();
    fresh_ = false;
    shown_ = QImage();
}

uint64_t WindowFrames::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
