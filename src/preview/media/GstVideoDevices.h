#pragma once

#include <gst/gst.h>

#include <QString>
#include <memory>
#include <vector>

// A video capture device as GStreamer's device monitor reports it.
struct VideoDevice {
    QString name;      // the display name, exactly as reported
    QString path;      // the device node ("/dev/video0"), when known
    QString identity;  // the physical device's (see DeviceIdentity), "" when it has none
    std::shared_ptr<GstDevice> device;
};

// The video capture devices present now ("Video/Source" in the device monitor).
class GstVideoDevices {
  public:
    static std::vector<VideoDevice> List();
};
