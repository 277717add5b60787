#pragma once

#include <QIcon>
#include <QImage>

// The program's icon at 48, 24 and 16 pixels: a camera in front of a snapshot frame.
class AppIcon {
  public:
    static QIcon Make();
    static QPixmap Draw(int size);
    // The same drawing as an image, which needs no window system (the installed icons are
    // made from it).
    static QImage Image(int size);
};
