#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

// What is drawn over the live picture wherever it is shown (the preview, the large view,
// on every path a picture takes to the screen): a line of text in the top left corner,
// with or without a red dot before it, for good or for a while (a recording's elapsed
// time, then its file name for a few seconds); large text in the middle (a photo's
// countdown); a white flash fading out (a photo taken). Set on the UI thread; read on
// the streaming threads, where each picture stream draws it with an OverlayPainter into
// its finished pictures once they are scaled (and flipped, so text never reads mirrored).
//
// Each item is a field here, set under the lock; the painter keeps a cached image of
// each text and renders it again only when its generation changes.
class PictureOverlay {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a flash takes to fade out, and how white the picture is at its start.
    static constexpr std::chrono::milliseconds kFlashLength{150};
    static constexpr double kFlashStrength = 0.85;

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

    // UI thread: shows `text` large in the middle of the picture until changed; empty
    // text shows nothing.
    void SetCentre(const QString& text);
    void ClearCentre() { SetCentre(QString()); }
    struct Centre {
        QString text;
        uint64_t generation = 0;  // changes with every SetCentre
    };
    Centre CentreNow() const;

    // UI thread: the picture flashes white from now on, fading out over `length`.
    void Flash(std::chrono::milliseconds length = kFlashLength);
    // How much of the way to white the picture is at `now`: kFlashStrength at the flash,
    // falling evenly to 0 at its end; 0 without one.
    double FlashAt(Clock::time_point now) const;

  private:
    mutable std::mutex mutex_;
    Corner corner_;                           // guarded
    std::optional<Clock::time_point> until_;  // guarded
    Centre centre_;                           // guarded
    Clock::time_point flashStart_;            // guarded
    Clock::duration flashLength_{0};          // guarded; 0: no flash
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
