#include "WindowFont.h"

#include <QStringList>

QFont WindowFont::Tahoma9() {
    QFont font(QStringLiteral("Tahoma"), 9);
    // Fonts of the same build and width, in the order they come closest.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Verdana"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}
