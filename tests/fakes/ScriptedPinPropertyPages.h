#pragma once

#include "MediaScript.h"
#include "preview/media/PinPropertyPages.h"

// Logs the pin it is shown for and calls the script's onPinPagesShow, as if the user
// had chosen something in the pages and closed them.
class ScriptedPinPropertyPages : public PinPropertyPages {
  public:
    explicit ScriptedPinPropertyPages(MediaScriptPtr script) : script_(std::move(script)) {}
    void SetPin(PinInfoPtr pin) override { pin_ = std::move(pin); }
    void Show(WindowHandle owner) override;

  private:
    MediaScriptPtr script_;
    PinInfoPtr pin_;
};
