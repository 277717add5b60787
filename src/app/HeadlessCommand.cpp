/*
 * Turns a parsed command line into one action and gives back its exit code. Help, version and
 * usage errors only print text and need no Qt application. The camera commands first make a
 * QCoreApplication, then the media services, and hand over to the class that does the work, whose
 * result becomes the exit code.
 */
#include "HeadlessCommand.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "AppId.h"
#include "CameraList.h"
#include "CameraMemory.h"
#include "HeadlessRecord.h"
#include "HeadlessSnap.h"
#include "UserFolders.h"
#include "preview/gst/GstMediaServices.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushed at once, so the text is out before anything else is written or the process ends.
    std::fflush(stream);
}

}  // namespace

int HeadlessCommand::Run(const CommandLine& line, int& argc, char** argv) {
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
            // QCoreApplication keeps a reference to argc, which is why Run takes it by reference.
            // Being declared before the media services, the application is also destroyed after
            // them.
            QCoreApplication app(argc, argv);
            auto media = std::make_shared<GstMediaServices>(line.testCameras);
            return CameraList(media).Print(line.verbose, stdout, stderr);
        }
        case CommandLine::Command::Snap: {
            QCoreApplication app(argc, argv);
            // The camera starts as the window would start it: with the format, control
            // values and test picture remembered for it.
            QCoreApplication::setOrganizationName(AppId());
            // With --user-data, the camera list is the one of the window the desktop
            // entry starts.
            QString settings = QStringLiteral("Settings.txt");
            // Without --user-data the name stays relative, so the file is looked for in the
            // current directory. An empty folder has to stop the run here, or the path would
            // become "/Settings.txt".
            if (line.userData) {
                const QString folder = UserFolders::DataFolder();
                if (folder.isEmpty()) {
                    Print(stderr, QStringLiteral("quensel: --user-data: neither XDG_DATA_HOME "
                                                 "nor HOME is set, so there is no user data "
                                                 "folder\n"));
                    return CommandLine::kExitFailure;
                }
                settings = folder + QStringLiteral("/Settings.txt");
            }
            auto media = std::make_shared<GstMediaServices>(line.testCameras, nullptr,
                                                            std::make_shared<CameraMemory>());
            return HeadlessSnap(media, line.snap, settings).Run();
        }
        case CommandLine::Command::Record: {
            QCoreApplication app(argc, argv);
            QCoreApplication::setOrganizationName(AppId());
            auto media = std::make_shared<GstMediaServices>(line.testCameras, nullptr,
                                                            std::make_shared<CameraMemory>());
            // The whole line is passed on, because a recording uses the camera options of --snap
            // as well as its own request and the test microphone setting.
            return HeadlessRecord(media, line).Run();
        }
        // A window request is not handled here; it leaves the switch and gets the usage exit code.
        case CommandLine::Command::Window:
            break;
    }
    return CommandLine::kExitUsage;
}
