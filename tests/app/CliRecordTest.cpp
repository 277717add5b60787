// `quensel --record` run as a command with no display, on the test camera and the test
// microphone; every file is decoded by GStreamer from start to end.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <span>
#include <vector>

#include "../media/RecordingFile.h"
#include "preview/gst/GstMediaServices.h"
#include "support/ChildProcess.h"
#include "support/Wait.h"

using mediatest::DecodedFile;
using mediatest::DecodeFile;
using testsupport::WaitUntil;

namespace {

// The fixed rate lets the tests turn time into frame counts: 1.5 s at 30 fps is 45 frames.
const QString kCamera = QStringLiteral("--test-camera=name=Rec,size=320x240,fps=30");

// Gives the child this process's environment without the variables that lead to a display, and
// with a configuration directory that holds nothing, so settings kept by whoever runs the tests
// cannot change the result.
QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    // Static, so that the directory outlives the call: a plain local would be deleted on return,
    // before the child starts. All runs share it.
    static const QTemporaryDir emptyConfig;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), emptyConfig.path());
    return env;
}

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

// Runs the program to its end and keeps its exit code and stderr. The arguments go over as a list,
// with no shell between, so paths need no quoting. Relative file names among them resolve against
// dir.
ProgramRun Quensel(const QStringList& args, const QString& dir) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(QUENSEL_BINARY), args);
    ProgramRun run;
    if (!process.waitForFinished(60000)) process.kill();
    // After a crash exitCode() means nothing, so -1 stands in for it, a value that matches neither
    // 0, 1 nor 2 as the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// GStreamer is set up once per suite because DecodeFile uses it in the test process itself. Each
// test gets a fresh dir_, removed with the fixture, so file names may repeat between tests and a
// directory listing shows what that test alone left.
class CliRecordTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { GstMediaServices::InitGStreamer(); }
    QTemporaryDir dir_;
};

// One way of recording. The name becomes the end of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct RecordCase {
    const char* name;
    QStringList extra;
    const char* file;
    bool sound;
};

class CliRecordCases : public CliRecordTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CliRecordCases, RecordsForTheDurationAndTheFileDecodesWhole) {
    const RecordCase& c = GetParam();
    const QString path = dir_.filePath(QLatin1String(c.file));
    QStringList args{kCamera, QStringLiteral("--test-microphone"), QStringLiteral("--record"),
                     path,    QStringLiteral("--duration"),        QStringLiteral("1.5")};
    // The extras come last and add to the common arguments: the copy case still has the camera
    // Rec, adds a second one called Jpeg and picks it with --camera.
    args += c.extra;
    const ProgramRun run = Quensel(args, dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const DecodedFile file = DecodeFile(path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    // 1.5 s × 30 fps = 45 frames; two either way allow for where the start and the stop fall.
    EXPECT_NEAR(file.videoFrames, 45, 2);
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    // Compares two booleans, so a silent case fails if any sound is found, just as a sound case
    // fails without it.
    EXPECT_EQ(file.soundBuffers > 0, c.sound);
    // Nothing but the file is left.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QLatin1String(c.file)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRecordCases,
    ::testing::Values(RecordCase{"h264_sound", {}, "a.mp4", true},
                      RecordCase{"h264_silent", {QStringLiteral("--no-sound")}, "a.mp4", false},
                      RecordCase{"copy_mjpeg",
                                 {QStringLiteral("--copy"),
                                  QStringLiteral("--test-camera=name=Jpeg,format=mjpeg,size="
                                                 "320x240"),
                                  QStringLiteral("--camera"), QStringLiteral("Jpeg")},
                                 "a.mkv",
                                 true}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// Stopped by SIGINT or SIGTERM, the recording finishes its file and the program exits 0.
TEST_F(CliRecordTest, StopSignalFinishesTheFile) {
    // Each signal gets a file of its own, since both rounds share dir_ and the program refuses a
    // path that exists. No --duration is given, so the signal is what ends the recording.
    for (int signal : {SIGINT, SIGTERM}) {
        const QString path = dir_.filePath(QStringLiteral("sig%1.mp4").arg(signal));
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(QUENSEL_BINARY),
                      {kCamera, QStringLiteral("--no-sound"), QStringLiteral("--record"), path});
        ASSERT_TRUE(process.waitForStarted());
        // A second of video written (the first fragment ends after about one).
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(path).size() > 20000; }, 20000));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(20000));
        // A process that dies of the signal's default action is reported as CrashExit; NormalExit
        // shows that the program handled the signal and returned by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const DecodedFile file = DecodeFile(path);
        EXPECT_TRUE(file.decoded) << file.error.toStdString();
        EXPECT_GT(file.videoFrames, 25);
    }
}

// Killed outright at any moment, the file plays up to at most its last two seconds, and
// nothing else is left beside it. Twenty recordings, four at a time, each killed at a
// moment of its own between 1.5 and 3 s after its file appeared.
TEST_F(CliRecordTest, KilledAtRandomMomentsTheFilePlays) {
    // kRuns must stay a multiple of kAtOnce: the waves are cut with subspan, which must not reach
    // past the end. 20 by 4 gives five waves.
    constexpr int kRuns = 20;
    constexpr int kAtOnce = 4;
    // QProcess can be neither copied nor moved, hence the pointer. An unstarted sinceFile is
    // invalid, which serves as the mark that the file has not been seen yet.
    struct Run {
        QString path;
        int ms = 0;  // the moment of the kill, after the file appeared
        std::unique_ptr<QProcess> process;
        QElapsedTimer sinceFile;
        bool killed = false;
    };
    std::vector<Run> runs(kRuns);
    for (int first = 0; first < kRuns; first += kAtOnce) {
        // A view, not a copy: paths and kill times set through it stay in runs for the checks
        // after the last wave. With first = 8 it covers runs 8 to 11.
        const auto wave = std::span(runs).subspan(size_t(first), size_t(kAtOnce));
        for (size_t i = 0; i < wave.size(); ++i) {
            Run& run = wave[i];
            run.path = dir_.filePath(
                QStringLiteral("kill%1.mp4").arg(first + int(i), 2, 10, QLatin1Char('0')));
            // bounded(1500) yields 0 to 1499, so the kill falls 1500 to 2999 ms after the file is
            // seen.
            run.ms = 1500 + QRandomGenerator::global()->bounded(1500);
            run.process = std::make_unique<QProcess>();
            run.process->setProcessEnvironment(Environment());
            run.process->start(QStringLiteral(QUENSEL_BINARY),
                               {kCamera, QStringLiteral("--test-microphone"),
                                QStringLiteral("--record"), run.path});
            ASSERT_TRUE(run.process->waitForStarted());
        }
        // One poll serves the whole wave: it starts a run's clock when its file is first seen and
        // kills the run once its time is up. The 20 s limit covers all four together.
        const bool allKilled = WaitUntil(
            [&] {
                bool all = true;
                for (Run& run : wave) {
                    if (!run.sinceFile.isValid() && QFileInfo::exists(run.path))
                        run.sinceFile.start();
                    if (!run.killed && run.sinceFile.isValid() &&
                        run.sinceFile.elapsed() >= run.ms) {
                        ::kill(static_cast<pid_t>(run.process->processId()), SIGKILL);
                        run.killed = true;
                    }
                    // No early exit from the loop: every run has to be looked at in each poll, or
                    // a clock would start late and a kill would be delayed.
                    all = all && run.killed;
                }
                return all;
            },
            20000);
        // Ends every child of the wave before allKilled is asserted, so a failure does not leave
        // the others recording.
        for (Run& run : wave) {
            if (!run.killed) run.process->kill();
            // Its end may have been seen already, while waiting.
            if (run.process->state() != QProcess::NotRunning) {
                // waitForFinished returns false for a process that is no longer running, which
                // would look like a failure without the state check.
                EXPECT_TRUE(run.process->waitForFinished(10000));
            }
        }
        ASSERT_TRUE(allKilled) << "a recording's file did not appear";
    }
    QStringList expected;
    for (const Run& run : runs) {
        const DecodedFile file = DecodeFile(run.path);
        // All but the last two seconds (the file appeared as the first frame came).
        EXPECT_GE(file.videoFrames, (run.ms - 2000) * 30 / 1000)
            << "killed after " << run.ms << " ms";
        // The bound above asks for 27 frames after 2900 ms (900 × 30 / 1000), but is zero or
        // negative up to 2000 ms; this check still demands a picture from the early kills.
        EXPECT_GT(file.videoFrames, 0)
            << "killed after " << run.ms << " ms; " << file.error.toStdString();
        EXPECT_GT(file.soundBuffers, 0) << "killed after " << run.ms << " ms";
        expected << QFileInfo(run.path).fileName();
    }
    // The numbers are padded to two digits, so sorting by name gives the order of the runs;
    // unpadded, kill10 would come before kill2. Hidden files are listed too, so a leftover
    // temporary file fails the test.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// Tells two kinds of failure apart: exit 1 when a valid command cannot do its work, exit 2 with a
// hint at --help when the options themselves are wrong.
TEST_F(CliRecordTest, ExistingFileIsLeftAndUsageErrorsSaySo) {
    const QString path = dir_.filePath(QStringLiteral("taken.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mine");
    // Closing flushes the four bytes to disk before the program runs, and lets the same QFile be
    // opened again for reading.
    file.close();
    ProgramRun run = Quensel({kCamera, QStringLiteral("--record"), path}, dir_.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("File exists"))) << run.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));

    for (const QStringList& args :
         {QStringList{kCamera, QStringLiteral("--duration"), QStringLiteral("3")},
          QStringList{kCamera, QStringLiteral("--record"), QStringLiteral("x.mp4"),
                      QStringLiteral("--duration"), QStringLiteral("0")},
          QStringList{kCamera, QStringLiteral("--record"), QStringLiteral("x.mp4"),
                      QStringLiteral("--quality"), QStringLiteral("50")},
          QStringList{kCamera, QStringLiteral("--record"), QStringLiteral("x.mp4"),
                      QStringLiteral("--test-microphone=freq=5")},
          QStringList{kCamera, QStringLiteral("--snap"), QStringLiteral("x.jpg"),
                      QStringLiteral("--record"), QStringLiteral("x.mp4")}}) {
        run = Quensel(args, dir_.path());
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("Try 'quensel --help'")));
    }
    // The usage cases name x.mp4 relative to the working directory, which is dir_, so this is
    // where a wrongly started recording would show.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("x.mp4"))));
}

// A full file system: the recording stops with the system's reason and the file's path,
// and what was written plays.
TEST_F(CliRecordTest, FullFileSystemStopsWithTheReasonAndWhatWasWrittenPlays) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    // small is where the tiny file system is mounted; kept and err lie outside it, so the copy and
    // the messages still have room when it is full.
    const std::string small = dir_.filePath(QStringLiteral("small")).toStdString();
    const std::string kept = dir_.filePath(QStringLiteral("kept.mp4")).toStdString();
    const std::string err = dir_.filePath(QStringLiteral("err.txt")).toStdString();
    QDir().mkpath(QString::fromStdString(small));
    // The lambda reports by its return value: empty for success, otherwise the step that failed,
    // which the assertion below prints.
    const std::string result = child_process::Run([&]() -> std::string {
        std::string failure = child_process::MountSmallTmpfs(small, 600 * 1024);
        if (!failure.empty()) return failure;
        // Snow is noise and compresses badly, so 600 KiB fill up soon. If they did not, --duration
        // would end the recording normally and the check for exit status 1 would fail.
        const std::string command =
            "XDG_CONFIG_HOME=/nonexistent '" + std::string(QUENSEL_BINARY) +
            "' --test-camera=name=Rec,size=320x240,pattern=snow --no-sound --record '" + small +
            "/full.mp4' --duration 30 2>'" + err + "'";
        // system() returns a wait status, not the exit code, so it has to be unpacked; on Linux,
        // exit 1 arrives as 256.
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
            return "exit status " + std::to_string(status);
        if (!child_process::WriteFile(kept, child_process::ReadFile(small + "/full.mp4")))
            return "cannot keep the file";
        return {};
    });
    ASSERT_EQ(result, "");
    const QString message = QString::fromLocal8Bit(child_process::ReadFile(err));
    EXPECT_TRUE(message.contains(QStringLiteral("No space left on device")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(small + "/full.mp4")))
        << message.toStdString();
    const DecodedFile file = DecodeFile(QString::fromStdString(kept));
    EXPECT_GT(file.videoFrames, 10) << file.error.toStdString();
}

}  // namespace
