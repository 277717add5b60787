#pragma once

#include <QObject>

// Tells when video input devices arrive or leave, on the thread that made it (the UI
// thread), while it lives.
class DeviceWatch : public QObject {
    Q_OBJECT
  public:
    // What a watch follows.
    enum class Follows {
        // Every camera any device provider offers (PipeWire's own too).
        AllDevices,
        // Cameras with a device node, as udev announces them; no PipeWire daemon is
        // asked.
        DeviceNodes,
    };

    ~DeviceWatch() override = default;

  Q_SIGNALS:
    // A device arrived, left or changed; the device enumerator lists what is there now.
    void Changed();
};
