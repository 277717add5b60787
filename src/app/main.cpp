// Quensel: a webcam tool. Without a window, it lists the cameras present or takes one
// picture (see CommandLine, `quensel --help`); these commands need Qt Core, GStreamer and
// libjpeg only. The main window, which lists the known cameras, runs one of them in a
// live preview and takes and saves snapshots, is the window program this one becomes
// (see WindowProgram).

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "CameraList.h"
#include "CommandLine.h"
#include "HeadlessSnap.h"
#include "WindowProgram.h"
#include "preview/media/GstMediaServices.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
    // The window is known before GStreamer starts: the window program starts it itself,
    // and reports a bad --test-camera SPEC as this one would.
    CommandLine line = CommandLine::ParseCommand(args);
    if (line.command == CommandLine::Command::Window) return WindowProgram::Start(argv);
    // A usage error is told as Parse tells it: a bad SPEC comes first.
    if (line.command == CommandLine::Command::UsageError)
        line = CommandLine::Parse(args);
    else
        line.ReadTestCameras();

    switch (line.command) {
        case CommandLine::Command::Help:
            Print(stdout, CommandLine::HelpText());
            return CommandLine::kExitOk;
        case CommandLine::Command::Version:
            Print(stdout, CommandLine::VersionText());
            return CommandLine::kExitOk;
        case CommandLine::Command::UsageError:
            Print(stderr, line.UsageErrorText());
            return CommandLine::kExitUsage;
        case CommandLine::Command::ListCameras: {
            QCoreApplication app(argc, argv);
            auto media = std::make_shared<GstMediaServices>(line.testCameras);
            return CameraList(media).Print(line.verbose, stdout, stderr);
        }
        case CommandLine::Command::Snap: {
            QCoreApplication app(argc, argv);
            auto media = std::make_shared<GstMediaServices>(line.testCameras);
            return HeadlessSnap(media, line.snap).Run();
        }
        case CommandLine::Command::Window:
            break;
    }
    return WindowProgram::Start(argv);
}
