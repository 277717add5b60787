#pragma once

#include "IFilterInfo.h"
#include "IVideoWindow.h"

class FilterPropertyPages {
  public:
    virtual ~FilterPropertyPages() = default;
    virtual void SetFilter(FilterInfoPtr filter) = 0;
    // Shows the filter's property pages owned by `owner`.
    virtual void Show(WindowHandle owner) = 0;
};
