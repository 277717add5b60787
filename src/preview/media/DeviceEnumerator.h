#pragma once

#include <QString>
#include <vector>

// One video input device as the device enumerator lists it; the name comes first.
struct DeviceItem {
    QString Name;
    QString DevicePath;  // where the device lives ("" for a test camera)
    // Who the physical device is (its USB ids with the serial number, else with the
    // port); "" when that cannot be told (a test camera, a device that is not USB).
    QString Identity;
};

class DeviceEnumerator {
  public:
    // The video input device category.
    static constexpr const char* kVideoInputDeviceCategory =
        "{860BB310-5D01-11d0-BD3B-00A0C911CE86}";

    virtual ~DeviceEnumerator() = default;
    // The devices of `category`; any category but the video input one gives an
    // empty collection.
    virtual std::vector<DeviceItem> CreateClassEnumerator(const QString& category) = 0;
};
