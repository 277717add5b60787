// `quensel --record` on a simulated V4L2 camera that fails while it records: unplugged or
// stalled, in YUYV and MJPG (and MJPG's own stream kept with --copy). The program ends
// with status 1 and one line saying why, and the file is finished first: it decodes to
// its end with the frames the camera delivered and the test microphone's sound along them.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "SimCamera.h"
#include "media/RecordingFile.h"
#include "preview/gst/GstMediaServices.h"

namespace {

struct CliFault {
    const char* name;
    const char* format;
    bool copy;   // --copy
    bool stall;  // stalls after kFrames frames; otherwise unplugged after them
};

void PrintTo(const CliFault& c, std::ostream* os) {
    *os << c.name;
}

class V4l2RecordCliTest : public ::testing::TestWithParam<CliFault> {
  protected:
    static constexpr int kFrames = 45;

    void SetUp() override {
        REQUIRE_SIM_CAMERA();
        GstMediaServices::InitGStreamer();
        ASSERT_TRUE(dir_.isValid());
    }

    SimCamera sim_;
    QTemporaryDir dir_;
};

TEST_P(V4l2RecordCliTest, ExitsWithOneLineAndTheFileHoldsTheFramesDelivered) {
    const CliFault& c = GetParam();
    const QByteArray config = QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=") + c.format +
                              " 320x240@30\n" + (c.stall ? "stall-after=" : "unplug-after=") +
                              QByteArray::number(kFrames) + "\n";
    // The test's process lists the camera (its sysfs entry); the program's own simulator
    // reads the same from the file.
    std::string error;
    ASSERT_TRUE(sim_.Install(config, error)) << error;
    const QString configFile = dir_.filePath(QStringLiteral("sim.conf"));
    {
        QFile file(configFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    const QString path =
        dir_.filePath(c.copy ? QStringLiteral("cut.mkv") : QStringLiteral("cut.mp4"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert(QStringLiteral("V4L2SIM_CONFIG"), configFile);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    // The recorder's account of the frames it took, on its own line.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quensel.recording.info=true"));
    QStringList args{QStringLiteral("--camera"), QStringLiteral("Sim Cam"),
                     QStringLiteral("--test-microphone"), QStringLiteral("--record"), path};
    if (c.copy) args << QStringLiteral("--copy");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir_.path());
    program.start(QStringLiteral(QUENSEL_BINARY), args);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    // Apart from the recorder's account (its category's line, and one about frames the
    // encoder let go), one line says why.
    static const QRegularExpression kAccount(
        QStringLiteral("^(quensel\\.recording: )?Recording: "));
    static const QRegularExpression kTaken(
        QStringLiteral("Recording: (\\d+) frames taken, (\\d+) dropped"));
    QStringList lines;
    QStringList account;
    int taken = -1;
    int dropped = 0;
    for (const QString& line : QString::fromLocal8Bit(program.readAllStandardError())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!kAccount.match(line).hasMatch()) {
            lines += line;
            continue;
        }
        account += line;
        if (const QRegularExpressionMatch match = kTaken.match(line); match.hasMatch()) {
            taken = match.captured(1).toInt();
            dropped = match.captured(2).toInt();
        }
    }
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("quensel: camera \"Sim Cam\" failed: %1")
                              .arg(c.stall ? QStringLiteral("The camera stopped sending pictures.")
                                           : QStringLiteral("The camera was disconnected."))});
    ASSERT_GE(taken, 0) << account.join(QLatin1Char('\n')).toStdString();

    const mediatest::DecodedFile file = mediatest::DecodeFile(path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    // Every frame the recording took up to the failure is in the file, but those the
    // encoder let go when it fell behind. The recording starts once the camera's first
    // picture is there, so the frames that pass before its branch has joined are not
    // taken: one or two, more on a loaded machine. Most of the camera's are.
    EXPECT_EQ(file.videoFrames, taken - dropped);
    EXPECT_LE(taken, kFrames);
    EXPECT_GE(taken, kFrames / 2);
    // The sound ends with the last frame (a stalled camera does not lengthen it).
    const GstClockTime videoEnd = file.lastVideo + GST_SECOND / 30;
    mediatest::ExpectSoundAlongTheVideo(file, videoEnd, GST_SECOND / 30);
}

INSTANTIATE_TEST_SUITE_P(Faults, V4l2RecordCliTest,
                         ::testing::Values(CliFault{"YuyvUnplugged", "YUYV", false, false},
                                           CliFault{"MjpgUnplugged", "MJPG", false, false},
                                           CliFault{"MjpgCopyUnplugged", "MJPG", true, false},
                                           CliFault{"YuyvStalled", "YUYV", false, true},
                                           CliFault{"MjpgStalled", "MJPG", false, true},
                                           CliFault{"MjpgCopyStalled", "MJPG", true, true}),
                         [](const ::testing::TestParamInfo<CliFault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
