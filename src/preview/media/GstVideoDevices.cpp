#include "GstVideoDevices.h"

#include "GstHandles.h"

namespace {

QString DevicePath(GstDevice* device) {
    GstStructurePtr properties(gst_device_get_properties(device));
    if (!properties) return {};
    for (const char* key : {"device.path", "api.v4l2.path", "object.path"}) {
        if (const gchar* value = gst_structure_get_string(properties.get(), key))
            return QString::fromUtf8(value);
    }
    return {};
}

}  // namespace

std::vector<VideoDevice> GstVideoDevices::List() {
    std::vector<VideoDevice> result;
    GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GstObjectListPtr devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList* item = devices.get(); item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        GCharPtr name(gst_device_get_display_name(device));
        gst_object_ref(device);
        result.push_back(VideoDevice{QString::fromUtf8(name.get()), DevicePath(device),
                                     std::shared_ptr<GstDevice>(device, gsthandle::ObjectUnref{})});
    }
    return result;
}
