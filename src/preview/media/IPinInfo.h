#pragma once

#include <QString>
#include <memory>

class IPinInfo {
  public:
    virtual ~IPinInfo() = default;
    virtual QString Name() const = 0;
    // Connects this pin to `other`; the media type is negotiated and fixed now.
    virtual void Connect(IPinInfo& other) = 0;
    // Breaks this pin's connection, so the same pair can be connected again.
    virtual void Disconnect() = 0;
};
using PinInfoPtr = std::shared_ptr<IPinInfo>;
