#pragma once

#include <QImage>
#include <QRectF>

#include "Picture.h"

class QPainter;

// A picture on screen: drawn by a painter, or copied into an image.
class PictureDrawing {
  public:
    // A top-down RGB32 copy of the picture's pixels.
    static QImage ToImage(const Picture& picture);

    // Draws the whole picture stretched (or shrunk) into `target`, as a plain copy
    // without smoothing.
    static void Render(const Picture& picture, QPainter& painter, const QRectF& target);
};
