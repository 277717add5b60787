#include "FilgraphManager.h"

#include <QMetaObject>

void FilgraphManager::PostDeviceFailed(HRESULT status, const QString& message,
                                       std::function<bool()> stale) {
    // The queued call holds the graph while its handlers run: a handler may let go of
    // the last reference (the host stops the camera), and the graph goes only after.
    QMetaObject::invokeMethod(
        this,
        [weak = weak_from_this(), status, message, stale = std::move(stale)] {
            const std::shared_ptr<FilgraphManager> self = weak.lock();
            if (!self || (stale && stale())) return;
            Q_EMIT self->DeviceFailed(status, message);
        },
        Qt::QueuedConnection);
}
