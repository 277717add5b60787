// The main window and a camera unplugged while it runs: followed until the same device is
// listed again, then started by itself, unless another camera was started or tried, or
// the list removed, in between.
#include <QAction>
#include <functional>

#include "Form1Fixture.h"
#include "preview/v4l2/DeviceFailureReason.h"
#include "support/Wait.h"

namespace {

using Icon = MessagePresenter::Icon;

const DeviceItem kA{QStringLiteral("A"), QStringLiteral("/dev/video0"),
                    QStringLiteral("usb:046d:0825 serial:AAA")};
const DeviceItem kB{QStringLiteral("B"), QStringLiteral("/dev/video1"), QString()};
const QByteArray kARuns = "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n";
const QByteArray kBRuns = "#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n";
const QByteArray kNoneRuns = "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n";

class Form1Replug : public Form1Fixture {
  protected:
    // Cameras A (a USB camera with a serial number) and B (one udev tells nothing of) are
    // listed; `running` runs.
    void OpenRunning(const DeviceItem& running) {
        script_->AddRegisteredFilter(kA.Name, {QStringLiteral("Capture")});
        script_->AddRegisteredFilter(kB.Name, {QStringLiteral("Capture")});
        script_->SetDevices({kA, kB});
        WriteSettings(running.Name == kA.Name ? kARuns : kBRuns);
        Open();
        ASSERT_TRUE(PreviewRuns());
    }
    // The running camera's device goes: it is listed no more, and its graph fails with
    // `reason`; the window has handled the failure when this returns.
    void Unplug(const DeviceItem& device, const QString& reason) {
        std::vector<DeviceItem> rest;
        for (const DeviceItem& d : script_->Devices())
            if (d.Name != device.Name) rest.push_back(d);
        services_->ChangeDevices(rest);
        services_->LastGraph()->FailDevice(hr::E_FAIL, reason);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages_->shown.empty(); }, 5000));
        testsupport::ProcessPendingEvents();
    }
    // `device` is listed (again), beside what is listed now; the window has looked.
    void PlugIn(const DeviceItem& device) {
        std::vector<DeviceItem> now = script_->Devices();
        now.push_back(device);
        services_->ChangeDevices(now);
        testsupport::ProcessPendingEvents();
        testsupport::ProcessPendingEvents();
    }
    int Starts(const QString& name) const { return script_->Count("Filter " + name); }
};

TEST_F(Form1Replug, UnpluggedCameraBackStartsAgainAsIfChosenAndIsRecorded) {
    struct Case {
        const char* what;
        DeviceItem camera;
    };
    for (const Case& c : {Case{"told by its serial number", kA}, Case{"told by its name", kB}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        OpenRunning(c.camera);
        const int index = c.camera.Name == kA.Name ? 0 : 1;
        const QByteArray runs = index == 0 ? kARuns : kBRuns;
        Unplug(c.camera, DeviceFailureReason::Disconnected());
        EXPECT_FALSE(PreviewRuns());
        EXPECT_EQ(Settings(), kNoneRuns);
        EXPECT_EQ(services_->Watches(), 1) << "the devices are followed while it is away";
        const int startsBefore = Starts(c.camera.Name);

        PlugIn(c.camera);
        EXPECT_TRUE(PreviewRuns());
        EXPECT_EQ(Starts(c.camera.Name), startsBefore + 1);
        EXPECT_EQ(form_->CurrentCameraIndex(), index);
        EXPECT_TRUE(form_->mnuCamerasStartChoice[size_t(index)]->isChecked());
        EXPECT_TRUE(form_->mnuCamerasStop->isEnabled());
        EXPECT_TRUE(form_->cmdSnap->isEnabled());
        EXPECT_EQ(Settings(), runs);
        EXPECT_EQ(services_->Watches(), 0) << "nothing is followed once it runs";
        ASSERT_EQ(messages_->shown.size(), 1u) << messages_->Texts().join(" | ").toStdString();
        EXPECT_TRUE(messages_->shown[0].text.endsWith("\r\nThe camera was disconnected."));
        TearDown();
    }
}

// What happens between the unplug and the camera's return, and whether it then starts
// by itself: the camera runs again only when nothing else was started or tried, the list
// is kept, and the device that comes back is the one that went.
TEST_F(Form1Replug, OnlyTheSameDeviceWithNothingStartedInBetweenStartsAgain) {
    const DeviceItem otherSerial{kA.Name, QStringLiteral("/dev/video2"),
                                 QStringLiteral("usb:046d:0825 serial:BBB")};
    struct Case {
        const char* what;
        std::function<void()> between;
        DeviceItem back;
        bool startsAgain;
        QByteArray settings;  // empty: no file
    };
    const Case cases[] = {
        {"nothing", [] {}, kA, true, kARuns},
        {"another camera started", [this] { Choose(1); }, kA, false, kBRuns},
        {"another camera started and stopped",
         [this] {
             Choose(1);
             form_->mnuCamerasStop->trigger();
         },
         kA, false, kNoneRuns},
        {"another camera failed to start",
         [this] {
             script_->FailOn(QStringLiteral("Filter B"), hr::E_FAIL, 0, 1);
             Choose(1);
         },
         kA, false, kNoneRuns},
        {"another camera added",
         [this] {
             script_->AddRegisteredFilter(QStringLiteral("C"), {QStringLiteral("Capture")});
             PlugIn({QStringLiteral("C"), QStringLiteral("/dev/video3"), QString()});
             AddCamera(QStringLiteral("C"));
         },
         kA, false, "#FALSE#\r\n2\r\n\"A\"\r\n\"B\"\r\n\"C\"\r\n"},
        {"the list removed", [this] { form_->mnuCamerasRemove->trigger(); }, kA, false, {}},
        {"the chooser opened and cancelled",
         [this] {
             AnswerChooser([](Form2& chooser) { chooser.cmdCancel->click(); });
             form_->mnuCamerasAddNew->trigger();
         },
         kA, true, kARuns},
        {"nothing, but another device of the same name and model comes", [] {}, otherSerial, false,
         kNoneRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        OpenRunning(kA);
        Unplug(kA, DeviceFailureReason::Disconnected());
        c.between();
        const int startsBefore = Starts(kA.Name);
        PlugIn(c.back);
        EXPECT_EQ(Starts(kA.Name), startsBefore + (c.startsAgain ? 1 : 0));
        EXPECT_EQ(form_->CurrentCameraIndex() == 0, c.startsAgain);
        if (c.settings.isEmpty())
            EXPECT_FALSE(SettingsExist());
        else
            EXPECT_EQ(Settings(), c.settings);
        if (!c.startsAgain) {
            EXPECT_EQ(services_->Watches(), c.back.Identity == kA.Identity ? 0 : 1);
        }
        TearDown();
    }
}

// A camera that failed for another reason (it stalled, a read error) was not unplugged:
// nothing is followed, and it is not started again when the devices change.
TEST_F(Form1Replug, FailedForAnotherReasonItIsNotStartedAgain) {
    OpenRunning(kA);
    services_->LastGraph()->FailDevice(hr::E_FAIL,
                                       QStringLiteral("The camera stopped sending pictures."));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages_->shown.empty(); }, 5000));
    EXPECT_EQ(services_->Watches(), 0);
    PlugIn(kB);
    EXPECT_FALSE(PreviewRuns());
    EXPECT_EQ(Settings(), kNoneRuns);
}

// Back before the window heard of the failure (noticed late), it starts again at once,
// once the failure has been reported.
TEST_F(Form1Replug, AlreadyBackWhenTheFailureIsHandledItStartsAgainAtOnce) {
    OpenRunning(kA);
    const int startsBefore = Starts(kA.Name);
    services_->LastGraph()->FailDevice(hr::E_FAIL, DeviceFailureReason::Disconnected());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages_->shown.empty(); }, 5000));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return PreviewRuns(); }, 5000));
    EXPECT_EQ(Starts(kA.Name), startsBefore + 1);
    EXPECT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(Settings(), kARuns);
}

// A start by itself that fails is reported as a start from the menu is; the camera is
// then no longer awaited, so the next change of the devices does not try again.
TEST_F(Form1Replug, AFailingStartByItselfIsReportedOnceAndNotTriedAgain) {
    OpenRunning(kA);
    Unplug(kA, DeviceFailureReason::Disconnected());
    script_->FailOn(QStringLiteral("Filter A"), hr::E_FAIL);
    const int startsBefore = Starts(kA.Name);
    PlugIn(kA);
    EXPECT_EQ(Starts(kA.Name), startsBefore + 1);
    EXPECT_FALSE(PreviewRuns());
    ASSERT_EQ(messages_->shown.size(), 2u);
    EXPECT_TRUE(messages_->shown[1].text.startsWith(
        "Camera may not be connected or not a valid webcam:\r\n\r\nA\r\n\r\nBuildGraph error"))
        << messages_->shown[1].text.toStdString();
    EXPECT_EQ(services_->Watches(), 0);
    PlugIn(kB);
    EXPECT_EQ(Starts(kA.Name), startsBefore + 1);
    EXPECT_EQ(messages_->shown.size(), 2u);
    EXPECT_EQ(Settings(), kNoneRuns);
}

}  // namespace
