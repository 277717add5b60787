#pragma once

#include <gst/gst.h>

#include <QString>
#include <memory>
#include <vector>

// A video capture device as the program lists it.
struct VideoDevice {
    // What reports the device: GStreamer's V4L2 provider, PipeWire's, or another one.
    enum class Source { V4l2, PipeWire, Other };

    QString name;          // the name it is listed under, unique in its list
    QString reportedName;  // the display name exactly as its provider reports it
    Source source = Source::Other;
    QString path;  // the device node ("/dev/video0") of a V4L2 device, when known
    // For a PipeWire node that streams from a V4L2 device: that device's node.
    QString v4l2Path;
    // Where a V4L2 device sits on its bus ("usb-0000:00:14.0-1", V4L2's bus_info): the
    // order V4L2 devices are listed in, so that of two identical cameras the same one is
    // "Name (2)" at every start.
    QString busInfo;
    // Who the physical device is (see DeviceIdentity: USB ids with the serial number, else
    // with the port), "" when it cannot be told. What is remembered of a camera, and
    // whether a camera plugged in is the one that was unplugged, follow it.
    QString identity;
    std::shared_ptr<GstDevice> device;
};

// The video capture devices present now ("Video/Source" devices of GStreamer's device
// providers).
class GstVideoDevices {
  public:
    static std::vector<VideoDevice> List();

    // Makes the list the program shows from what the providers report: a V4L2 camera that
    // PipeWire offers as well is listed once, as the V4L2 device; V4L2 devices come first
    // in bus order, then PipeWire's own, then the rest as reported; a name already taken
    // gets " (2)", " (3)" ... in that order.
    static std::vector<VideoDevice> Arrange(std::vector<VideoDevice> found);
};
