#pragma once

#include <QString>

// Why a camera failed, in plain words: what the device itself says (unplugged, busy in
// another program, not to be opened by this user) where GStreamer's own texts say only
// that something went wrong ("Could not read from resource.", "Failed to allocate
// required memory."). Asked of the device node itself, with V4L2's calls; a GStreamer
// error is read in StreamErrorReason.
class DeviceFailureReason {
  public:
    static QString Disconnected();
    static QString InUse();
    static QString Stalled();
    static QString NoPermission(const QString& devicePath);

    // What the device node's state tells of a failure, "" when nothing. `askBusy`: also
    // ask whether another program holds the device's buffers (only while this program's
    // own element holds none, as after a start that failed to get them).
    static QString OfDevice(const QString& devicePath, bool askBusy);
};
