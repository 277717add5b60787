// The program run as a command, with no display: no DISPLAY, no WAYLAND_DISPLAY and no
// QT_QPA_PLATFORM in its environment.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

#include "../imaging/JpegFile.h"
#include "support/SettingsText.h"

namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;

    QStringList ErrLines() const {
        return QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts);
    }
    QStringList OutLines() const {
        return QString::fromLocal8Bit(out).split('\n', Qt::SkipEmptyParts);
    }
};

ProgramRun Quensel(const QStringList& args, const QString& workDir = QDir::currentPath(),
                   const QString& program = QStringLiteral(QUENSEL_BINARY),
                   const QStringList& extraEnv = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    // What the window remembers of each camera is kept in the user's configuration: the
    // program sees an empty one unless a test gives it its own.
    static const QTemporaryDir emptyConfig;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), emptyConfig.path());
    for (const QString& entry : extraEnv)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    ProgramRun run;
    run.finished = process.waitForFinished(60000);
    run.elapsedMs = timer.elapsed();
    if (!run.finished) process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstderr: " + run.err.toStdString();
}

// The real cameras of this machine, so that tests about the default camera can tell
// whether one comes first.
bool MachineHasCameras() {
    const ProgramRun run = Quensel({"--list-cameras"});
    return !run.out.isEmpty();
}

// ---- options ----

struct OptionCase {
    QStringList args;
    int exitCode;
    const char* out;  // stdout holds this
    const char* err;  // stderr holds this
};

// Test names in ctest show the arguments.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.args.join(' ').toStdString();
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ExitAndPrintWithoutADisplay) {
    const OptionCase& c = GetParam();
    QTemporaryDir dir;
    const ProgramRun run = Quensel(c.args, dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
    EXPECT_TRUE(run.out.contains(c.out)) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    if (c.exitCode == 2) {
        // One line saying what is wrong, then the hint; nothing on stdout, no file made.
        ASSERT_EQ(run.ErrLines().size(), 2) << run.err.toStdString();
        EXPECT_TRUE(run.ErrLines()[1].contains("Try 'quensel --help'"));
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    } else {
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(OptionCase{{"--help"}, 0, "--snap FILE", ""},
                      OptionCase{{"-h", "--test-camera"}, 0, "--test-camera[=SPEC]", ""},
                      OptionCase{{"--version"}, 0, "quensel ", ""},
                      OptionCase{{"--frobnicate"}, 2, "", "frobnicate"},
                      OptionCase{{"--test-camera", "stray"}, 2, "", "stray"},
                      OptionCase{{"--snap"}, 2, "", "snap"},
                      OptionCase{{"--snap", "a.jpg", "--quality", "101"}, 2, "", "101"},
                      OptionCase{{"--snap", "a.jpg", "--size", "big"}, 2, "", "big"},
                      OptionCase{{"--snap", "a.jpg", "--skip", "-3"}, 2, "", "-3"},
                      OptionCase{{"--snap", "a.jpg", "--timeout", "-1"}, 2, "", "timeout"},
                      OptionCase{{"--camera", "A"}, 2, "", "--snap"},
                      OptionCase{{"--list-cameras", "--snap", "a.jpg"}, 2, "", "--list-cameras"},
                      OptionCase{{"--test-camera=size=huge", "--snap", "a.jpg"}, 2, "", "size"}));

// ---- --snap ----

// Reads a JPEG written by the program.
JpegFile ReadJpeg(const QString& path) {
    return JpegFile::Read(path);
}

JpegFile DecodeBytes(const QByteArray& bytes, const QTemporaryDir& dir) {
    const QString path = dir.filePath("stdout.jpg");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    file.close();
    return JpegFile::Read(path);
}

// The colour bars of the test camera: yellow (second bar) and red (sixth) at the top;
// under the yellow bar, at the bottom, a white patch. A picture upside down or with red
// and blue swapped fails.
void ExpectColourBars(const QImage& image) {
    ASSERT_FALSE(image.isNull());
    const int w = image.width();
    const int h = image.height();
    const QColor yellow = image.pixelColor(w * 3 / 14, h / 10);
    const QColor red = image.pixelColor(w * 11 / 14, h / 10);
    const QColor bottom = image.pixelColor(w * 3 / 14, h * 19 / 20);
    EXPECT_GT(yellow.red(), 150);
    EXPECT_GT(yellow.green(), 150);
    EXPECT_LT(yellow.blue(), 90);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 90);
    EXPECT_LT(red.blue(), 90);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_GT(bottom.red(), 200);
}

class SnapFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(SnapFormats, WritesAJpegOfTheChosenSizeRightWayUp) {
    QTemporaryDir dir;
    const QString camera = QStringLiteral("--test-camera=format=%1").arg(GetParam());
    const ProgramRun run =
        Quensel({camera, "--snap", "shot.jpg", "--size", "320x240", "--skip", "2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const JpegFile jpeg = ReadJpeg(dir.filePath("shot.jpg"));
    ASSERT_TRUE(jpeg.valid);
    EXPECT_EQ(jpeg.image.size(), QSize(320, 240));
    ExpectColourBars(jpeg.image);
    // Nothing else is left in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Formats, SnapFormats, ::testing::Values("yuy2", "mjpeg", "bgrx"));

TEST(SnapTest, ASizeTheCameraLacksTakesTheNearestAndSaysSo) {
    QTemporaryDir dir;
    const ProgramRun run = Quensel({"--test-camera", "--snap", "shot.jpg", "--size", "1270x700",
                                    "--skip", "0", "--quality", "95"},
                                   dir.path());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(run.err.contains("1280x720")) << run.err.toStdString();
    const JpegFile jpeg = ReadJpeg(dir.filePath("shot.jpg"));
    ASSERT_TRUE(jpeg.valid);
    EXPECT_EQ(jpeg.image.size(), QSize(1280, 720));
}

TEST(SnapTest, StandardOutputGetsTheWholeJpeg) {
    QTemporaryDir dir;
    const ProgramRun run =
        Quensel({"--test-camera=size=160x120", "--snap", "-", "--skip", "0"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    ASSERT_GT(run.out.size(), 4);
    EXPECT_TRUE(run.out.startsWith("\xFF\xD8"));
    EXPECT_TRUE(run.out.endsWith("\xFF\xD9"));
    const JpegFile jpeg = DecodeBytes(run.out, dir);
    ASSERT_TRUE(jpeg.valid);
    EXPECT_EQ(jpeg.image.size(), QSize(160, 120));
    ExpectColourBars(jpeg.image);
}

// The "blink" picture is black on frames 1, 3, 5... and white on frames 2, 4, 6...;
// at 5 fps no other frame comes between the one counted and the one taken.
TEST(SnapTest, SkipKeepsALaterFrame) {
    QTemporaryDir dir;
    const QString camera = QStringLiteral("--test-camera=pattern=blink,fps=5,size=64x48");
    struct Case {
        const char* skip;
        bool white;
    };
    for (const Case c : {Case{"0", false}, Case{"1", true}, Case{"3", true}, Case{"4", false}}) {
        const ProgramRun run =
            Quensel({camera, "--snap", "shot.jpg", "--skip", c.skip}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const JpegFile jpeg = ReadJpeg(dir.filePath("shot.jpg"));
        ASSERT_TRUE(jpeg.valid);
        const int grey = qGray(jpeg.image.pixel(32, 24));
        if (c.white) {
            EXPECT_GT(grey, 200) << "--skip " << c.skip;
        } else {
            EXPECT_LT(grey, 50) << "--skip " << c.skip;
        }
    }
}

// The camera starts as the window would start it: with the format and the test picture
// remembered for it. A size asked for still comes first.
TEST(SnapTest, TheCamerasRememberedFormatAndPictureAreTaken) {
    QTemporaryDir dir;
    QTemporaryDir config;
    const QString folder = config.filePath(QStringLiteral(QUENSEL_APP_ID));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile memory(folder + QStringLiteral("/cameras.json"));
    ASSERT_TRUE(memory.open(QIODevice::WriteOnly));
    memory.write(
        R"({"cameras": {"Test Camera": {"format": "YUY2 320x240 30/1", "pattern": "white"}}})");
    memory.close();
    const QStringList env{QStringLiteral("XDG_CONFIG_HOME=") + config.path()};

    struct Case {
        QStringList size;
        QSize expected;
    };
    for (const Case& c :
         {Case{{}, QSize(320, 240)}, Case{{"--size", "1280x720"}, QSize(1280, 720)}}) {
        const ProgramRun run =
            Quensel(QStringList{"--test-camera", "--snap", "shot.jpg", "--skip", "0"} + c.size,
                    dir.path(), QStringLiteral(QUENSEL_BINARY), env);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const JpegFile jpeg = ReadJpeg(dir.filePath("shot.jpg"));
        ASSERT_TRUE(jpeg.valid);
        EXPECT_EQ(jpeg.image.size(), c.expected);
        EXPECT_GT(qGray(jpeg.image.pixel(c.expected.width() / 14, c.expected.height() / 10)), 240);
    }
}

struct FailureCase {
    QStringList args;
    const char* mentions;  // what the message names
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.args.join(' ').toStdString();
}

class SnapFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SnapFailures, EndWithExit1AMessageAndTheOldFileKept) {
    QTemporaryDir dir;
    {
        QFile old(dir.filePath("shot.jpg"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the picture of yesterday");
    }
    QStringList args = GetParam().args;
    args << "--snap"
         << "shot.jpg";
    const ProgramRun run = Quensel(args, dir.path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    ASSERT_EQ(run.ErrLines().size(), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(GetParam().mentions)) << run.err.toStdString();
    QFile old(dir.filePath("shot.jpg"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "the picture of yesterday");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapFailures,
    ::testing::Values(
        FailureCase{{"--test-camera=fail-after=2", "--skip", "10"}, "stopped delivering"},
        FailureCase{{"--test-camera=fail-after=0,name=Flaky"}, "Flaky"},
        FailureCase{{"--test-camera", "--camera", "No Such Camera"}, "No Such Camera"},
        FailureCase{{"--test-camera=fps=1/60", "--skip", "2", "--timeout", "1"}, "timed out"}));

TEST(SnapTest, ACameraThatNeverDeliversEndsAtTheTimeout) {
    QTemporaryDir dir;
    const ProgramRun run =
        Quensel({"--test-camera=fps=1/60", "--snap", "shot.jpg", "--skip", "1", "--timeout", "1.5"},
                dir.path());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(run.err.contains("timed out")) << run.err.toStdString();
    EXPECT_GE(run.elapsedMs, 1400);
    EXPECT_LT(run.elapsedMs, 15000);
    EXPECT_FALSE(QFile::exists(dir.filePath("shot.jpg")));
}

TEST(SnapTest, AFileThatCannotBeWrittenIsReportedWithTheReason) {
    QTemporaryDir dir;
    const ProgramRun run =
        Quensel({"--test-camera", "--snap", "no/such/dir/shot.jpg", "--skip", "0"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(run.err.contains("no/such/dir/shot.jpg")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("No such file or directory")) << run.err.toStdString();
}

TEST(SnapTest, TheDefaultCameraIsTheRunningOneOfSettingsElseTheFirst) {
    if (MachineHasCameras()) GTEST_SKIP() << "a real camera would come first";
    QTemporaryDir dir;
    const QStringList cameras{"--test-camera=name=A,size=320x240",
                              "--test-camera=name=B,size=160x120"};
    const QStringList snap{"--snap", "shot.jpg", "--skip", "0"};

    ProgramRun run = Quensel(cameras + snap, dir.path());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadJpeg(dir.filePath("shot.jpg")).image.size(), QSize(320, 240));

    ASSERT_TRUE(testsupport::WriteSettingsText("#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n", dir.path()));
    run = Quensel(cameras + snap, dir.path());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadJpeg(dir.filePath("shot.jpg")).image.size(), QSize(160, 120));

    // The running camera of the list is not connected: said, not replaced by another.
    run = Quensel(QStringList{"--test-camera=name=A"} + snap, dir.path());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(run.err.contains("\"B\"")) << run.err.toStdString();
}

TEST(SnapTest, ACameraListThatCannotBeReadEndsWithExit1AndTheReason) {
    // Root reads any file: the program runs as nobody, who may not read this one.
    if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const QStringList asNobody{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               QStringLiteral(QUENSEL_BINARY)};
    if (Quensel(asNobody + QStringList{"--version"}, QDir::tempPath(), "setpriv").exitCode != 0)
        GTEST_SKIP() << "nobody may not run the program where it was built";
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::WriteSettingsText("#FALSE#\r\n0\r\n\"A\"\r\n", dir.path()));
    ASSERT_EQ(chmod(QFile::encodeName(dir.filePath("Settings.txt")).constData(), 0200), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const ProgramRun run =
        Quensel(asNobody + QStringList{"--test-camera=name=B", "--snap", "shot.jpg", "--skip", "0"},
                dir.path(), QStringLiteral("setpriv"));
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(run.err.contains("cannot read the camera list") &&
                run.err.contains("Permission denied"))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("shot.jpg")));
}

// ---- --list-cameras ----

TEST(ListCamerasTest, NamesThenWhatTellsThemApartInTheChoosersOrder) {
    const ProgramRun run =
        Quensel({"--test-camera=name=Desk", "--test-camera=name=Desk,format=mjpeg",
                 "--test-camera=name=\"Door, left\"", "--list-cameras"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const QStringList lines = run.OutLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(
        lines.mid(lines.size() - 3),
        (QStringList{"Desk\ttest camera 1", "Desk\ttest camera 2", "Door, left\ttest camera 3"}));
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(ListCamerasTest, VerboseAddsTheFormatsAsTheFormatPageListsThem) {
    const ProgramRun run = Quensel({"--test-camera=name=Desk",
                                    "--test-camera=name=Door,format=mjpeg,size=320x240,fps=15",
                                    "--list-cameras", "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    QStringList lines = run.OutLines();
    const qsizetype first = lines.indexOf("Desk\ttest camera 1");
    ASSERT_GE(first, 0) << run.out.toStdString();
    EXPECT_EQ(lines.mid(first), (QStringList{
                                    "Desk\ttest camera 1",
                                    "\t1280 × 720, 30 fps — uncompressed (YUYV)",
                                    "\t640 × 480, 30 fps — uncompressed (YUYV)",
                                    "\t320 × 240, 30 fps — uncompressed (YUYV)",
                                    "Door\ttest camera 2",
                                    "\t1280 × 720, 15 fps — MJPEG",
                                    "\t640 × 480, 15 fps — MJPEG",
                                    "\t320 × 240, 15 fps — MJPEG",
                                }));
}

TEST(ListCamerasTest, NoCameraIsSaidOnStandardErrorWithExit0) {
    if (MachineHasCameras()) GTEST_SKIP() << "this machine has a camera";
    const ProgramRun run = Quensel({"--list-cameras", "--verbose"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("no video capture device")) << run.err.toStdString();
}

// ---- what a command loads ----

// The file names of the shared libraries a run of the program loaded, as the dynamic
// loader reports them (dlopened plugins included).
QStringList LoadedLibraries(const QStringList& args, const QString& workDir,
                            const QStringList& extraEnv = {}) {
    const ProgramRun run = Quensel(args, workDir, QStringLiteral(QUENSEL_BINARY),
                                   QStringList{QStringLiteral("LD_DEBUG=libs")} + extraEnv);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    QStringList names;
    for (const QString& line : run.ErrLines()) {
        const qsizetype at = line.indexOf(QLatin1String("calling init: "));
        if (at >= 0) names.push_back(QFileInfo(line.mid(at + 14).trimmed()).fileName());
    }
    EXPECT_FALSE(names.isEmpty()) << "the dynamic loader reported nothing";
    return names;
}

bool AnyMatch(const QStringList& names, const char* prefix) {
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return name.startsWith(QLatin1String(prefix)); });
}

// The machine as it is, and as if PipeWire's GStreamer plugin were not installed (its
// device provider ranked out, as the device monitor then passes over it): what is found
// and loaded must not depend on it.
const QStringList kWithAndWithoutPipeWirePlugin[] = {
    {}, {QStringLiteral("GST_PLUGIN_FEATURE_RANK=pipewiredeviceprovider:NONE")}};

// The commands without a window load no window system: neither Qt Gui nor Qt Widgets
// (nor what they bring, such as X11 and fontconfig).
TEST(LoadedLibrariesTest, CommandsWithoutAWindowLoadNoWindowSystem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& args :
         {QStringList{"--version"}, QStringList{"--help"}, QStringList{"--list-cameras"},
          QStringList{"--test-camera=name=Desk", "--list-cameras", "--verbose"},
          QStringList{"--test-camera=name=Desk", "--snap", dir.filePath("shot.jpg"), "--skip",
                      "0"}}) {
        const QStringList names = LoadedLibraries(args, dir.path());
        EXPECT_TRUE(AnyMatch(names, "libQt6Core")) << names.join(' ').toStdString();
        for (const char* library :
             {"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libfontconfig"})
            EXPECT_FALSE(AnyMatch(names, library))
                << args.join(' ').toStdString() << ": " << library;
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("shot.jpg")));
}

// With no V4L2 device on the machine, a snapshot of a test camera does not start
// GStreamer's V4L2 device provider (its plugin and libraries stay unloaded), whether or
// not PipeWire's plugin, which brings a device provider of its own, is there.
TEST(LoadedLibrariesTest, NoV4l2DeviceNoV4l2ProviderStarted) {
    const QDir devices(QStringLiteral("/sys/class/video4linux"));
    if (devices.exists() &&
        !devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        GTEST_SKIP() << "this machine has a V4L2 device";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& env : kWithAndWithoutPipeWirePlugin) {
        for (const QStringList& args : {QStringList{"--test-camera=name=Desk", "--list-cameras"},
                                        QStringList{"--test-camera=name=Desk", "--snap",
                                                    dir.filePath("shot.jpg"), "--skip", "0"}}) {
            SCOPED_TRACE(env.join(' ').toStdString());
            const QStringList names = LoadedLibraries(args, dir.path(), env);
            EXPECT_TRUE(AnyMatch(names, "libgstvideotestsrc") || args.contains("--list-cameras"))
                << names.join(' ').toStdString();
            EXPECT_FALSE(AnyMatch(names, "libgstvideo4linux2")) << args.join(' ').toStdString();
            EXPECT_FALSE(AnyMatch(names, "libv4l2")) << args.join(' ').toStdString();
        }
    }
}

// What the commands find and print is the same with and without PipeWire's plugin, when
// no PipeWire runs (as on a build machine): the plugin adds no camera and no noise.
TEST(LoadedLibrariesTest, PipeWirePluginWithoutPipeWireChangesNothing) {
    if (MachineHasCameras()) GTEST_SKIP() << "this machine has a camera";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    std::vector<ProgramRun> runs;
    for (const QStringList& env : kWithAndWithoutPipeWirePlugin) {
        runs.push_back(Quensel({"--test-camera=name=Desk", "--list-cameras", "--verbose"},
                               QDir::currentPath(), QStringLiteral(QUENSEL_BINARY),
                               env + QStringList{"XDG_RUNTIME_DIR=" + runtime.path()}));
        EXPECT_EQ(runs.back().exitCode, 0) << Describe(runs.back());
    }
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_TRUE(runs[0].out.startsWith("Desk\t")) << runs[0].out.toStdString();
}

// The window is a program of its own, which this one becomes: it loads Qt Widgets, and
// reports a usage error of the window's options as before, without a display.
TEST(LoadedLibrariesTest, TheWindowIsTheWindowProgram) {
    const ProgramRun run = Quensel({"--test-camera=size=huge"}, QDir::currentPath(),
                                   QStringLiteral(QUENSEL_BINARY), {"LD_DEBUG=libs"});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_TRUE(run.err.contains("libQt6Widgets")) << Describe(run);
}

}  // namespace
