/*
 * Paints a picture through Qt, wrapping the bitmap's own memory where the format allows and
 * otherwise converting it row by row into an RGB32 copy.
 */
#include "PictureDrawing.h"

#include <QPainter>

QImage PictureDrawing::ToImage(const Picture& picture) {
    const DibSection& bitmap = picture.Bitmap();
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int32_t y = 0; y < picture.Height(); ++y)
        bitmap.ConvertRowToRgb32(y, reinterpret_cast<uint32_t*>(image.scanLine(y)));
    return image;
}

void PictureDrawing::Render(const Picture& picture, QPainter& painter, const QRectF& target) {
    // The two formats a camera frame comes in are drawn straight from the bitmap's
    // memory; the rows of a bottom-up bitmap are then drawn mirrored back upright.
    const DibSection& bitmap = picture.Bitmap();
    // The view borrows the pixels without owning them, so it must not outlive `picture`; it stays
    // null for other formats, which selects the copy below.
    QImage view;
    if (bitmap.IsBgrx32())
        view = QImage(bitmap.Bits(), picture.Width(), picture.Height(), bitmap.Stride(),
                      QImage::Format_RGB32);
    else if (bitmap.IsBgr24())
        view = QImage(bitmap.Bits(), picture.Width(), picture.Height(), bitmap.Stride(),
                      QImage::Format_BGR888);

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (view.isNull()) {
        painter.drawImage(target, ToImage(picture));
    } else if (bitmap.TopDown()) {
        painter.drawImage(target, view);
    } else {
        // With a target top of 10 and height 100, the origin moves to y = 110 and y then grows
        // upwards, so the first row in memory lands at the bottom.
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRectF(0.0, 0.0, target.width(), target.height()), view);
    }
    painter.restore();
}
