// Writes the program's icon, as the window shows it, as a PNG file of a given size, for
// the icons an install puts into the icon theme.
//
//   quensel_icon_png SIZE FILE

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "AppIcon.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int size = args.size() == 3 ? args[1].toInt(&ok) : 0;
    if (!ok || size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: quensel_icon_png SIZE FILE\n");
        return 2;
    }
    const QString file = args[2];
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !AppIcon::Image(size).save(file, "PNG")) {
        std::fprintf(stderr, "quensel_icon_png: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
