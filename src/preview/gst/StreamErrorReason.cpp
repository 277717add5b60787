#include "StreamErrorReason.h"

#include "GstHandles.h"
#include "preview/v4l2/DeviceFailureReason.h"

QString StreamErrorReason::ForError(const GError* error, const QString& devicePath) {
    // Failures to set up the device or to get its buffers (GStreamer may say it is out of
    // memory) come before this program's element holds buffers; a read error comes while
    // it holds them, when asking would find its own.
    const bool atStart =
        error && error->domain == GST_RESOURCE_ERROR && error->code != GST_RESOURCE_ERROR_READ;
    const QString fromDevice = DeviceFailureReason::OfDevice(devicePath, atStart);
    if (!fromDevice.isEmpty()) return fromDevice;
    if (error && error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_BUSY) return DeviceFailureReason::InUse();
        if (error->code == GST_RESOURCE_ERROR_NOT_FOUND && !devicePath.isEmpty())
            return DeviceFailureReason::Disconnected();
    }
    return QString::fromUtf8(error && error->message ? error->message : "Unknown stream error");
}

QString StreamErrorReason::DevicePathOf(GstObject* source) {
    if (!source || !GST_IS_ELEMENT(source)) return {};
    GObjectClass* type = G_OBJECT_GET_CLASS(source);
    GParamSpec* spec = g_object_class_find_property(type, "device");
    if (!spec || spec->value_type != G_TYPE_STRING) return {};
    gchar* device = nullptr;
    g_object_get(source, "device", &device, nullptr);
    GCharPtr owned(device);
    const QString path = QString::fromUtf8(device ? device : "");
    return path.startsWith(QLatin1String("/dev/")) ? path : QString();
}
