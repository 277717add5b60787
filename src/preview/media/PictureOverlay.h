#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

// What is drawn over the live picture wherever it is shown (the preview, the large view,
// on every path a picture takes to the screen): a line of text in the top left corner,
// with or without a red dot before it, for good or for a while (a recording's elapsed
// time, then its file name for a few seconds). Set on the UI thread; read on the
// streaming threads, where each picture stream draws it with an OverlayPainter into its
// finished pictures once they are scaled (and flipped, so text never reads mirrored).
//
// Further items (a large centred number, a brief flash) take their place beside the
// corner: a field here, set under the lock, and a cached image in the painter.
class PictureOverlay {
  public:
    using Clock = std::chrono::steady_clock;

    // UI thread: shows `text` in the corner, after a red dot when `redDot`; for
    // `timeout` when given, else until changed. Empty text and no dot show nothing.
    void SetCorner(const QString& text, bool redDot = false,
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void ClearCorner() { SetCorner(QString()); }

    // What is to be drawn at `now`.
    struct Corner {
        QString text;
        bool redDot = false;
        uint64_t generation = 0;  // changes with every SetCorner
        bool IsEmpty() const { return text.isEmpty() && !redDot; }
    };
    Corner CornerAt(Clock::time_point now) const;

  private:
    mutable std::mutex mutex_;
    Corner corner_;                           // guarded
    std::optional<Clock::time_point> until_;  // guarded
};

// Draws a PictureOverlay into the pictures of one stream, on its streaming thread. The
// window side of the program makes it (MediaWindows::CreateOverlayPainter), since text
// takes the window system's fonts; a program without windows draws nothing.
class OverlayPainter {
  public:
    virtual ~OverlayPainter() = default;
    // Draws what `overlay` holds now into 32-bit BGRx pixels, top row first.
    virtual void Draw(const PictureOverlay& overlay, uint8_t* bits, int width, int height,
                      int stride) = 0;
};
