#pragma once

#include <QString>

// What tells one physical camera from every other, as udev knows it: the USB vendor and
// product with the device's serial number, so the camera is recognised on any port; a
// camera without a serial number is told by its vendor and product with the port it is
// plugged into. "" for a device udev knows nothing of (a camera that is not USB, a
// virtual one).
class DeviceIdentity {
  public:
    // The identity of the device behind a V4L2 device node ("/dev/video0").
    static QString OfNode(const QString& devicePath);
    // The identity made of udev's properties (any of them may be empty).
    static QString Of(const QString& vendorId, const QString& productId, const QString& serial,
                      const QString& busPath);
};
