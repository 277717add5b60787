#include "VideoWindowWidget.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPainter>

namespace {
Q_LOGGING_CATEGORY(lcVideoWindow, "quensel.video", QtWarningMsg)
}

VideoWindowWidget::WakeCounter::WakeCounter() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

VideoWindowWidget::WakeCounter::~WakeCounter() {
    if (fd_ >= 0) ::close(fd_);
}

void VideoWindowWidget::WakeCounter::Add() const {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the window is woken anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void VideoWindowWidget::WakeCounter::Drain() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

VideoWindowWidget::VideoWindowWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (wake_.Descriptor() >= 0) {
        wakeNotifier_ = new QSocketNotifier(wake_.Descriptor(), QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, &VideoWindowWidget::OnWake);
    }
}

VideoWindowWidget::~VideoWindowWidget() {
    // Once this returns the streaming thread no longer calls into this window.
    if (frames_) frames_->SetNotifier({});
}

void VideoWindowWidget::SetFrames(std::shared_ptr<WindowFrames> frames) {
    if (frames_) frames_->SetNotifier({});
    frames_ = std::move(frames);
    if (frames_) {
        if (wakeNotifier_) {
            frames_->SetNotifier([this] { wake_.Add(); });
        } else {
            // Without an event counter each wake-up is a queued call.
            frames_->SetNotifier([this] {
                QMetaObject::invokeMethod(this, &VideoWindowWidget::OnWake, Qt::QueuedConnection);
            });
        }
        AskForSize();
    }
    update();
}

void VideoWindowWidget::SetBorder(bool border) {
    if (border_ == border) return;
    border_ = border;
    AskForSize();
    update();
}

void VideoWindowWidget::OnWake() {
    if (wakeNotifier_) wake_.Drain();
    // Painted now rather than through a posted update request: one pass of the event
    // loop a frame instead of two. Wake-ups come at most once a frame.
    repaint();
}

QRect VideoWindowWidget::PictureArea() const {
    return border_ ? rect().adjusted(1, 1, -1, -1) : rect();
}

void VideoWindowWidget::AskForSize() {
    if (!frames_) return;
    const QRect area = PictureArea();
    frames_->SetSize(isVisible() && !area.isEmpty() ? area.size() : QSize());
}

void VideoWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AskForSize();
}

void VideoWindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    AskForSize();
}

void VideoWindowWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    AskForSize();
}

void VideoWindowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (border_) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect area = PictureArea();
    if (area.isEmpty()) return;
    if (!frames_) {
        painter.fillRect(area, Qt::black);
        return;
    }
    const WindowPicture picture = frames_->Take();
    if (picture.IsNull()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    // Drawn straight from the picture's memory, without a copy.
    const QImage image(picture.bits, picture.width, picture.height, picture.stride,
                       QImage::Format_RGB32);
    if (image.isNull()) {
        painter.fillRect(area, Qt::black);
        return;
    }
    if (image.size() == area.size()) {
        painter.drawImage(area.topLeft(), image);
    } else {
        // Just resized: the picture made at the old size stands in until the next frame.
        painter.drawImage(QRectF(area), image);
    }
    if (++painted_ == 1) qCInfo(lcVideoWindow, "first frame shown");
}
