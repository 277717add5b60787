#pragma once

#include <memory>

#include "preview/media/PinPropertyPages.h"

class GstPin;

// The capture pin's property pages: a modal dialog of the formats the pin offers. The
// format chosen with OK is the one the pin's next connection uses.
class WidgetPinPropertyPages : public PinPropertyPages {
  public:
    // Raises E_NOINTERFACE for a pin that has no such pages (any but a capture pin).
    void SetPin(PinInfoPtr pin) override;
    void Show(WindowHandle owner) override;

  private:
    std::shared_ptr<GstPin> pin_;
};
