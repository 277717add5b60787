#include "PictureBox.h"

#include <QPainter>
#include <QResizeEvent>

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    Fit();
}

QColor PictureBox::BackColor() const {
    return palette().color(QPalette::Button);
}

void PictureBox::Draw(const std::function<void(QPainter&, const QRectF&)>& draw) {
    Fit();
    {
        // The painter works in the window's pixels and draws at the image's device pixels.
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(painter, QRectF(QPointF(0, 0), image_.deviceIndependentSize()));
    }
    update();
}

void PictureBox::Clear() {
    Fit();
    image_.fill(BackColor());
    update();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    Fit();
    QPainter painter(this);
    painter.drawImage(contentsRect().topLeft(), image_);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Fit();
}

const QImage& PictureBox::Image() const {
    Fit();
    return image_;
}

void PictureBox::Fit() const {
    // The image has the drawing area's size in the screen's device pixels, so that what is
    // drawn into it is as sharp as the screen shows, at any device pixel ratio.
    const qreal ratio = devicePixelRatioF();
    const QSize size = (QSizeF(contentsRect().size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (size == image_.size() && ratio == image_.devicePixelRatio()) return;
    QImage resized(size, QImage::Format_RGB32);
    resized.setDevicePixelRatio(ratio);
    resized.fill(BackColor());
    {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(resized);
}
