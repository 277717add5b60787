#pragma once

#include <QIcon>

// The program's icon at 48, 24 and 16 pixels: a camera in front of a snapshot frame.
class AppIcon {
  public:
    static QIcon Make();
    static QPixmap Draw(int size);
};
