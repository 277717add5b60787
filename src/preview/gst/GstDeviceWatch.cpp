#include "GstDeviceWatch.h"

#include <QMetaObject>
#include <memory>
#include <mutex>

#include "PipeWireDaemon.h"

// How the bus handler, on a provider's thread, reaches the watch. A provider another
// watch (or anyone else) started goes on posting after this watch stopped the monitor, so
// a handler may still run while the watch goes: the watch lets go of the relay under its
// lock, and a handler either hands its change over before or finds no watch. The bus owns
// the relay (its handler's destroy notify), so the relay outlives every handler call.
struct GstDeviceWatch::Relay {
    std::mutex mutex;
    GstDeviceWatch* watch = nullptr;
    // Set once the providers have reported what is there at the start, which is no change.
    bool following = false;
};

GstDeviceWatch::GstDeviceWatch() : monitor_(gst_device_monitor_new()) {
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    gst_device_monitor_set_show_all_devices(monitor_.get(), TRUE);
    auto relay = std::make_unique<Relay>();
    relay->watch = this;
    relay_ = relay.get();
    GstBusPtr bus(gst_device_monitor_get_bus(monitor_.get()));
    gst_bus_set_sync_handler(
        bus.get(), &GstDeviceWatch::OnBusMessage, relay.release(),
        [](gpointer data) { std::unique_ptr<Relay> owned(static_cast<Relay*>(data)); });
    // Without a provider to start there is nothing to follow. PipeWire's provider waits
    // for ever at its start while the daemon's socket refuses connections (0.3.65): then
    // nothing is followed rather than the window hanging.
    started_ = !PipeWireDaemon::Refuses() && gst_device_monitor_start(monitor_.get());
    std::lock_guard lock(relay_->mutex);
    relay_->following = true;
}

GstDeviceWatch::~GstDeviceWatch() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->watch = nullptr;
    }
    // A change already handed over is dropped with this object.
    if (started_) gst_device_monitor_stop(monitor_.get());
}

GstBusSyncReply GstDeviceWatch::OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& relay = *static_cast<Relay*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED: {
            std::lock_guard lock(relay.mutex);
            if (GstDeviceWatch* watch = relay.watch; watch && relay.following) {
                QMetaObject::invokeMethod(
                    watch, [watch] { Q_EMIT watch->Changed(); }, Qt::QueuedConnection);
            }
            break;
        }
        default:
            break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}
