// Time for the main window to load a camera list of many names, against the same list
// of a tenth of the size in the same process: a list that loads in time proportional to
// its length shows a per-name ratio near 1.
//
// Usage: settings_bench [names]   (default 10000; the reference has a tenth of them)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/CameraSettings.h"
#include "app/Form1.h"
#include "app/SettingsFile.h"
#include "preview/gst/GstMediaServices.h"

namespace {

// Seconds for a window to come up with a file of `count` names (best of three).
double LoadSeconds(const MediaServicesPtr& media, int count) {
    CameraSettings settings;
    for (int i = 0; i < count; ++i)
        settings.Names.push_back(QStringLiteral("USB Video Device #%1").arg(i));
    QString error;
    if (!SettingsFile::Write(settings, error)) {
        std::fprintf(stderr, "cannot write the file: %s\n", qPrintable(error));
        std::exit(1);
    }
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        {
            Form1 form(media);
            form.Load();
            QApplication::processEvents();
        }
        best = std::min(best, static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QApplication app(argc, argv);
    GstMediaServices::InitGStreamer();
    auto media = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{});
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) return 1;

    const int referenceCount = std::max(1, count / 10);
    const double reference = LoadSeconds(media, referenceCount);
    const double measured = LoadSeconds(media, count);
    std::printf("load %d names: %.3f s; %d names: %.3f s\n", referenceCount, reference, count,
                measured);
    std::printf("time per name, %d against %d names: %.2fx\n", count, referenceCount,
                (measured / count) / (reference / referenceCount));
    return 0;
}
