#pragma once

#include <gst/gst.h>

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <mutex>

#include "FrameConverter.h"

// The pictures a video window shows, made on the streaming thread: each frame is
// converted and scaled there to the size the window asks for, so the window only draws
// a finished picture. Three images of that size go round: the one being written (the
// streaming thread's), the newest finished one (in the hand-over, under the lock) and
// the one on show (the window's). Images are swapped, never copied, and made anew only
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

    // Streaming thread: makes the picture of `sample`, when a size is asked for.
    void Render(GstSample* sample);

    // UI thread: the newest picture, taken over from the hand-over when a new one is
    // ready; a null image before the first one. It may still have the size asked for
    // before the last SetSize.
    const QImage& Take();
    // UI thread, with the stream stopped: forgets every picture.
    void Clear();

    // Pictures made so far.
    uint64_t Count() const;

  private:
    mutable std::mutex mutex_;
    QSize size_;                      // guarded
    QImage ready_;                    // guarded: the newest finished picture
    bool fresh_ = false;              // guarded: `ready_` has not been taken yet
    bool told_ = false;               // guarded: the window was told and has not painted
    std::function<void()> notifier_;  // guarded
    uint64_t count_ = 0;              // guarded

    // Streaming thread only.
    FrameConverter converter_{true};
    QImage writing_;

    // UI thread only.
    QImage shown_;
};
