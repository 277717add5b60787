#pragma once

#include <memory>

#include "preview/media/FilterPropertyPages.h"

class GstCaptureFilter;

// A camera's property pages: a modal dialog of its controls, applied live.
class WidgetFilterPropertyPages : public FilterPropertyPages {
  public:
    // Raises E_NOINTERFACE for a filter that has no such pages (any but a camera).
    void SetFilter(FilterInfoPtr filter) override;
    void Show(WindowHandle owner) override;

  private:
    std::shared_ptr<GstCaptureFilter> filter_;
};
