// The program on a real PipeWire with WirePlumber, as today's desktops run them: the
// daemon opens the simulated V4L2 camera itself and offers it, and a camera only PipeWire
// offers (a test pattern published as a video source) is there as well. The V4L2 camera
// is still listed once under its card name and streams through V4L2 with its controls;
// PipeWire's own camera is listed, snapped and previewed through PipeWire.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <iostream>
#include <memory>

#include "PipeWireServer.h"
#include "RecordingPresenter.h"
#include "SimCamera.h"
#include "app/Form1.h"
#include "imaging/Picture.h"
#include "preview/DSPreview.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/PipeWireDaemon.h"
#include "preview/widgets/CameraControlsDialog.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/SettingsText.h"
#include "support/Wait.h"

namespace {

constexpr char kSimDevice[] = "/dev/video42";
const QString kSimCard = QStringLiteral("PW Sim Cam");
// Goes unquoted into the stream properties text that AddVirtualCamera builds, where a comma would
// begin another field. The underscores keep it one plain word.
const QString kVirtual = QStringLiteral("Quill_Virtual_Cam");
// The expected values below follow from this text: the card name, the device path, the 640 x 480
// snap and the "STREAMON YUYV 640x480 1/30" request. Change them together.
const QByteArray kSimConfig = "device=/dev/video42\ncard=PW Sim Cam\nformat=YUYV 640x480@30\n";

// Builds the three lines of the settings file, each ended by CR LF. SettingsRunning("PW Sim Cam")
// gives #FALSE#, then 0, then "PW Sim Cam" in double quotes. The same text serves as input for
// Load and as the expected content afterwards.
QByteArray SettingsRunning(const QString& name, int index = 0) {
    return "#FALSE#\r\n" + QByteArray::number(index) + "\r\n\"" + name.toUtf8() + "\"\r\n";
}

struct ProgramRun {
    // Stays -1 when the program ran out of time or crashed, so a comparison with 0 fails in both
    // cases.
    int exitCode = -1;
    QString out, err;
};

ProgramRun Quensel(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(QUENSEL_BINARY), args);
    ProgramRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("(did not end within 30 s) ");
    } else {
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // Appended, not assigned: the note about the time limit stays in front of whatever the program
    // wrote before it was killed.
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The display names PipeWire's own device provider reports now.
QStringList PipeWireProviderDevices() {
    QStringList names;
    GstDeviceProviderPtr provider(
        gst_device_provider_factory_get_by_name("pipewiredeviceprovider"));
    // Without the plugin's factory the list is empty, and the check for the camera's name fails
    // instead of crashing.
    if (!provider) return names;
    GstObjectListPtr devices(gst_device_provider_get_devices(provider.get()));
    for (GList* d = devices.get(); d; d = d->next) {
        GCharPtr name(gst_device_get_display_name(GST_DEVICE(d->data)));
        names.push_back(QString::fromUtf8(name.get()));
    }
    return names;
}

// Counts entries of /proc/self/fd, for comparison before and after. The links of sockets and pipes
// name no existing path, and QDir lists such links only with the System filter.
int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

class PipeWireTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SIM_CAMERA();
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        std::string error;
        ASSERT_TRUE(sim_.Install(kSimConfig, error)) << error;
        // The daemon and the programs started here find the same camera.
        const QString childConfig = dir_.filePath(QStringLiteral("sim.conf"));
        QFile config(childConfig);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(kSimConfig);
        config.close();
        qputenv("V4L2SIM_CONFIG", childConfig.toUtf8());

        server_ = std::make_unique<PipeWireServer>(dir_.path());
        QString why;
        ASSERT_TRUE(server_->Start(why)) << why.toStdString();
        ASSERT_TRUE(server_->AddVirtualCamera(kVirtual, why)) << why.toStdString();
        ASSERT_TRUE(server_->WaitForSources({kSimCard + " (V4L2)", kVirtual}, why))
            << why.toStdString() << "\n"
            << server_->Log().toStdString();
        GstMediaServices::InitGStreamer();
        media_ = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                    std::make_shared<WidgetMediaWindows>());
        messages_ = std::make_shared<RecordingPresenter>();
    }
    void TearDown() override {
        form_.reset();
        server_.reset();
        qunsetenv("V4L2SIM_CONFIG");
        if (!oldDir_.isEmpty()) QDir::setCurrent(oldDir_);
    }
    void Load(const QByteArray& settings) {
        ASSERT_TRUE(testsupport::WriteSettingsText(settings));
        form_ = std::make_unique<Form1>(media_, messages_);
        form_->Load();
        form_->show();
    }
    std::string Messages() const { return messages_->Texts().join(" | ").toStdString(); }

    SimCamera sim_;
    QTemporaryDir dir_;
    QString oldDir_;
    std::unique_ptr<PipeWireServer> server_;
    std::shared_ptr<GstMediaServices> media_;
    std::shared_ptr<RecordingPresenter> messages_;
    std::unique_ptr<Form1> form_;
};

TEST_F(PipeWireTest, TheV4l2CameraIsListedOnceByCardNameAndPipeWiresOwnByItsDescription) {
    // PipeWire does offer the V4L2 camera itself (and so hides GStreamer's V4L2 provider
    // from the device monitor).
    EXPECT_TRUE(PipeWireProviderDevices().contains(kSimCard + " (V4L2)"))
        << PipeWireProviderDevices().join(", ").toStdString();
    const ProgramRun run = Quensel({"--list-cameras"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One line per camera: name, tab, device path. PipeWire's own camera has no path, so its line
    // ends right after the tab. Comparing the whole output also shows that the " (V4L2)" node is
    // not listed a second time.
    EXPECT_EQ(run.out, kSimCard + "\t/dev/video42\n" + kVirtual + "\t\n") << run.err.toStdString();
}

TEST_F(PipeWireTest, BothCamerasAreSnappedOnTheCommandLine) {
    struct Case {
        QString camera;
        QSize size;
    };
    // The two sizes differ, so a picture taken from the wrong camera fails the check.
    for (const Case& c : {Case{kSimCard, {640, 480}}, Case{kVirtual, {320, 240}}}) {
        SCOPED_TRACE(c.camera.toStdString());
        const QString path = dir_.filePath(c.camera + ".jpg");
        const ProgramRun run = Quensel({"--snap", path, "--camera", c.camera, "--skip", "2"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // A missing or unreadable file gives a null image of size 0 x 0, so this also proves that
        // the picture was written.
        EXPECT_EQ(QImage(path).size(), c.size);
    }
}

TEST_F(PipeWireTest, TheWindowStartsTheV4l2CameraFromSettingsAndItsControlsReachTheDevice) {
    // "Settings.txt" as a machine without PipeWire wrote it: the camera by its card name.
    Load(SettingsRunning(kSimCard));
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    EXPECT_EQ(testsupport::ReadSettingsText(), SettingsRunning(kSimCard));
    // Snap gives null until a picture is there; the macro keeps the event loop running while it
    // waits.
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 15000);
    // Streamed by this program through V4L2, not through the daemon.
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")),
              QStringList{QStringLiteral("STREAMON YUYV 640x480 1/30")})
        << sim_.Asked().join(" | ").toStdString();

    bool changed = false;
    // Queued before the menu action is triggered: the modal dialog holds up trigger() below, and
    // this runs inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CameraControlsDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // A failed ASSERT leaves only this lambda. The guard still closes the dialog then, without
        // which trigger() would not return.
        const auto closeDialog = qScopeGuard([dialog] { dialog->reject(); });
        auto* brightness = dialog->findChild<QSlider*>(QStringLiteral("Brightness"));
        ASSERT_TRUE(brightness);
        ASSERT_TRUE(brightness->isEnabled());
        brightness->setValue(12);
        changed = true;
    });
    form_->mnuCamerasConfigFilter->trigger();
    EXPECT_TRUE(changed);
    // The whole list is compared: the slider's move to 12 must reach the device as exactly one
    // request, and opening the dialog must set nothing.
    EXPECT_EQ(sim_.Asked(QStringLiteral("S_CTRL")), QStringList{"S_CTRL 0x00980900 12"});
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
}

TEST_F(PipeWireTest, TheWindowPreviewsPipeWiresOwnCamera) {
    Load(SettingsRunning(kVirtual));
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 15000);
    const PicturePtr picture = form_->dspPreview->Snap();
    ASSERT_TRUE(picture);
    // The size that AddVirtualCamera fixes for the test pattern.
    EXPECT_EQ(QSize(picture->Width(), picture->Height()), QSize(320, 240));
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
}

// The daemon ends as a session's end stops it (its socket goes) or as a crash ends it (its
// socket stays, refusing connections, where PipeWire's device provider would wait for ever
// at its start): either way the camera is reported once as unplugged, and the window, which
// now follows the devices for its return, goes on.
class PipeWireDaemonEndTest : public PipeWireTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PipeWireDaemonEndTest, TheDaemonStoppingWhileItsCameraRunsIsReportedOnceAsAnUnplug) {
    const bool crash = GetParam();
    const int descriptors = OpenDescriptors();
    Load(SettingsRunning(kVirtual));
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 15000);
    ASSERT_TRUE(crash ? server_->KillDaemon() : server_->StopDaemon());
    EXPECT_EQ(QFile::exists(server_->SocketPath()), crash);
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(),
                             int(GstFilgraphManager::kStallTimeout.count()) + 10000);
    QTest::qWait(500);  // a second report would come within this
    ASSERT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nQuill_Virtual_Cam\r\n"))
        << Messages();
    EXPECT_TRUE(messages_->shown[0].text.endsWith("\r\nThe camera was disconnected."))
        << Messages();
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(form_->dspPreview->State(), 0);
    EXPECT_EQ(testsupport::ReadSettingsText(), "#FALSE#\r\n-1\r\n\"Quill_Virtual_Cam\"\r\n");
    // The window still answers.
    bool answered = false;
    QTimer::singleShot(0, form_.get(), [&] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 2000);
    // The window lets go of everything the camera took, the daemon's connection too.
    form_.reset();
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(HowItEnds, PipeWireDaemonEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Crash" : "Stop");
                         });

// With PipeWire and WirePlumber running (the daemon offers the camera too), the V4L2
// camera unplugged while it runs is reported once, and starts again by itself when it is
// back.
TEST_F(PipeWireTest, TheV4l2CameraUnpluggedWhileRunningStartsAgainWhenBack) {
    Load(SettingsRunning(kSimCard));
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kSimDevice) > 5, 15000);
    SimCamera::SetPresent(kSimDevice, false);
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 8000);
    EXPECT_TRUE(messages_->shown[0].text.endsWith("\r\nThe camera was disconnected."))
        << Messages();
    EXPECT_EQ(testsupport::ReadSettingsText(), SettingsRunning(kSimCard, -1));
    SimCamera::SetPresent(kSimDevice, true);
    QTRY_COMPARE_WITH_TIMEOUT(form_->dspPreview->State(), 2, 10000);
    EXPECT_TRUE(form_->mnuCamerasStartChoice[0]->isChecked());
    EXPECT_EQ(testsupport::ReadSettingsText(), SettingsRunning(kSimCard));
    const long before = SimCamera::Frames(kSimDevice);
    QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kSimDevice) > before + 5, 10000);
    EXPECT_EQ(messages_->shown.size(), 1u) << Messages();
}

TEST_F(PipeWireTest, TheDaemonStoppingWhileASnapWaitsEndsItWithTheReason) {
    QProcess snap;
    snap.setProcessChannelMode(QProcess::MergedChannels);
    // More frames than come before the daemon stops.
    snap.start(QStringLiteral(QUENSEL_BINARY), {"--snap", dir_.filePath("never.jpg"), "--camera",
                                                kVirtual, "--skip", "100000", "--timeout", "60"});
    ASSERT_TRUE(snap.waitForStarted());
    QTest::qWait(1500);
    // Guards against a program that ended early for another reason, which would make the checks
    // below say nothing about the daemon.
    ASSERT_EQ(snap.state(), QProcess::Running) << snap.readAll().toStdString();
    ASSERT_TRUE(server_->StopDaemon());
    ASSERT_TRUE(snap.waitForFinished(int(GstFilgraphManager::kStallTimeout.count()) + 15000));
    const QString out = QString::fromUtf8(snap.readAll());
    EXPECT_EQ(snap.exitCode(), 1) << out.toStdString();
    // The reason must be reported once, not again by a later step that fails in turn.
    EXPECT_EQ(out.count(QStringLiteral("failed")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("camera \"Quill_Virtual_Cam\" failed: The camera was disconnected.")))
        << out.toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath("never.jpg")));
}

// A daemon that takes connections and never answers (stopped, or stuck) is waited for a
// bounded time: the listing leaves its own camera out and still has the V4L2 camera, and
// the chooser's device watch starts (following the device nodes) instead of hanging with
// it. Once the daemon answers again, its camera is back.
TEST_F(PipeWireTest, ADaemonThatDoesNotAnswerIsWaitedForABoundedTime) {
    using namespace std::chrono_literals;
    // Each "no" of this process's own checks says why, for a failure's message.
    QLoggingCategory::setFilterRules(QStringLiteral("quensel.pipewire.info=true"));
    auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    EXPECT_TRUE(PipeWireDaemon::Answers(5s));
    ASSERT_TRUE(server_->PauseDaemon());
    auto resume = qScopeGuard([&] { server_->ResumeDaemon(); });
    EXPECT_FALSE(PipeWireDaemon::Answers(300ms));

    QElapsedTimer timer;
    timer.start();
    const ProgramRun run = Quensel({"--list-cameras"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, kSimCard + "\t/dev/video42\n") << run.err.toStdString();
    EXPECT_LT(timer.elapsed(), 15000);

    timer.restart();
    std::unique_ptr<DeviceWatch> watch =
        media_->CreateDeviceWatch(DeviceWatch::Follows::AllDevices);
    EXPECT_TRUE(watch);
    watch.reset();
    EXPECT_LT(timer.elapsed(), 15000);

    resume.dismiss();
    ASSERT_TRUE(server_->ResumeDaemon());
    // Woken, the daemon first works through the connections that queued while it was
    // stopped, and all of them have gone; on a loaded machine that takes a while.
    EXPECT_TRUE(testsupport::WaitUntil([] { return PipeWireDaemon::Answers(1s); }, 15000))
        << server_->Log().toStdString();
    const ProgramRun again = Quensel({"--list-cameras"});
    EXPECT_EQ(again.out, kSimCard + "\t/dev/video42\n" + kVirtual + "\t\n")
        << again.err.toStdString();
}

}  // namespace
