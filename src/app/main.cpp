// Quensel: a webcam tool. The main window lists the known cameras, runs one of them
// in a live preview, and takes and saves snapshots.
//
//   quensel [--test-camera[=SPEC]]...
//
// Each --test-camera adds a built-in test camera beside the real ones (see
// GstMediaServices::ParseTestCameraArgs for SPEC).

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "Form1.h"
#include "preview/media/GstMediaServices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quensel"));

    QString error;
    const std::optional<std::vector<TestCameraSpec>> testCameras =
        GstMediaServices::ParseTestCameraArgs(QApplication::arguments().mid(1), error);
    if (!testCameras) {
        std::fprintf(stderr, "quensel: %s\n", qPrintable(error));
        return 2;
    }

    GstMediaServices::InitGStreamer();
    auto media = std::make_shared<GstMediaServices>(*testCameras);
    Form1 form(media);
    form.Load();
    form.show();
    return QApplication::exec();
}
