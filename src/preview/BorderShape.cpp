/*
 * Outlines a widget in an OLE colour, stored as given and resolved against the palette at each
 * paint.
 */
#include "BorderShape.h"

#include <QPainter>

#include "common/RaisedError.h"

BorderShape::BorderShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BorderShape::SetBorderColor(uint32_t color) {
    if (!OleColor::IsValid(color)) {
        throw RaisedError(380, QStringLiteral("BorderShape"),
                          QStringLiteral("Invalid property value"));
    }
    borderColor_ = color;
    update();
}

void BorderShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(OleColor::Resolve(borderColor_, palette()).value_or(Qt::black), 0));
    painter.setBrush(Qt::NoBrush);
    // The outline reaches one pixel past the given size: a 100 by 50 widget needs 99 by 49.
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}
