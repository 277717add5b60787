#pragma once

#include <gst/gst.h>

#include <atomic>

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
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer watch);

    GstDeviceMonitorPtr monitor_;
    bool started_ = false;
    // Set once the providers have reported what is there at the start, which is no change.
    std::atomic<bool> following_{false};
};
