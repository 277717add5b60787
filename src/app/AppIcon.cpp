/*
 * Paints the icon with vector shapes on a grid of 48 by 48 units, scaled to the size asked for.
 * Image does the painting, Draw turns its result into a pixmap, and Make gathers three sizes into
 * one icon.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>

QPixmap AppIcon::Draw(int size) {
    return QPixmap::fromImage(Image(size));
}

QImage AppIcon::Image(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in 48ths of the icon: at size 24 each unit is half a pixel.
    p.scale(size / 48.0, size / 48.0);

    // The snapshot: a white photo with a blue sky and green hill, slightly turned.
    p.save();
    // Moving the origin to the photo's centre first makes the rotation turn it about that point.
    p.translate(30, 14);
    p.rotate(12);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-14, -11, 28, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 160, 230));
    p.drawRect(QRectF(-11, -8, 22, 16));
    p.setBrush(QColor(70, 170, 70));
    QPainterPath hill;
    hill.moveTo(-11, 8);
    hill.quadTo(-2, -4, 11, 8);
    p.drawPath(hill);
    p.restore();

    // The camera body with its lens.
    p.setPen(QPen(QColor(20, 20, 20), 1.5));
    p.setBrush(QColor(55, 65, 80));
    p.drawRoundedRect(QRectF(3, 20, 34, 24), 4, 4);
    p.drawRect(QRectF(9, 16, 10, 5));
    p.setBrush(QColor(200, 210, 220));
    p.drawEllipse(QPointF(20, 32), 9, 9);
    p.setBrush(QColor(30, 60, 120));
    p.drawEllipse(QPointF(20, 32), 5.5, 5.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 60, 50));
    p.drawEllipse(QPointF(32, 25), 2, 2);
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

QIcon AppIcon::Make() {
    QIcon icon;
    for (int size : {48, 24, 16}) icon.addPixmap(Draw(size));
    return icon;
}
