// Quensel: a webcam tool. The main window lists the known cameras, runs one of them
// in a live preview, and takes and saves snapshots.
//
//   quensel [--test-camera[=OPTIONS]]...
//
// Each --test-camera adds a built-in test camera beside the real ones (see
// GstMediaServices::ParseTestCameraArgs for OPTIONS).

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "Form1.h"
#include "preview/media/GstMediaServices.h"

int main(int argc, char** argv) {
    // The arguments are read before the window system is reached, so a bad one is told
    // even without a display.
    QStringList args;
    for (int i = 1; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<std::vector<TestCameraSpec>> testCameras =
        GstMediaServices::ParseTestCameraArgs(args, error);
    if (!testCameras) {
        std::fprintf(stderr, "quensel: %s\n", qPrintable(error));
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quensel"));
    GstMediaServices::InitGStreamer();
    auto media = std::make_shared<GstMediaServices>(*testCameras);
    Form1 form(media);
    form.Load();
    form.show();
    return QApplication::exec();
}
