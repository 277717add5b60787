#include "VideoWindowWidget.h"

#include <QPainter>

VideoWindowWidget::VideoWindowWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWindowWidget::SetFrames(std::shared_ptr<LatestFrame> frames) {
    frames_ = std::move(frames);
    update();
}

void VideoWindowWidget::SetBorder(bool border) {
    if (border_ == border) return;
    border_ = border;
    update();
}

void VideoWindowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect area = rect();
    if (border_) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    if (area.isEmpty()) return;
    GstSamplePtr sample = frames_ ? frames_->Get() : nullptr;
    if (!sample) {
        painter.fillRect(area, Qt::black);
        return;
    }
    if (image_.size() != area.size()) image_ = QImage(area.size(), QImage::Format_RGB32);
    if (!converter_.Convert(sample.get(), area.width(), area.height(), image_.bits(),
                            static_cast<int>(image_.bytesPerLine()))) {
        painter.fillRect(area, Qt::black);
        return;
    }
    painter.drawImage(area.topLeft(), image_);
    ++painted_;
}
