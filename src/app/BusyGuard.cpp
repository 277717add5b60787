/*
 * Ties a window's wait cursor to an object's lifetime; the window must outlive it.
 */
#include "BusyGuard.h"

#include <QWidget>

BusyGuard::BusyGuard(QWidget* window, std::function<void()> restore)
    : window_(window), restore_(std::move(restore)) {
    window_->setCursor(Qt::WaitCursor);
}

BusyGuard::~BusyGuard() {
    if (restore_) restore_();
    window_->unsetCursor();
}
