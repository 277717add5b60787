#include "GstDeviceWatch.h"

#include <QMetaObject>

#include "PipeWireDaemon.h"

GstDeviceWatch::GstDeviceWatch() : monitor_(gst_device_monitor_new()) {
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    gst_device_monitor_set_show_all_devices(monitor_.get(), TRUE);
    GstBusPtr bus(gst_device_monitor_get_bus(monitor_.get()));
    gst_bus_set_sync_handler(bus.get(), &GstDeviceWatch::OnBusMessage, this, nullptr);
    // Without a provider to start there is nothing to follow. PipeWire's provider waits
    // for ever at its start while the daemon's socket refuses connections (0.3.65): then
    // nothing is followed rather than the window hanging.
    started_ = !PipeWireDaemon::Refuses() && gst_device_monitor_start(monitor_.get());
    following_ = true;
}

GstDeviceWatch::~GstDeviceWatch() {
    // Once stopped, no provider posts any more; a change already handed over is dropped
    // with this object.
    if (started_) gst_device_monitor_stop(monitor_.get());
    GstBusPtr bus(gst_device_monitor_get_bus(monitor_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

GstBusSyncReply GstDeviceWatch::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* watch = static_cast<GstDeviceWatch*>(data);
    if (!watch->following_) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED:
            QMetaObject::invokeMethod(
                watch, [watch] { Q_EMIT watch->Changed(); }, Qt::QueuedConnection);
            break;
        default:
            break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}
