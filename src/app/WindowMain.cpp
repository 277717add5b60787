// Quensel's window program, which `quensel` becomes when no command option is given: the
// main window lists the known cameras, runs one of them in a live preview, and takes and
// saves snapshots. The commands without a window work here too, as in `quensel`.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "AppId.h"
#include "CameraList.h"
#include "CommandLine.h"
#include "Form1.h"
#include "HeadlessSnap.h"
#include "MessageBoxPresenter.h"
#include "UserFolders.h"
#include "WindowProgram.h"
#include "preview/media/GstMediaServices.h"
#include "preview/media/GstMediaWindows.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    const QString programFolder = WindowProgram::TakeProgramFolder();
    // The command line is read before the window system is reached, so --help, --version
    // and a usage error work without a display.
    QStringList args;
    for (int i = 0; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::Parse(args);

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quensel"));
    QGuiApplication::setDesktopFileName(AppId());
    // Each camera's chosen format and control values are remembered under the app id.
    QCoreApplication::setOrganizationName(AppId());
    if (line.userData) {
        // Started from the desktop entry: "Settings.txt" lives in the user's data folder.
        // When that cannot be had, the current directory serves, and the user is told.
        QString reason;
        if (!UserFolders::EnterDataFolder(reason)) {
            MessageBoxPresenter().Show(
                nullptr,
                QStringLiteral("The data folder could not be made:\r\n\r\n") +
                    QDir::toNativeSeparators(UserFolders::DataFolder()) +
                    QStringLiteral("\r\n\r\n") + reason,
                MessagePresenter::Icon::None);
        }
    }
    GstMediaServices::InitGStreamer();
    auto media =
        std::make_shared<GstMediaServices>(line.testCameras, std::make_shared<GstMediaWindows>());
    Form1 form(media);
    if (!programFolder.isEmpty()) form.SetProgramFolder(programFolder);
    form.Load();
    form.show();
    return QApplication::exec();
}
