#pragma once

#include "MediaScript.h"
#include "preview/media/FilterPropertyPages.h"

// Logs the filter it is shown for; shows nothing.
class ScriptedFilterPropertyPages : public FilterPropertyPages {
  public:
    explicit ScriptedFilterPropertyPages(MediaScriptPtr script) : script_(std::move(script)) {}
    void SetFilter(FilterInfoPtr filter) override { filter_ = std::move(filter); }
    void Show(WindowHandle owner) override;

  private:
    MediaScriptPtr script_;
    FilterInfoPtr filter_;
};
