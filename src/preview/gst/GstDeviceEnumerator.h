#pragma once

#include <vector>

#include "preview/media/DeviceEnumerator.h"
#include "preview/media/TestCameraSpec.h"

// Lists the video capture devices GStreamer's device monitor reports, then the enabled
// test cameras, under the names the registered-filter collection gives them.
class GstDeviceEnumerator : public DeviceEnumerator {
  public:
    explicit GstDeviceEnumerator(std::vector<TestCameraSpec> testCameras);
    std::vector<DeviceItem> CreateClassEnumerator(const QString& category) override;

  private:
    std::vector<TestCameraSpec> testCameras_;
};
