#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "SnapOptions.h"
#include "preview/media/TestCameraSpec.h"
#include "preview/media/TestMicrophoneSpec.h"

// The program's command line, read with QCommandLineParser before anything reaches the
// window system, so that --help, --version and a usage error work without a display.
//
//   quensel [--user-data] [--test-camera[=SPEC]]...       the window
//   quensel --list-cameras [--verbose]                     the cameras present
//   quensel --snap FILE [--camera NAME] [--size WxH] ...   one picture, no window
//   quensel --record FILE [--duration SECONDS] ...         a video, no window
class CommandLine {
  public:
    enum class Command {
        Window,       // no command option: the main window starts
        Help,         // print HelpText(), exit 0
        Version,      // print VersionText(), exit 0
        ListCameras,  // print the capture devices
        Snap,         // take one picture without a window
        Record,       // record a video without a window
        UsageError,   // print ErrorMessage and the hint, exit 2
    };

    // Exit codes of the program.
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;

    // Reads `arguments`, the program's name first.
    static CommandLine Parse(const QStringList& arguments);
    // The same without reading the --test-camera SPECs, which needs GStreamer: the
    // command is known before GStreamer starts. Gives what Parse gives, except that
    // `testCameras` is empty until ReadTestCameras, and that a bad SPEC is not seen (where
    // Parse gives a usage error for it, this gives the command or another usage error).
    static CommandLine ParseCommand(const QStringList& arguments);
    // Reads the SPECs of a line from ParseCommand into `testCameras`; a bad one makes the
    // line a usage error.
    void ReadTestCameras();

    // The manual-page style text of --help, and the line of --version.
    static QString HelpText();
    static QString VersionText();
    // The two lines a usage error prints.
    QString UsageErrorText() const;

  private:
    static CommandLine Read(const QStringList& arguments, bool readTestCameras);

  public:
    Command command = Command::Window;
    QString errorMessage;                     // UsageError: what is wrong, one line
    std::vector<TestCameraSpec> testCameras;  // every --test-camera, in order
    bool verbose = false;                     // --list-cameras with the formats
    bool userData = false;                    // --user-data: Settings.txt in the data folder
    SnapOptions snap;  // Snap: what to take and where to put it; Record: the camera and size
    // Record: the file, how long (none: until SIGINT or SIGTERM), with sound, copy mode.
    struct RecordRequest {
        QString file;
        std::optional<double> seconds;
        bool sound = true;
        bool copy = false;
    } record;
    // --test-microphone: sound from the built-in test microphone instead of the real one.
    std::optional<TestMicrophoneSpec> testMicrophone;

  private:
    QStringList testCameraArgs_;  // every --test-camera argument, until it is read
};
