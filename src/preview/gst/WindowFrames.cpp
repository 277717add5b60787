/*
 * Turns each sample into a four-byte-per-pixel picture of the window's size, drawn straight into a
 * surface when one is set and works, else into memory. The memory path rotates three buffers:
 * Render fills writing_ without the lock and swaps it with ready_, and Take swaps ready_ with
 * shown_. Rendering and showing thus never touch the same pixels, and a slow reader skips to the
 * newest picture.
 */
#include "WindowFrames.h"

#include <new>

void WindowFrames::SetSize(QSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

void WindowFrames::SetMirrored(bool mirrored) {
    std::lock_guard lock(mutex_);
    mirrored_ = mirrored;
}

void WindowFrames::SetNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
    // Lets the new notifier hear of the next picture even if the last notice was never followed by
    // a Take.
    told_ = false;
}

void WindowFrames::SetSurface(std::shared_ptr<PictureSurface> surface) {
    std::lock_guard lock(mutex_);
    surface_ = std::move(surface);
}

void WindowFrames::SetOverlay(std::shared_ptr<const PictureOverlay> overlay,
                              std::shared_ptr<OverlayPainter> painter) {
    std::lock_guard lock(mutex_);
    overlay_ = std::move(overlay);
    painter_ = std::move(painter);
}

void WindowFrames::Render(GstSample* sample) {
    QSize size;
    bool mirrored = false;
    std::shared_ptr<PictureSurface> surface;
    std::shared_ptr<const PictureOverlay> overlay;
    std::shared_ptr<OverlayPainter> painter;
    {
        // Settings are copied so that converting and drawing run unlocked; the shared pointers
        // keep the surface, overlay and painter alive meanwhile.
        std::lock_guard lock(mutex_);
        size = size_;
        mirrored = mirrored_;
        surface = surface_;
        // Both or neither are copied, so testing the overlay alone is enough below.
        if (overlay_ && painter_) {
            overlay = overlay_;
            painter = painter_;
        }
    }
    if (size.isEmpty()) return;
    if (surface) {
        // The picture is made where it is shown from, and shown from this thread.
        if (uint8_t* bits = surface->Begin(size)) {
            if (!converter_.Convert(sample, size.width(), size.height(), bits, size.width() * 4,
                                    mirrored))
                return;
            if (overlay)
                painter->Draw(*overlay, bits, size.width(), size.height(), size.width() * 4);
            {
                std::lock_guard lock(mutex_);
                if (size != size_) return;  // resized meanwhile
            }
            if (surface->Put()) {
                std::lock_guard lock(mutex_);
                ++count_;
                return;
            }
        }
        // Not shown there: the window shows it.
    }
    // Buffers change places, so after a resize each one is reallocated when its turn to be written
    // comes.
    if (writing_.size != size || !writing_.bits) {
        writing_.bits.reset(new (std::nothrow)
                                uint8_t[static_cast<size_t>(size.width()) * size.height() * 4]);
        writing_.size = writing_.bits ? size : QSize();
        if (!writing_.bits) return;
    }
    if (!converter_.Convert(sample, size.width(), size.height(), writing_.bits.get(),
                            writing_.Stride(), mirrored))
        return;
    if (overlay)
        painter->Draw(*overlay, writing_.bits.get(), size.width(), size.height(),
                      writing_.Stride());

    std::lock_guard lock(mutex_);
    if (size != size_) return;  // resized meanwhile: the next frame is made at the new size
    ready_.swap(writing_);
    fresh_ = true;
    ++count_;
    // One notice per Take: three pictures made before the window takes one give a single call, and
    // Take gets the third.
    if (!told_ && notifier_) {
        told_ = true;
        notifier_();
    }
}

WindowPicture WindowFrames::Take() {
    std::lock_guard lock(mutex_);
    told_ = false;
    if (fresh_) {
        shown_.swap(ready_);
        fresh_ = false;
    }
    if (!shown_.bits) return {};
    // Points into shown_ without copying: the pixels hold until a later Take swaps in a fresh
    // picture or Clear frees them.
    return WindowPicture{shown_.bits.get(), shown_.size.width(), shown_.size.height(),
                         shown_.Stride()};
}

void WindowFrames::Clear() {
    std::lock_guard lock(mutex_);
    // writing_ is left alone, as Render may be filling it without the lock.
    ready_ = Memory();
    fresh_ = false;
    shown_ = Memory();
}

uint64_t WindowFrames::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
