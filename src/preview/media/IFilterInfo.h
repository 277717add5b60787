#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "IPinInfo.h"

class IFilterInfo {
  public:
    virtual ~IFilterInfo() = default;
    virtual QString Name() const = 0;
    // The filter's pins, first to last.
    virtual std::vector<PinInfoPtr> Pins() = 0;
    // For a camera's filter: who its physical device is, as the device enumerator lists
    // it (DeviceItem::Identity); "" for any other filter or a device it cannot tell.
    virtual QString DeviceIdentity() const { return {}; }
};
using FilterInfoPtr = std::shared_ptr<IFilterInfo>;
