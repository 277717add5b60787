#include "GstVideoDevices.h"

#include <glob.h>

#include <QDir>
#include <cstring>

#include "DeviceIdentity.h"
#include "GstHandles.h"

namespace {

constexpr const char* kVideoSource = "Video/Source";

QString DevicePath(GstDevice* device) {
    GstStructurePtr properties(gst_device_get_properties(device));
    if (!properties) return {};
    for (const char* key : {"device.path", "api.v4l2.path", "object.path"}) {
        if (const gchar* value = gst_structure_get_string(properties.get(), key))
            return QString::fromUtf8(value);
    }
    return {};
}

// Whether the system has any V4L2 device: an entry in the kernel's video4linux class
// (where udev, and GStreamer's V4L2 provider through it, finds them) or a device node.
bool AnyV4l2Device() {
    const QDir sysClass(QStringLiteral("/sys/class/video4linux"));
    if (sysClass.exists() &&
        !sysClass.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    glob_t nodes{};
    const bool any = ::glob("/dev/video*", 0, nullptr, &nodes) == 0 && nodes.gl_pathc > 0;
    ::globfree(&nodes);
    return any;
}

// Whether the device monitor can be left unstarted: the only providers of video sources
// the registry knows are GStreamer's V4L2 provider, and the system has no V4L2 device.
// Starting that provider loads its plugin and libraries and scans the devices, a good
// part of a short run's time, to find nothing.
bool SurelyNone() {
    GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
    bool onlyV4l2 = true;
    for (GList* item = factories; item; item = item->next) {
        auto* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
        if (!gst_device_provider_factory_has_classes(factory, kVideoSource)) continue;
        if (std::strcmp(GST_OBJECT_NAME(factory), "v4l2deviceprovider") != 0) onlyV4l2 = false;
    }
    gst_plugin_feature_list_free(factories);
    return onlyV4l2 && !AnyV4l2Device();
}

}  // namespace

std::vector<VideoDevice> GstVideoDevices::List() {
    std::vector<VideoDevice> result;
    if (SurelyNone()) return result;
    GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), kVideoSource, nullptr);
    GstObjectListPtr devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList* item = devices.get(); item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        GCharPtr name(gst_device_get_display_name(device));
        gst_object_ref(device);
        const QString path = DevicePath(device);
        result.push_back(VideoDevice{QString::fromUtf8(name.get()), path,
                                     DeviceIdentity::OfNode(path),
                                     std::shared_ptr<GstDevice>(device, gsthandle::ObjectUnref{})});
    }
    return result;
}
