#pragma once

#include <memory>

#include "FilterPropertyPages.h"
#include "GraphWindow.h"
#include "PictureOverlay.h"
#include "PinPropertyPages.h"

// What the media layer shows on screen, made by the window side of the program: the
// graphs' video windows and the property pages of cameras and pins. The media layer
// itself needs no window system; a program without windows gives it none.
class MediaWindows {
  public:
    virtual ~MediaWindows() = default;
    // A new, hidden video window owned by `owner` (null: a window of its own).
    virtual std::unique_ptr<GraphWindow> CreateVideoWindow(WindowHandle owner) = 0;
    virtual std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() = 0;
    virtual std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() = 0;
    // What draws the overlay into one stream of pictures; null: none is drawn.
    virtual std::unique_ptr<OverlayPainter> CreateOverlayPainter() { return nullptr; }
};
using MediaWindowsPtr = std::shared_ptr<MediaWindows>;
