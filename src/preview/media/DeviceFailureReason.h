#pragma once

#include <gst/gst.h>

#include <QString>

// Why a camera failed, in plain words: what the device itself says (unplugged, busy in
// another program, not to be opened by this user) where GStreamer's own texts say only
// that something went wrong ("Could not read from resource.", "Failed to allocate
// required memory.").
class DeviceFailureReason {
  public:
    static QString Disconnected();
    static QString InUse();
    static QString Stalled();
    static QString NoPermission(const QString& devicePath);

    // The reason for an error GStreamer posted while running the camera at `devicePath`
    // ("" for one without a device node): the device's state where it tells, else the
    // error's own text.
    static QString ForError(const GError* error, const QString& devicePath);
    // What the device node's state tells of a failure, "" when nothing. `askBusy`: also
    // ask whether another program holds the device's buffers (only while this program's
    // own element holds none, as after a start that failed to get them).
    static QString OfDevice(const QString& devicePath, bool askBusy);
    // The device node of the element that posted an error ("" for one without).
    static QString DevicePathOf(GstObject* source);
};
