#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "preview/media/MediaServices.h"

// The camera that was unplugged while it ran, followed until its device is listed again:
// the same physical device (its identity: USB ids with the serial number, else with the
// port; for a device without one, one without one) under the same name, so that starting
// that name starts that device. The devices are followed only while a camera is awaited.
class UnpluggedCamera : public QObject {
    Q_OBJECT
  public:
    explicit UnpluggedCamera(MediaServicesPtr media, QObject* parent = nullptr);

    // Awaits the device of `name` with `identity`. Whether it is already back is asked
    // once control is back in the event loop, then at every change of the devices, until
    // Forget.
    void Await(const QString& name, const QString& identity);
    // Nothing is awaited any more; the devices are no longer followed.
    void Forget();

  Q_SIGNALS:
    // The awaited device is listed (again). Emitted from the event loop, never inside a
    // signal of the device watch, so that its handler may end the wait (Forget).
    void Returned();

  private:
    void Check();

    MediaServicesPtr media_;
    QString name_;
    QString identity_;
    std::unique_ptr<DeviceWatch> watch_;  // while a camera is awaited
};
