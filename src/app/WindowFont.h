#pragma once

#include <QFont>

// The font of the program's windows: "Tahoma" 9 point, or the closest sans-serif the
// system has when Tahoma is not installed.
class WindowFont {
  public:
    static QFont Tahoma9();
};
