#include "PictureBox.h"

#include <QPainter>
#include <QResizeEvent>

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    image_ = QImage(contentsRect().size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(BackColor());
}

QColor PictureBox::BackColor() const {
    return palette().color(QPalette::Button);
}

void PictureBox::Draw(const std::function<void(QPainter&, const QRectF&)>& draw) {
    Fit();
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(painter, QRectF(QPointF(0, 0), QSizeF(image_.size())));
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
    const QSize size = contentsRect().size().expandedTo(QSize(1, 1));
    if (size == image_.size()) return;
    QImage resized(size, QImage::Format_RGB32);
    resized.fill(BackColor());
    {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(resized);
}
