// Quensel: a webcam tool. Without a window, it lists the cameras present or takes one
// picture (see CommandLine, `quensel --help`); these commands need Qt Core, GStreamer and
// libjpeg only. The main window, which lists the known cameras, runs one of them in a
// live preview and takes and saves snapshots, is the window program this one becomes
// (see WindowProgram).

#include <QStringList>

#include "CommandLine.h"
#include "HeadlessCommand.h"
#include "WindowProgram.h"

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

    return HeadlessCommand::Run(line, argc, argv);
}
