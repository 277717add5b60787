#pragma once

#include <QString>

// The program's reverse-DNS id, set by the build: the name of its desktop entry, its
// AppStream id, its icon's name, its data folder and the home of its remembered settings.
inline QString AppId() {
    return QStringLiteral(QUENSEL_APP_ID);
}
