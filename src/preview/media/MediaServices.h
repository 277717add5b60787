#pragma once

#include <memory>

#include "DeviceEnumerator.h"
#include "DeviceWatch.h"
#include "FilgraphManager.h"
#include "FilterPropertyPages.h"
#include "PinPropertyPages.h"

// Creates the media graph objects. The program has one, made at start; the tests give
// the preview control a scripted one.
class MediaServices {
  public:
    virtual ~MediaServices() = default;
    virtual FilgraphManagerPtr CreateFilgraphManager() = 0;
    virtual std::unique_ptr<DeviceEnumerator> CreateDeviceEnumerator() = 0;
    // Follows devices arriving and leaving while it lives; null where nothing can tell.
    virtual std::unique_ptr<DeviceWatch> CreateDeviceWatch(DeviceWatch::Follows /*follows*/) {
        return nullptr;
    }
    virtual std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() = 0;
    virtual std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() = 0;
};
using MediaServicesPtr = std::shared_ptr<MediaServices>;
