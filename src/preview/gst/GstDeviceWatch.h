#pragma once

#include <gst/gst.h>

#include "GstHandles.h"
#include "preview/media/DeviceWatch.h"

// Follows the video capture devices with GStreamer's device monitor: every provider's
// arrivals and departures, those of a provider another one hides included (PipeWire's
// hides the V4L2 provider's devices while it offers them itself). The monitor's bus
// messages come on the providers' threads and are handed to the UI thread queued.
class GstDeviceWatch : public DeviceWatch {
    Q_OBJECT
  public:
    GstDeviceWatch();
    ~GstDeviceWatch() override;
    GstDeviceWatch(const GstDeviceWatch&) = delete;
    GstDeviceWatch& operator=(const GstDeviceWatch&) = delete;

  private:
    struct Relay;
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer relay);

    GstDeviceMonitorPtr monitor_;
    Relay* relay_ = nullptr;  // owned by the monitor's bus
    bool started_ = false;
};
