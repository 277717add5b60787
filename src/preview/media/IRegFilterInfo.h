#pragma once

#include <QString>
#include <memory>

#include "IFilterInfo.h"

class IRegFilterInfo {
  public:
    virtual ~IRegFilterInfo() = default;
    virtual QString Name() const = 0;
    // Creates an instance of this filter, already added to the graph it came from.
    virtual FilterInfoPtr Filter() = 0;
};
using RegFilterInfoPtr = std::shared_ptr<IRegFilterInfo>;
