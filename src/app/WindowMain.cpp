// Quensel's window program, which `quensel` becomes when no command option is given: the
// main window lists the known cameras, runs one of them in a live preview, and takes and
// saves snapshots. The commands without a window work here too, as in `quensel`.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <memory>

#include "AppId.h"
#include "CameraMemory.h"
#include "CaptureMenu.h"
#include "CommandLine.h"
#include "Form1.h"
#include "HeadlessCommand.h"
#include "MessageBoxPresenter.h"
#include "UserFolders.h"
#include "WindowProgram.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"

int main(int argc, char** argv) {
    const QString programFolder = WindowProgram::TakeProgramFolder();
    // The command line is read before the window system is reached, so --help, --version
    // and a usage error work without a display.
    QStringList args;
    for (int i = 0; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::Parse(args);

    if (line.command != CommandLine::Command::Window) return HeadlessCommand::Run(line, argc, argv);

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
            const QString folder = UserFolders::DataFolder();
            MessageBoxPresenter().Show(
                nullptr,
                folder.isEmpty()
                    ? reason
                    : QStringLiteral("The data folder could not be made:\r\n\r\n") +
                          QDir::toNativeSeparators(folder) + QStringLiteral("\r\n\r\n") + reason,
                MessagePresenter::Icon::None);
        }
    }
    GstMediaServices::InitGStreamer();
    auto media = std::make_shared<GstMediaServices>(
        line.testCameras, std::make_shared<WidgetMediaWindows>(), std::make_shared<CameraMemory>());
    Form1 form(media);
    form.Capture()->SetTestMicrophone(line.testMicrophone);
    if (!programFolder.isEmpty()) form.SetProgramFolder(programFolder);
    form.SetUserData(line.userData);
    form.Load();
    form.show();
    return QApplication::exec();
}
