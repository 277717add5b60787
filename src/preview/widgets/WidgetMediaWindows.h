#pragma once

#include "preview/media/MediaWindows.h"

// The media layer's windows as Qt widgets: VideoWindowWidget for the video, and the
// camera's and the capture pin's property pages as modal dialogs.
class WidgetMediaWindows : public MediaWindows {
  public:
    std::unique_ptr<GraphWindow> CreateVideoWindow(WindowHandle owner) override;
    std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() override;
    std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() override;
    std::unique_ptr<OverlayPainter> CreateOverlayPainter() override;
};
