#pragma once

#include "preview/media/DeviceWatch.h"

// A device watch the test tells of changes (through ScriptedMediaServices).
class ScriptedDeviceWatch : public DeviceWatch {
    Q_OBJECT
  public:
    // Changed is emitted once control is back in the event loop, as the real watch hands
    // its news to the UI thread.
    void Announce();
};
