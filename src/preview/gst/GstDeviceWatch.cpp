#include "GstDeviceWatch.h"

#include <QMetaObject>
#include <memory>
#include <mutex>

#include "PipeWireDaemon.h"

// How a bus handler, on a provider's thread, reaches the watch. A provider another watch
// (or anyone else) keeps started goes on posting after this watch stopped following, so a
// handler may still run while the watch goes: the watch lets go of the relay under its
// lock, and a handler either hands its change over before or finds no watch. The bus (or
// the handler's closure) owns the relay, so the relay outlives every handler call.
struct GstDeviceWatch::Relay {
    std::mutex mutex;
    GstDeviceWatch* watch = nullptr;
    // Set once the providers have reported what is there at the start, which is no change.
    bool following = false;
};

GstDeviceWatch::GstDeviceWatch(Follows follows) {
    auto relay = std::make_unique<Relay>();
    relay->watch = this;
    relay_ = relay.get();
    // PipeWire's provider, which the monitor starts, waits for ever at its start on a
    // daemon that takes connections and never answers, or (0.3.65) on a socket left
    // behind that refuses them: then the device nodes are followed, which still brings
    // every V4L2 camera, rather than the window hanging.
    const bool monitor =
        follows == Follows::AllDevices &&
        (PipeWireDaemon::Missing() || PipeWireDaemon::Answers(PipeWireDaemon::kAnswerBound));
    if (!monitor) {
        provider_.reset(gst_device_provider_factory_get_by_name("v4l2deviceprovider"));
        if (provider_) {
            providerBus_.reset(gst_device_provider_get_bus(provider_.get()));
            gst_bus_enable_sync_message_emission(providerBus_.get());
            handler_ = g_signal_connect_data(
                providerBus_.get(), "sync-message", G_CALLBACK(&GstDeviceWatch::OnProviderMessage),
                relay.release(),
                [](gpointer data, GClosure*) {
                    std::unique_ptr<Relay> owned(static_cast<Relay*>(data));
                },
                GConnectFlags(0));
            started_ = gst_device_provider_start(provider_.get());
        } else {
            relay_ = nullptr;  // nothing to hear: the relay goes now
        }
    } else {
        monitor_.reset(gst_device_monitor_new());
        gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
        gst_device_monitor_set_show_all_devices(monitor_.get(), TRUE);
        GstBusPtr bus(gst_device_monitor_get_bus(monitor_.get()));
        gst_bus_set_sync_handler(
            bus.get(), &GstDeviceWatch::OnMonitorMessage, relay.release(),
            [](gpointer data) { std::unique_ptr<Relay> owned(static_cast<Relay*>(data)); });
        // Without a provider to start there is nothing to follow.
        started_ = gst_device_monitor_start(monitor_.get());
    }
    if (!relay_) return;
    std::lock_guard lock(relay_->mutex);
    relay_->following = true;
}

GstDeviceWatch::~GstDeviceWatch() {
    if (relay_) {
        std::lock_guard lock(relay_->mutex);
        relay_->watch = nullptr;
    }
    // A change already handed over is dropped with this object.
    if (monitor_ && started_) gst_device_monitor_stop(monitor_.get());
    if (provider_) {
        if (started_) gst_device_provider_stop(provider_.get());
        g_signal_handler_disconnect(providerBus_.get(), handler_);
        gst_bus_disable_sync_message_emission(providerBus_.get());
    }
}

void GstDeviceWatch::HandOver(Relay& relay, GstMessage* message) {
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
}

GstBusSyncReply GstDeviceWatch::OnMonitorMessage(GstBus*, GstMessage* message, gpointer relay) {
    HandOver(*static_cast<Relay*>(relay), message);
    // Nobody reads the monitor's bus: every message ends here.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void GstDeviceWatch::OnProviderMessage(GstBus*, GstMessage* message, gpointer relay) {
    // The provider's bus is shared by all who follow it (device monitors too): the
    // message is only looked at.
    HandOver(*static_cast<Relay*>(relay), message);
}
