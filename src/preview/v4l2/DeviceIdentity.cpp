/*
 * Turns a device node into a stable text for the camera behind it: the node's device number leads
 * to its udev record, and four properties of that record make up the text. Each step that fails
 * ends in an empty string, which callers must treat as "unknown" and not as an identity two
 * cameras could share.
 */
#include "DeviceIdentity.h"

#include <libudev.h>
#include <sys/stat.h>

#include <memory>

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
};
struct UdevDeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// udev gives null for a property the device lacks; it becomes an empty string here, which Of
// understands.
QString Property(udev_device* device, const char* key) {
    const char* value = udev_device_get_property_value(device, key);
    return QString::fromUtf8(value ? value : "");
}

}  // namespace

QString DeviceIdentity::Of(const QString& vendorId, const QString& productId, const QString& serial,
                           const QString& busPath) {
    if (vendorId.isEmpty() || productId.isEmpty()) return {};
    // Ids "1A2B" and "3C4D" with serial "77" give "usb:1a2b:3c4d serial:77". Lower case keeps the
    // spelling of the ids from making two identities of one camera; the serial is kept as it is.
    const QString model = QStringLiteral("usb:%1:%2").arg(vendorId.toLower(), productId.toLower());
    if (!serial.isEmpty()) return model + QStringLiteral(" serial:") + serial;
    if (!busPath.isEmpty()) return model + QStringLiteral(" port:") + busPath;
    return {};
}

QString DeviceIdentity::OfNode(const QString& devicePath) {
    if (devicePath.isEmpty()) return {};
    struct stat status {};
    // Only for device nodes does st_rdev hold a device number, and the lookup below asks for a
    // character device.
    if (::stat(devicePath.toLocal8Bit().constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return {};
    // Declared before the device so that it is released after it.
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) return {};
    std::unique_ptr<udev_device, UdevDeviceUnref> device(
        udev_device_new_from_devnum(context.get(), 'c', status.st_rdev));
    if (!device) return {};
    return Of(Property(device.get(), "ID_VENDOR_ID"), Property(device.get(), "ID_MODEL_ID"),
              Property(device.get(), "ID_SERIAL_SHORT"), Property(device.get(), "ID_PATH"));
}
