#pragma once

// Waiting in tests: always for a condition, always with a bound.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <functional>

namespace testsupport {

// Processes events until `condition` holds; false when `timeoutMs` passed first.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs what is queued now, deletions of objects let go with deleteLater included.
inline void ProcessPendingEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace testsupport
