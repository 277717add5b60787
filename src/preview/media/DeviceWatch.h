#pragma once

#include <QObject>

// Tells when video input devices arrive or leave, on the thread that made it (the UI
// thread), while it lives.
class DeviceWatch : public QObject {
    Q_OBJECT
  public:
    ~DeviceWatch() override = default;

  Q_SIGNALS:
    // A device arrived, left or changed; the device enumerator lists what is there now.
    void Changed();
};
