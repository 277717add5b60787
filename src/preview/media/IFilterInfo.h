/*
 * Lets callers read a filter's name and reach its pins to connect them, with shared ownership.
 */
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
};
using FilterInfoPtr = std::shared_ptr<IFilterInfo>;
