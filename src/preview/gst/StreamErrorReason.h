#pragma once

#include <gst/gst.h>

#include <QString>

// Why a camera failed, from what GStreamer posted: the device's own state where it
// tells (DeviceFailureReason), else the error's text.
class StreamErrorReason {
  public:
    // The reason for an error GStreamer posted while running the camera at `devicePath`
    // ("" for one without a device node): the device's state where it tells, else the
    // error's own text.
    static QString ForError(const GError* error, const QString& devicePath);
    // The device node of the element that posted an error ("" for one without).
    static QString DevicePathOf(GstObject* source);
};
