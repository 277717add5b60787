#include "UnpluggedCamera.h"

#include <QMetaObject>

#include "common/RaisedError.h"

UnpluggedCamera::UnpluggedCamera(MediaServicesPtr media, QObject* parent)
    : QObject(parent), media_(std::move(media)) {}

void UnpluggedCamera::Await(const QString& name, const QString& identity) {
    Forget();
    // Followed from before the first look at the list, so that no arrival falls between.
    // Only a camera with a device node is told unplugged (one PipeWire alone offers goes
    // with its daemon, which a watch would not see come back), and udev tells of its
    // return. PipeWire's own device provider is left out: stopped while its daemon talks,
    // it may free its objects twice (0.3.65), and the watch is stopped as soon as the
    // camera is back.
    watch_ = media_->CreateDeviceWatch(DeviceWatch::Follows::DeviceNodes);
    if (!watch_) return;
    name_ = name;
    identity_ = identity;
    connect(watch_.get(), &DeviceWatch::Changed, this, &UnpluggedCamera::Check);
    // The device may be back already (the failure took long to be noticed); the host
    // hears of it once its handler of the failure has returned.
    QMetaObject::invokeMethod(this, &UnpluggedCamera::Check, Qt::QueuedConnection);
}

void UnpluggedCamera::Forget() {
    watch_.reset();
    name_.clear();
    identity_.clear();
}

void UnpluggedCamera::Check() {
    if (!watch_) return;
    std::vector<DeviceItem> devices;
    try {
        devices = media_->CreateDeviceEnumerator()->CreateClassEnumerator(
            QString::fromLatin1(DeviceEnumerator::kVideoInputDeviceCategory));
    } catch (const RaisedError&) {
        return;  // nothing can be told now; the next change asks again
    }
    for (const DeviceItem& device : devices) {
        if (device.Name == name_ && device.Identity == identity_) {
            QMetaObject::invokeMethod(this, &UnpluggedCamera::Returned, Qt::QueuedConnection);
            return;
        }
    }
}
