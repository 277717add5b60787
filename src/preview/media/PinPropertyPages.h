#pragma once

#include "IPinInfo.h"
#include "IVideoWindow.h"

class PinPropertyPages {
  public:
    virtual ~PinPropertyPages() = default;
    virtual void SetPin(PinInfoPtr pin) = 0;
    // Shows the pin's property pages owned by `owner`; returns when they close.
    virtual void Show(WindowHandle owner) = 0;
};
