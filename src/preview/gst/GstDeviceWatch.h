#pragma once

#include <gst/gst.h>

#include "GstHandles.h"
#include "preview/media/DeviceWatch.h"

// Follows the video capture devices. Every device: with GStreamer's device monitor, every
// provider's arrivals and departures, those of a provider another one hides included
// (PipeWire's hides the V4L2 provider's devices while it offers them itself), or device
// nodes only where a PipeWire daemon is there but does not answer. Device nodes only:
// with GStreamer's V4L2 provider alone, which hears of them from udev. The
// providers' messages come on their own threads and are handed to the UI thread queued.
class GstDeviceWatch : public DeviceWatch {
    Q_OBJECT
  public:
    explicit GstDeviceWatch(Follows follows);
    ~GstDeviceWatch() override;
    GstDeviceWatch(const GstDeviceWatch&) = delete;
    GstDeviceWatch& operator=(const GstDeviceWatch&) = delete;

  private:
    struct Relay;
    // Hands a device message over to the UI thread, on the thread that posted it.
    static void HandOver(Relay& relay, GstMessage* message);
    static GstBusSyncReply OnMonitorMessage(GstBus* bus, GstMessage* message, gpointer relay);
    static void OnProviderMessage(GstBus* bus, GstMessage* message, gpointer relay);

    Relay* relay_ = nullptr;  // owned by the bus it hears
    // Every device: the monitor, once started.
    GstDeviceMonitorPtr monitor_;
    bool started_ = false;
    // Device nodes: the V4L2 provider, once started, and the handler on its bus.
    GstDeviceProviderPtr provider_;
    GstBusPtr providerBus_;
    gulong handler_ = 0;
};
