/*
 * Posts the signal bound to this object, so destroying the watch drops it.
 */
#include "ScriptedDeviceWatch.h"

#include <QMetaObject>

void ScriptedDeviceWatch::Announce() {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT Changed(); }, Qt::QueuedConnection);
}
