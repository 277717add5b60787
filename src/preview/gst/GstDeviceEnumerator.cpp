/*
 * Asks for the real cameras on each call, while the test cameras stay those given at construction;
 * a category other than video input gives an empty list, not an error.
 */
#include "GstDeviceEnumerator.h"

#include "GstVideoDevices.h"

GstDeviceEnumerator::GstDeviceEnumerator(std::vector<TestCameraSpec> testCameras)
    : testCameras_(std::move(testCameras)) {}

std::vector<DeviceItem> GstDeviceEnumerator::CreateClassEnumerator(const QString& category) {
    std::vector<DeviceItem> items;
    // A category is a GUID: its hexadecimal digits are compared without regard to case.
    if (category.compare(QLatin1String(kVideoInputDeviceCategory), Qt::CaseInsensitive) != 0)
        return items;
    for (const VideoDevice& device : GstVideoDevices::List())
        items.push_back(DeviceItem{device.name, device.path, device.identity});
    // A test camera has no device node or identity, so both stay empty.
    for (const TestCameraSpec& camera : testCameras_)
        items.push_back(DeviceItem{camera.name, {}, {}});
    return items;
}
