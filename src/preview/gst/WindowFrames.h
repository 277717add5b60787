#pragma once

#include <gst/gst.h>

#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "FrameConverter.h"
#include "preview/media/PictureOverlay.h"
#include "preview/media/PictureSurface.h"

// A finished picture of the video window: 32-bit BGRx pixels (QImage::Format_RGB32 on
// this little-endian machine), the top row first, rows `stride` bytes apart. It only
// points at the pixels: they stay where they are until the next Take or Clear.
struct WindowPicture {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    bool IsNull() const { return bits == nullptr; }
    QSize Size() const { return {width, height}; }
};

// The pictures a video window shows, made on the streaming thread: each frame is
// converted and scaled there to the size the window asks for, so the window only draws
// a finished picture. Three pictures of that size go round: the one being written (the
// streaming thread's), the newest finished one (in the hand-over, under the lock) and
// the one on show (the window's). Pictures are swapped, never copied, and made anew only
// when the size changes, so a steady stream allocates nothing.
class WindowFrames {
  public:
    // UI thread: the size of the pictures to make; an empty size makes none (a window
    // that is not shown).
    void SetSize(QSize size);
    // Called on the streaming thread, under the hand-over's lock, when a new picture is
    // ready and the window has taken the one it was told of before: one wake-up for any
    // number of frames until the window paints. Keep it short.
    void SetNotifier(std::function<void()> notifier);

    // UI thread: whether the pictures are made mirrored (left and right swapped), from
    // the next frame on.
    void SetMirrored(bool mirrored);

    // UI thread: where the streaming thread shows the pictures itself, or null. While
    // one is set and takes them, pictures do not go through the hand-over and the window
    // is not woken.
    void SetSurface(std::shared_ptr<PictureSurface> surface);

    // UI thread: what is drawn over each picture once it is made, and what draws it
    // (null: nothing).
    void SetOverlay(std::shared_ptr<const PictureOverlay> overlay,
                    std::shared_ptr<OverlayPainter> painter);

    // Streaming thread: makes the picture of `sample`, when a size is asked for.
    void Render(GstSample* sample);

    // UI thread: the newest picture, taken over from the hand-over when a new one is
    // ready; a null picture before the first one. It may still have the size asked for
    // before the last SetSize.
    WindowPicture Take();
    // UI thread, with the stream stopped: forgets every picture.
    void Clear();

    // Pictures made so far.
    uint64_t Count() const;

  private:
    // The memory of one picture.
    struct Memory {
        std::unique_ptr<uint8_t[]> bits;
        QSize size;

        int Stride() const { return size.width() * 4; }
        void swap(Memory& other) noexcept {
            bits.swap(other.bits);
            std::swap(size, other.size);
        }
    };

    mutable std::mutex mutex_;
    QSize size_;                               // guarded
    bool mirrored_ = false;                    // guarded
    Memory ready_;                             // guarded: the newest finished picture
    bool fresh_ = false;                       // guarded: `ready_` has not been taken yet
    bool told_ = false;                        // guarded: the window was told and has not painted
    std::function<void()> notifier_;           // guarded
    std::shared_ptr<PictureSurface> surface_;  // guarded
    std::shared_ptr<const PictureOverlay> overlay_;  // guarded
    std::shared_ptr<OverlayPainter> painter_;        // guarded; used on the streaming thread
    uint64_t count_ = 0;                             // guarded

    // Streaming thread only.
    FrameConverter converter_{true};
    Memory writing_;

    // UI thread only.
    Memory shown_;
};
