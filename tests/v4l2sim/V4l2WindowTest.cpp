// The main window on a simulated V4L2 camera, through the device monitor and v4l2src.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "ChooserDriver.h"
#include "RecordingPresenter.h"
#include "SimCamera.h"
#include "app/AppId.h"
#include "app/CameraMemory.h"
#include "app/CaptureMenu.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/PhotoTaker.h"
#include "app/PictureBox.h"
#include "media/RecordingFile.h"
#include "preview/DSPreview.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/v4l2/V4l2Controls.h"
#include "preview/widgets/CameraControlsDialog.h"
#include "preview/widgets/PinFormatDialog.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/SettingsText.h"
#include "support/Wait.h"

namespace {

// The configurations passed to Install() spell this path out again, so a change here has to be
// made in those strings too.
constexpr char kDevice[] = "/dev/video40";
// The text of "Settings.txt", with CRLF line ends: a flag (see StartProgram), the index of the
// running camera, or -1 for none, then one quoted name per camera in the menu. A camera that stops
// keeps its name and just the index changes.
const QByteArray kRunning = "#FALSE#\r\n0\r\n\"Sim Cam\"\r\n";
const QByteArray kStopped = "#FALSE#\r\n-1\r\n\"Sim Cam\"\r\n";

// The colours of the simulated camera's picture at a few places (fractions of its size).
struct Probe {
    double x, y;
    QColor colour;
    const char* what;
};
// The bars are an eighth of the width each, so odd sixteenths hit their centres, away from edges
// blurred by scaling or chroma subsampling. At 640x480 the first probe is pixel (40, 144), in the
// middle of columns 0 to 79, and the last is (480, 432).
const Probe kProbes[] = {
    {1.0 / 16, 0.3, QColor(255, 255, 255), "white bar at the top left"},
    {3.0 / 16, 0.3, QColor(255, 255, 0), "yellow bar"},
    {5.0 / 16, 0.3, QColor(0, 255, 255), "cyan bar"},
    {11.0 / 16, 0.3, QColor(255, 0, 0), "red bar"},
    {13.0 / 16, 0.3, QColor(0, 0, 255), "blue bar"},
    {15.0 / 16, 0.3, QColor(0, 0, 0), "black bar at the top right"},
    {0.25, 0.9, QColor(0, 0, 0), "black at the bottom left"},
    {0.75, 0.9, QColor(255, 255, 255), "white at the bottom right"},
};

// Compares a picture with kProbes. A null image ends just this function, not the calling test, and
// `where` tells the callers' pictures apart in a failure message.
void ExpectPicture(const QImage& image, const char* where) {
    ASSERT_FALSE(image.isNull()) << where;
    for (const Probe& p : kProbes) {
        // The fractions are below 1 and the product is cut down to an integer, so the coordinates
        // stay inside an image of any size.
        const QColor c = image.pixelColor(int(p.x * image.width()), int(p.y * image.height()));
        // The colours pass through YUV and, on some paths, JPEG, so exact values cannot be
        // expected. A margin of 45 per channel still separates the probed colours, which differ by
        // 255 in at least one channel.
        const bool near = std::abs(c.red() - p.colour.red()) <= 45 &&
                          std::abs(c.green() - p.colour.green()) <= 45 &&
                          std::abs(c.blue() - p.colour.blue()) <= 45;
        EXPECT_TRUE(near) << where << ": " << p.what << " is " << c.name().toStdString();
    }
}

class V4l2WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SIM_CAMERA();
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        GstMediaServices::InitGStreamer();
        media_ = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                    std::make_shared<WidgetMediaWindows>(),
                                                    std::make_shared<CameraMemory>());
        messages_ = std::make_shared<RecordingPresenter>();
    }
    void TearDown() override {
        form_.reset();
        if (!oldDir_.isEmpty()) QDir::setCurrent(oldDir_);
    }
    void Install(const QByteArray& config) {
        std::string error;
        ASSERT_TRUE(sim_.Install(config, error)) << error;
    }
    static void WriteSettings(const QByteArray& text) {
        ASSERT_TRUE(testsupport::WriteSettingsText(text));
    }
    static QByteArray Settings() { return testsupport::ReadSettingsText(); }
    // Loads the window with "Settings.txt" naming the simulated camera as running.
    void LoadRunning() {
        WriteSettings(kRunning);
        form_ = std::make_unique<Form1>(media_, messages_);
        form_->Load();
        form_->show();
    }
    std::string Messages() const { return messages_->Texts().join(" | ").toStdString(); }

    // Members are destroyed from last to first: the window goes before the presenter and the media
    // layer it was given, and the temporary folder and the simulated camera go after them.
    SimCamera sim_;
    QTemporaryDir dir_;
    QString oldDir_;
    std::shared_ptr<GstMediaServices> media_;
    std::shared_ptr<RecordingPresenter> messages_;
    std::unique_ptr<Form1> form_;
};

// The parameter is a pixel format name. It goes into the camera's configuration and is expected
// again in the device's log.
class V4l2SnapTest : public V4l2WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(V4l2SnapTest, NamedInSettingsItStartsAtLoadAndSnapSaveKeepsThePicture) {
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=") + GetParam() +
            " 640x480@30\n");
    LoadRunning();
    // Asserted first, with the messages as failure text, so that a failed start shows its own
    // reason and not just a wrong state below.
    ASSERT_TRUE(messages_->shown.empty()) << Messages();
    // In these tests State() is 2 while a camera runs and 0 when none does. It is read without
    // waiting, so the start has to be complete once LoadRunning() returns.
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_EQ(form_->CurrentCameraIndex(), 0);
    EXPECT_EQ(Settings(), kRunning);

    const QString path = dir_.filePath(QStringLiteral("snap.jpg"));
    // Replaces the file dialog, which would block the click further down. The lambda holds `path`
    // by reference, so `path` has to live until the click is done.
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return path; });
    // Polled because a running state does not yet mean that a picture has arrived; the macro keeps
    // events going while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 5000);
    // Comparing with a list of one entry also proves that the stream was started just once. The
    // configured rate appears as a frame interval: "YUYV 640x480@30" is logged as "STREAMON YUYV
    // 640x480 1/30".
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")),
              QStringList{QStringLiteral("STREAMON %1 640x480 1/30").arg(GetParam())})
        << sim_.Asked().join(" | ").toStdString();
    form_->cmdSnapSave->click();
    ASSERT_TRUE(messages_->shown.empty()) << Messages();
    // Read back from disk, so this checks the written file and not a picture in memory. If nothing
    // was saved the image is null and the size check fails.
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(640, 480));
    ExpectPicture(saved, "saved JPEG");
    ExpectPicture(form_->picSnapshot->Image(), "snapshot on show");
}

INSTANTIATE_TEST_SUITE_P(Formats, V4l2SnapTest, ::testing::Values("YUYV", "MJPG"));

TEST_F(V4l2WindowTest, ChooserOffersTheCameraByCardNameAndAddingItStartsAndSavesIt) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n"
        "device=/dev/video41\ncard=Other Cam\nformat=MJPG 320x240@30\n");
    // No settings are written beforehand, so the camera that runs at the end can only have come
    // from the chooser. The final comparison with kRunning also shows that "Other Cam", though
    // offered, was not added.
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    form_->show();
    const QStringList offered =
        testsupport::AddCameraThroughChooser(*form_, QStringLiteral("Sim Cam"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Sim Cam"))) << offered.join(" | ").toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Other Cam"))) << offered.join(" | ").toStdString();
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_EQ(Settings(), kRunning);
}

// The chooser follows cameras unplugged and plugged in while it is open (udev's
// announcements, through the device monitor); the entry chosen stays chosen.
TEST_F(V4l2WindowTest, ChooserFollowsCamerasLeavingAndArrivingWhileOpen) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n"
        "device=/dev/video41\ncard=Other Cam\nformat=YUYV 320x240@30\n");
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    form_->show();
    // Set at the very end of the lambda below. An assertion that fails in there leaves just the
    // lambda, so this tells the test whether all its steps ran.
    bool followed = false;
    // Queued before the menu action because trigger() does not return until the modal chooser
    // closes; the lambda runs inside the chooser's own event loop.
    QTimer::singleShot(0, form_.get(), [&] {
        QTRY_VERIFY_WITH_TIMEOUT(form_->Chooser() && form_->Chooser()->isVisible(), 5000);
        Form2& chooser = *form_->Chooser();
        // Cancels the chooser on every way out from here, including a failed assertion. Without it
        // trigger() would never return and the test would hang.
        const auto closeChooser = qScopeGuard([&] { chooser.cmdCancel->click(); });
        // Reads the texts from the list anew at each call, in row order, so the polling macros
        // below see entries come and go.
        const auto offered = [&] {
            QStringList names;
            for (int i = 0; i < chooser.lstFilters->count(); ++i)
                names.push_back(chooser.lstFilters->item(i)->text());
            return names;
        };
        const auto selected = [&] {
            const auto items = chooser.lstFilters->selectedItems();
            return items.isEmpty() ? QString() : items.front()->text();
        };
        // "Other Cam" comes first although it was installed second, so row 0, chosen next, is the
        // camera that stays plugged in while "Sim Cam" leaves and returns.
        ASSERT_EQ(offered(), (QStringList{"Other Cam", "Sim Cam"}));
        chooser.lstFilters->setCurrentRow(0);
        SimCamera::SetPresent(kDevice, false);
        // The announcement arrives asynchronously through the event loop, so the list is polled
        // and not compared once.
        QTRY_COMPARE_WITH_TIMEOUT(offered(), QStringList{"Other Cam"}, 5000);
        EXPECT_EQ(selected(), QStringLiteral("Other Cam"));
        SimCamera::SetPresent(kDevice, true);
        QTRY_COMPARE_WITH_TIMEOUT(offered(), (QStringList{"Other Cam", "Sim Cam"}), 5000);
        EXPECT_EQ(selected(), QStringLiteral("Other Cam"));
        EXPECT_TRUE(chooser.cmdOk->isEnabled());
        followed = true;
    });
    form_->mnuCamerasAddNew->trigger();
    EXPECT_TRUE(followed);
    // The chooser was cancelled, so selecting an entry in it must not have started a camera.
    EXPECT_EQ(form_->dspPreview->State(), 0);
}

// Two cameras of one model: the second on the bus is offered as "Twin Cam (2)", so both
// are added (neither is "already in the menu"), each starts, and the list keeps both.
TEST_F(V4l2WindowTest, TwoCamerasOfOneCardNameAreBothAddedAndStarted) {
    // The two cameras differ in format and size so that the STREAMON lines tell which device was
    // started. The lower bus position belongs to /dev/video41, so plain "Twin Cam" is the MJPG
    // 640x480 one although it is listed second here.
    Install(
        "device=/dev/video40\ncard=Twin Cam\nbus=usb-0000:00:14.0-2\nformat=YUYV 320x240@30\n"
        "device=/dev/video41\ncard=Twin Cam\nbus=usb-0000:00:14.0-1\nformat=MJPG 640x480@30\n");
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    form_->show();
    const QStringList offered =
        testsupport::AddCameraThroughChooser(*form_, QStringLiteral("Twin Cam"));
    EXPECT_EQ(offered, (QStringList{"Twin Cam", "Twin Cam (2)"}));
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 5000);
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")).join(" | "),
              QStringLiteral("STREAMON MJPG 640x480 1/30"));
    testsupport::AddCameraThroughChooser(*form_, QStringLiteral("Twin Cam (2)"));
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    // State() was already 2 from the first camera, so it cannot prove that the second one started;
    // the second STREAMON line does.
    QTRY_VERIFY_WITH_TIMEOUT(sim_.Asked(QStringLiteral("STREAMON")).size() == 2, 5000);
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")).join(" | "),
              QStringLiteral("STREAMON MJPG 640x480 1/30 | STREAMON YUYV 320x240 1/30"));
    // Index 1 is the second name in the list: the camera added last is recorded as the running
    // one.
    EXPECT_EQ(Settings(), "#FALSE#\r\n1\r\n\"Twin Cam\"\r\n\"Twin Cam (2)\"\r\n");
}

TEST_F(V4l2WindowTest, CameraPropertiesShowEveryControlTypeAndChangesReachTheDevice) {
    // No "control=" lines are given, so the page shows the simulated camera's own set of controls.
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    ASSERT_TRUE(form_->mnuCamerasConfigFilter->isEnabled());
    bool inspected = false;
    // Runs inside the dialog's event loop, because the trigger() further down blocks until the
    // dialog closes. `inspected` becomes true only if no assertion ended the lambda early.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CameraControlsDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // The editors are found by object name, which is the control's label as the device reports
        // it.
        auto* brightness = dialog->findChild<QSlider*>(QStringLiteral("Brightness"));
        auto* automatic = dialog->findChild<QCheckBox*>(QStringLiteral("White Balance, Automatic"));
        auto* temperature =
            dialog->findChild<QSlider*>(QStringLiteral("White Balance Temperature"));
        auto* frequency = dialog->findChild<QComboBox*>(QStringLiteral("Power Line Frequency"));
        auto* reset = dialog->findChild<QPushButton*>(QStringLiteral("Pan, Reset"));
        // Closed once the checks below have run, even when one of them fails.
        const auto closeDialog = qScopeGuard([dialog] { dialog->reject(); });
        ASSERT_TRUE(brightness && automatic && temperature && frequency && reset);
        EXPECT_EQ(brightness->minimum(), -64);
        EXPECT_EQ(brightness->maximum(), 64);
        EXPECT_EQ(brightness->value(), 0);
        EXPECT_TRUE(automatic->isChecked());
        ASSERT_EQ(frequency->count(), 3);
        EXPECT_EQ(frequency->itemText(2), QStringLiteral("60 Hz"));
        EXPECT_EQ(frequency->currentText(), QStringLiteral("50 Hz"));
        // The temperature is the automatic white balance's: off while that is on.
        EXPECT_FALSE(temperature->isEnabled());
        EXPECT_TRUE(brightness->isEnabled());

        // These steps give the first six lines of the log compared below, in this order. Menu
        // index 2 is sent as value 2 and the button is logged with value 0. The temperature is set
        // between the two white balance changes because its slider is off while the automatic is
        // on.
        brightness->setValue(10);
        frequency->setCurrentIndex(2);
        reset->click();
        automatic->setChecked(false);
        EXPECT_TRUE(temperature->isEnabled());
        temperature->setValue(5000);
        automatic->setChecked(true);
        EXPECT_FALSE(temperature->isEnabled());

        // Changes another program makes while the dialog is open are followed.
        V4l2Controls other(QString::fromLatin1(kDevice));
        ASSERT_TRUE(other.Set(0x0098090c, 0));
        // Changes made in the page take effect at once, as checked without waiting above; those
        // made elsewhere reach it later as events, so they are polled.
        QTRY_VERIFY_WITH_TIMEOUT(temperature->isEnabled(), 3000);
        EXPECT_FALSE(automatic->isChecked());
        ASSERT_TRUE(other.Set(0x00980900, -20));
        QTRY_COMPARE_WITH_TIMEOUT(brightness->value(), -20, 3000);
        inspected = true;
    });
    form_->mnuCamerasConfigFilter->trigger();
    EXPECT_TRUE(inspected);
    // The exact list also proves that following an outside change does not write it back: after
    // the other program's "0x00980900 -20" there is no further line from the page.
    EXPECT_EQ(sim_.Asked(QStringLiteral("S_CTRL")),
              QStringList({"S_CTRL 0x00980900 10", "S_CTRL 0x00980918 2", "S_CTRL 0x009a0904 0",
                           "S_CTRL 0x0098090c 0", "S_CTRL 0x0098091a 5000", "S_CTRL 0x0098090c 1",
                           "S_CTRL 0x0098090c 0", "S_CTRL 0x00980900 -20"}));
    // The camera ran on throughout.
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
}

// Opens "Configure camera properties..." on the running camera and runs `inspect` on the
// page while it is open; closes it afterwards. False when the page did not open.
bool WithControlsPage(Form1& form, const std::function<void(CameraControlsDialog&)>& inspect) {
    bool opened = false;
    // The lambda refers to this function's locals, which stay valid because trigger() returns only
    // after the page has closed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CameraControlsDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        opened = true;
        // An assertion that fails in `inspect` leaves just `inspect`; the page is still closed and
        // the result is still true, while the failure itself is recorded by GoogleTest.
        const auto closeDialog = qScopeGuard([dialog] { dialog->reject(); });
        inspect(*dialog);
    });
    form.mnuCamerasConfigFilter->trigger();
    return opened;
}

TEST_F(V4l2WindowTest, OneRuleDecidesWhichControlsCanChangeAtOpenAndOnEveryFlagsEvent) {
    // Brightness has no "control-flags" line, which matches flags 0 in the first case below. The
    // flags of the other four have to agree with that table as well.
    Install(
        "device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n"
        "control=int|0x00980900|Brightness|-64|64|1|0\n"
        "control=int|0x00980901|Contrast|0|95|1|32\n"
        "control=int|0x00980902|Saturation|0|100|1|50\n"
        "control=int|0x00980903|Hue|-10|10|1|0\n"
        "control=int|0x00980910|Gamma|0|10|1|5\n"
        "control-flags=0x00980901|read-only\n"
        "control-flags=0x00980902|grabbed\n"
        "control-flags=0x00980903|inactive\n"
        "control-flags=0x00980910|read-only,inactive\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    struct Case {
        const char* control;
        uint32_t flags;
        bool changeable;
    };
    // Used twice: at open each row checks its own control, and afterwards the rows' flags are put
    // on Brightness one after the other.
    const Case cases[] = {
        {"Brightness", 0, true},
        {"Contrast", V4L2_CTRL_FLAG_READ_ONLY, false},
        {"Saturation", V4L2_CTRL_FLAG_GRABBED, false},
        {"Hue", V4L2_CTRL_FLAG_INACTIVE, false},
        {"Gamma", V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE, false},
    };
    const bool opened = WithControlsPage(*form_, [&](CameraControlsDialog& dialog) {
        for (const Case& c : cases) {
            auto* slider = dialog.findChild<QSlider*>(QString::fromLatin1(c.control));
            ASSERT_TRUE(slider) << c.control;
            EXPECT_EQ(slider->isEnabled(), c.changeable) << "at open: " << c.control;
        }
        // The device changes Brightness's flags; each change reaches the page as an event.
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("Brightness"));
        // The last step returns to flags 0, which proves that the slider is switched on again
        // after having been off.
        for (const uint32_t step : {0u, 1u, 2u, 3u, 4u, 0u}) {
            const Case& c = cases[step];
            ASSERT_TRUE(SimCamera::SetControlFlags(kDevice, 0x00980900, c.flags));
            QTRY_COMPARE_WITH_TIMEOUT(brightness->isEnabled(), c.changeable, 3000);
            // Settled: a later event could not have changed it back meanwhile.
            QTest::qWait(50);
            EXPECT_EQ(brightness->isEnabled(), c.changeable) << "after an event: " << c.flags;
        }
        // A value change of another control (which makes the page read every control
        // again) keeps to the same rule.
        ASSERT_TRUE(SimCamera::SetControlFlags(kDevice, 0x00980900, V4L2_CTRL_FLAG_GRABBED));
        QTRY_VERIFY_WITH_TIMEOUT(!brightness->isEnabled(), 3000);
        auto* gamma = dialog.findChild<QSlider*>(QStringLiteral("Gamma"));
        ASSERT_TRUE(SimCamera::SetControlFlags(kDevice, 0x00980910, 0));
        QTRY_VERIFY_WITH_TIMEOUT(gamma->isEnabled(), 3000);
        // Gamma starts at 5, so 7 is a real change and reaches the device. It is the only S_CTRL
        // expected below: changes of flags must not make the page write values.
        gamma->setValue(7);
        EXPECT_FALSE(brightness->isEnabled());
        EXPECT_FALSE(dialog.findChild<QSlider*>(QStringLiteral("Contrast"))->isEnabled());
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(sim_.Asked(QStringLiteral("S_CTRL")), QStringList{"S_CTRL 0x00980910 7"});
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
}

TEST_F(V4l2WindowTest, ASetTheDeviceRefusesIsShownWithItsReasonAndTheDeviceValueComesBack) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n"
        "refuse=0x00980900\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    const bool opened = WithControlsPage(*form_, [&](CameraControlsDialog& dialog) {
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("Brightness"));
        auto* contrast = dialog.findChild<QSlider*>(QStringLiteral("Contrast"));
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
        ASSERT_TRUE(brightness && contrast && status);
        EXPECT_TRUE(status->isHidden());
        // The refusal is handled within this call, so the message and the restored value are
        // checked without waiting.
        brightness->setValue(10);
        EXPECT_FALSE(status->isHidden());
        // The reason comes from strerror(EIO), as its wording depends on the C library and the
        // locale.
        EXPECT_EQ(status->text(),
                  QStringLiteral("\"Brightness\" was not changed: the camera refused it (%1).")
                      .arg(QString::fromLocal8Bit(std::strerror(EIO))));
        // The slider jumps from 10 back to 0 without a new request to the device: the log below
        // has the refused 10 and no later line for Brightness.
        EXPECT_EQ(brightness->value(), 0);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Brightness value"))->text(), "0");
        // Other controls still change.
        contrast->setValue(40);
        EXPECT_TRUE(contrast->isEnabled());
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(sim_.Asked(QStringLiteral("S_CTRL")),
              QStringList({"S_CTRL 0x00980900 10 refused", "S_CTRL 0x00980901 40"}));
}

TEST_F(V4l2WindowTest, UnpluggedWhileThePropertiesAreOpenThePageStopsOfferingChanges) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    const bool opened = WithControlsPage(*form_, [&](CameraControlsDialog& dialog) {
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("Brightness"));
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
        ASSERT_TRUE(brightness && status);
        // Nothing waits between the unplugging and the change, so the page has to notice the loss,
        // at the latest, while it handles this change.
        SimCamera::SetPresent(kDevice, false);
        brightness->setValue(10);
        // Goes through the page's widgets by type and not by name, so an editor that this test
        // does not know about is checked too.
        const QList<QWidget*> editors = dialog.findChildren<QWidget*>();
        for (QWidget* editor : editors) {
            if (qobject_cast<QSlider*>(editor) || qobject_cast<QCheckBox*>(editor) ||
                qobject_cast<QComboBox*>(editor)) {
                EXPECT_FALSE(editor->isEnabled()) << editor->objectName().toStdString();
            }
        }
        EXPECT_FALSE(
            dialog.findChild<QPushButton*>(QStringLiteral("resetToDefaults"))->isEnabled());
        EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("Pan, Reset"))->isEnabled());
        EXPECT_EQ(status->text(), QStringLiteral("The camera is disconnected: its settings "
                                                 "cannot be changed any more."));
    });
    EXPECT_TRUE(opened);
    // The attempted change must not be logged as having reached the device, not even as refused.
    EXPECT_TRUE(sim_.Asked(QStringLiteral("S_CTRL")).isEmpty());
}

// Runs `answer` on the modal dialog of type T as soon as it shows (polled, so a dialog that
// opens inside a start is caught too). The returned timer stops when dropped.
template <typename T>
std::unique_ptr<QTimer> AnswerWhenShown(const std::function<void(T&)>& answer) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* self = timer.get();
    QObject::connect(self, &QTimer::timeout, [self, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before answering, because `answer` may run an event loop of its own, in
            // which the timer would fire again for the same dialog.
            self->stop();
            answer(*dialog);
        }
    });
    timer->start();
    return timer;
}

// Two starts of the program (a window on a fresh media layer each, as the program's own
// start makes them) with the user's configuration in a temporary folder: what the first
// chose for the camera reaches the device at the second.
class V4l2RememberedTest : public V4l2WindowTest {
  protected:
    void SetUp() override {
        V4l2WindowTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(config_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(AppId());
    }
    void TearDown() override {
        V4l2WindowTest::TearDown();
        QCoreApplication::setOrganizationName(QString());
        if (config_.isValid()) qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    // A start of the program with the camera named as running in "Settings.txt".
    void StartProgram(bool configurePinOnStart = false) {
        form_.reset();  // the program before has ended
        media_ = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                    std::make_shared<WidgetMediaWindows>(),
                                                    std::make_shared<CameraMemory>());
        WriteSettings(configurePinOnStart ? "#TRUE#\r\n0\r\n\"Sim Cam\"\r\n" : kRunning);
        firstAsked_ = sim_.Asked().size();
        form_ = std::make_unique<Form1>(media_, messages_);
        form_->Load();
        form_->show();
    }
    // What was asked of the device since the last start, the lines starting with one of
    // `prefixes`; waits for the stream to start first.
    QStringList AskedSinceStart(const QStringList& prefixes) const {
        const auto since = [&] { return sim_.Asked().mid(firstAsked_); };
        const bool streams = QTest::qWaitFor(
            [&] { return since().join('\n').contains(QLatin1String("STREAMON")); }, 5000);
        QStringList lines = since();
        lines.removeIf([&](const QString& line) {
            return std::none_of(prefixes.begin(), prefixes.end(),
                                [&](const QString& p) { return line.startsWith(p); });
        });
        if (!streams) lines += QStringLiteral("(no stream)");
        return lines;
    }

    QTemporaryDir config_;
    QByteArray savedConfig_;
    qsizetype firstAsked_ = 0;
};

TEST_F(V4l2RememberedTest, FormatAndControlsChosenAtOneStartAreUsedAtTheNext) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 640x480@30 320x240@30\n");
    const QString small = QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)");
    const QStringList streamOn{QStringLiteral("STREAMON")};

    // First start: the format is chosen in the capture pin's pages, the controls in the
    // camera's page.
    auto pinAnswer = AnswerWhenShown<PinFormatDialog>([&](PinFormatDialog& dialog) {
        QListWidget* list = dialog.FormatList();
        for (int row = 0; row < list->count(); ++row) {
            // The text has to match exactly. If no row did, the row already current would be
            // accepted and the STREAMON check after the start would show the wrong size.
            if (list->item(row)->text() == small) list->setCurrentRow(row);
        }
        dialog.accept();
    });
    StartProgram(true);
    pinAnswer.reset();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    EXPECT_EQ(AskedSinceStart(streamOn), QStringList{"STREAMON YUYV 320x240 1/30"});
    bool changed = false;
    auto controlsAnswer = AnswerWhenShown<CameraControlsDialog>([&](CameraControlsDialog& dialog) {
        const auto closeDialog = qScopeGuard([&dialog] { dialog.reject(); });
        auto* brightness = dialog.findChild<QSlider*>(QStringLiteral("Brightness"));
        auto* automatic = dialog.findChild<QCheckBox*>(QStringLiteral("White Balance, Automatic"));
        auto* temperature = dialog.findChild<QSlider*>(QStringLiteral("White Balance Temperature"));
        auto* frequency = dialog.findChild<QComboBox*>(QStringLiteral("Power Line Frequency"));
        ASSERT_TRUE(brightness && automatic && temperature && frequency);
        // Two values in a row: the next start must set just the last one, 10, and not replay both.
        brightness->setValue(5);
        brightness->setValue(10);
        automatic->setChecked(false);
        temperature->setValue(5000);
        frequency->setCurrentIndex(2);
        changed = true;
    });
    form_->mnuCamerasConfigFilter->trigger();
    controlsAnswer.reset();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
    form_.reset();

    // Meanwhile the device got its defaults back (as when it is plugged in again).
    {
        V4l2Controls device(QString::fromLatin1(kDevice));
        for (const V4l2Controls::Control& control : device.List()) {
            // A button holds no value to put back. The sets made in this loop are logged too, but
            // before the next start takes its mark, so AskedSinceStart() leaves them out.
            if (control.kind == V4l2Controls::Kind::Button) continue;
            ASSERT_TRUE(device.Set(control.id, control.defaultValue)) << control.id;
        }
    }

    // Second start: the remembered values are set, in the device's order (the automatic
    // white balance off before its temperature), before the stream starts in the
    // remembered format.
    StartProgram();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    // The frequency was chosen after the temperature but is set before it here, so the order is
    // not that of the user's changes.
    EXPECT_EQ(AskedSinceStart({"S_CTRL", "STREAMON"}),
              QStringList({"S_CTRL 0x00980900 10", "S_CTRL 0x0098090c 0", "S_CTRL 0x00980918 2",
                           "S_CTRL 0x0098091a 5000", "STREAMON YUYV 320x240 1/30"}));
    V4l2Controls controls(QString::fromLatin1(kDevice));
    int32_t brightness = 0, temperature = 0;
    EXPECT_TRUE(controls.Get(0x00980900, brightness) && brightness == 10) << brightness;
    EXPECT_TRUE(controls.Get(0x0098091a, temperature) && temperature == 5000) << temperature;

    // Third start: the remembered format is one the camera does not offer (any more); its
    // default is streamed, without a word, and the controls still come back.
    form_.reset();
    QString error;
    // "YUY2" is GStreamer's name for V4L2's YUYV, so the pixel format is one the camera has and
    // 1280x720 is what it lacks. The stream then falls back to 640x480, the first size in the
    // configuration.
    ASSERT_TRUE(CameraMemory::RememberFormat(
        QStringLiteral("Sim Cam"), CaptureFormat{false, QStringLiteral("YUY2"), 1280, 720, 30, 1},
        error))
        << error.toStdString();
    StartProgram();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    EXPECT_EQ(AskedSinceStart({"S_CTRL", "STREAMON"}),
              QStringList({"S_CTRL 0x00980900 10", "S_CTRL 0x0098090c 0", "S_CTRL 0x00980918 2",
                           "S_CTRL 0x0098091a 5000", "STREAMON YUYV 640x480 1/30"}));
    EXPECT_TRUE(messages_->shown.empty()) << Messages();
}

// Unplugged while it runs, the camera is reported once and recorded as stopped; plugged in
// again, it starts by itself as if chosen from the menu. The device is recognised by its
// USB serial number, by model and port without one, and by its name where udev tells
// nothing of it.
class V4l2ReplugTest : public V4l2WindowTest {
  protected:
    // Unplugs the running camera once it delivers pictures.
    void UnplugWhileItStreams() {
        QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kDevice) > 5, 5000);
        SimCamera::SetPresent(kDevice, false);
    }
    // The one message of the unplug, and the window with no camera running.
    void ExpectUnpluggedReportedOnce() {
        QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 8000);
        QTest::qWait(300);  // a second report would come within this
        ASSERT_EQ(messages_->shown.size(), 1u) << Messages();
        EXPECT_TRUE(messages_->shown[0].text.startsWith(
            "Camera stopped working, may have been disconnected:\r\n\r\nSim Cam\r\n\r\nError 0x"))
            << Messages();
        EXPECT_TRUE(messages_->shown[0].text.endsWith("\r\nThe camera was disconnected."))
            << Messages();
        EXPECT_EQ(form_->CurrentCameraIndex(), -1);
        EXPECT_EQ(form_->dspPreview->State(), 0);
        EXPECT_FALSE(form_->cmdSnap->isEnabled());
        EXPECT_FALSE(form_->mnuCamerasStop->isEnabled());
        EXPECT_FALSE(form_->mnuCamerasStartChoice[0]->isChecked());
    }
};

class V4l2ReplugIdentityTest : public V4l2ReplugTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(V4l2ReplugIdentityTest, UnpluggedWhileRunningIsReportedOnceRecordedAndStartsAgainWhenBack) {
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\n") + GetParam());
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    UnplugWhileItStreams();
    ExpectUnpluggedReportedOnce();
    EXPECT_EQ(Settings(), kStopped);

    SimCamera::SetPresent(kDevice, true);
    QTRY_COMPARE_WITH_TIMEOUT(form_->dspPreview->State(), 2, 5000);
    EXPECT_EQ(form_->CurrentCameraIndex(), 0);
    EXPECT_TRUE(form_->mnuCamerasStartChoice[0]->isChecked());
    EXPECT_FALSE(form_->mnuCamerasStartChoice[0]->isEnabled());
    EXPECT_TRUE(form_->mnuCamerasStop->isEnabled());
    EXPECT_EQ(Settings(), kRunning);
    // It delivers pictures again, and nothing more was said.
    const long before = SimCamera::Frames(kDevice);
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kDevice) > before + 5, 5000);
    QTest::qWait(300);  // a late failure of either start would come within this
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")).size(), 2)
        << sim_.Asked().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Identities, V4l2ReplugIdentityTest,
                         ::testing::Values("usb=046d:0825\nserial=AAA\n",
                                           "usb=046d:0825\nport=pci-0000:00:14.0-usb-0:1:1.0\n",
                                           ""));

// A camera of the same model and name but another serial number plugged in is not the
// one that was unplugged: it is not started. The unplugged one, back later, is.
TEST_F(V4l2ReplugTest, AnotherCameraOfTheSameNameIsNotStartedInItsPlace) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nusb=046d:0825\nserial=AAA\nformat=YUYV 320x240@30\n"
        "device=/dev/video41\ncard=Sim Cam\nusb=046d:0825\nserial=BBB\nformat=MJPG 640x480@30\n");
    SimCamera::SetPresent("/dev/video41", false);
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    UnplugWhileItStreams();
    ExpectUnpluggedReportedOnce();

    // Whenever the window looks, the other camera is listed as "Sim Cam", alone or beside
    // the unplugged one: had it been started, its stream would come first.
    SimCamera::SetPresent("/dev/video41", true);
    SimCamera::SetPresent(kDevice, true);
    QTRY_COMPARE_WITH_TIMEOUT(form_->dspPreview->State(), 2, 5000);
    EXPECT_EQ(Settings(), kRunning);
    QTRY_COMPARE_WITH_TIMEOUT(sim_.Asked(QStringLiteral("STREAMON")).size(), 2, 5000);
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")),
              QStringList({"STREAMON YUYV 320x240 1/30", "STREAMON YUYV 320x240 1/30"}));
    EXPECT_EQ(messages_->shown.size(), 1u) << Messages();
}

// Chosen from the menu the moment it is plugged in again, before the device watch's
// provider has probed it, the camera is found and starts; the start by itself does not
// follow.
TEST_F(V4l2ReplugTest, ChosenFromTheMenuAsSoonAsItIsBackItStarts) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nusb=046d:0825\nserial=AAA\nformat=YUYV 320x240@30\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    UnplugWhileItStreams();
    ExpectUnpluggedReportedOnce();
    SimCamera::SetPresent(kDevice, true);
    ASSERT_TRUE(form_->mnuCamerasStartChoice[0]->isEnabled());
    form_->mnuCamerasStartChoice[0]->trigger();
    EXPECT_EQ(form_->dspPreview->State(), 2) << Messages();
    EXPECT_EQ(Settings(), kRunning);
    const long before = SimCamera::Frames(kDevice);
    QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kDevice) > before + 5, 5000);
    QTest::qWait(300);  // a second start or a late failure would come within this
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")).size(), 2)
        << sim_.Asked().join(" | ").toStdString();
}

// Once another camera has been started after the unplug, the unplugged one coming back
// changes nothing: the other one runs on and stays recorded.
TEST_F(V4l2ReplugTest, AnotherCameraStartedSinceTheUnplugKeepsRunningWhenItComesBack) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\nusb=046d:0825\nserial=AAA\nformat=YUYV 320x240@30\n"
        "device=/dev/video41\ncard=Other Cam\nformat=MJPG 640x480@30\n");
    const QByteArray otherRuns = "#FALSE#\r\n1\r\n\"Sim Cam\"\r\n\"Other Cam\"\r\n";
    WriteSettings("#FALSE#\r\n0\r\n\"Sim Cam\"\r\n\"Other Cam\"\r\n");
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    form_->show();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    UnplugWhileItStreams();
    ExpectUnpluggedReportedOnce();
    form_->mnuCamerasStartChoice[1]->trigger();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    ASSERT_EQ(Settings(), otherRuns);

    // This process's own device watch hears of the arrival as the window's would.
    const std::unique_ptr<DeviceWatch> watch =
        media_->CreateDeviceWatch(DeviceWatch::Follows::DeviceNodes);
    bool arrived = false;
    QObject::connect(watch.get(), &DeviceWatch::Changed, [&] { arrived = true; });
    SimCamera::SetPresent(kDevice, true);
    QTRY_VERIFY_WITH_TIMEOUT(arrived, 5000);
    QTest::qWait(300);  // a start would come within this
    EXPECT_EQ(form_->CurrentCameraIndex(), 1);
    EXPECT_EQ(form_->dspPreview->State(), 2);
    EXPECT_TRUE(form_->mnuCamerasStartChoice[1]->isChecked());
    EXPECT_EQ(Settings(), otherRuns);
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")),
              QStringList({"STREAMON YUYV 320x240 1/30", "STREAMON MJPG 640x480 1/30"}))
        << sim_.Asked().join(" | ").toStdString();
    EXPECT_EQ(messages_->shown.size(), 1u) << Messages();
}

TEST_F(V4l2WindowTest, StalledWhileRunningIsReportedWithTheReason) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\nstall-after=10\n");
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    // The device stays plugged in, so nothing announces the fault and it shows only once the stall
    // timeout has passed. The extra five seconds allow for the start and the first frames.
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(),
                             int(GstFilgraphManager::kStallTimeout.count()) + 5000);
    ASSERT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nSim Cam\r\n\r\n"))
        << Messages();
    EXPECT_TRUE(messages_->shown[0].text.endsWith("\r\nThe camera stopped sending pictures."))
        << Messages();
    EXPECT_EQ(Settings(), kStopped);
}

// A webcam brings its exposure up only once it streams: "Take photo" pressed right after
// the start waits until the picture has settled, so the photo is as bright as the picture
// ends up, where the first frames are a quarter of it; the photo goes to the Pictures
// folder.
TEST_F(V4l2WindowTest, APhotoRightAfterTheStartWaitsForTheExposureToSettle) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 640x480@30\nramp=20\n");
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QByteArray oldPictures = qgetenv("XDG_PICTURES_DIR");
    qputenv("XDG_PICTURES_DIR", pictures.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("XDG_PICTURES_DIR", oldPictures); });
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    QStringList taken;
    QObject::connect(
        form_->Photos(), &PhotoTaker::PhotoTaken,
        [&](const QString& path, PhotoTaker::Clock::time_point) { taken.push_back(path); });
    form_->Photos()->mnuCapturePhoto->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !form_->State().TakingPhotos(); },
                                       int(ISettledPicture::kLimit.count()) + 5000));
    ASSERT_TRUE(messages_->shown.empty()) << Messages();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(QFileInfo(taken[0]).absolutePath(), pictures.path());
    const QImage photo(taken[0]);
    EXPECT_EQ(photo.size(), QSize(640, 480));
    ExpectPicture(photo, "photo");
}

// Recording while the camera fails: unplugged or stalled, in YUYV and MJPG (and MJPG's own
// stream kept). The failure is told once, as without a recording, and the file is
// finished first: it decodes to its end and holds the frames taken from the camera while
// it recorded, with the test microphone's sound along them.
struct RecordingFault {
    const char* name;
    const char* format;
    bool copy;   // "Keep the camera's own stream"
    bool stall;  // stalls after kStallAfter frames; otherwise unplugged while recording
};

void PrintTo(const RecordingFault& c, std::ostream* os) {
    *os << c.name;
}

class V4l2RecordingFaultTest : public V4l2WindowTest,
                               public ::testing::WithParamInterface<RecordingFault> {
  protected:
    static constexpr int kStallAfter = 60;

    void SetUp() override {
        V4l2WindowTest::SetUp();
        if (IsSkipped()) return;
        // "Keep the camera's own stream" is remembered, in a folder of the test's own.
        ASSERT_TRUE(config_.isValid() && videos_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }
    void TearDown() override {
        V4l2WindowTest::TearDown();
        if (config_.isValid()) qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    QTemporaryDir config_;
    QTemporaryDir videos_;
    QByteArray savedConfig_;
};

TEST_P(V4l2RecordingFaultTest, TheFailureIsToldOnceAndTheFileHoldsTheFramesTaken) {
    const RecordingFault& c = GetParam();
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=") + c.format + " 320x240@30\n" +
            (c.stall ? "stall-after=" + QByteArray::number(kStallAfter) + "\n" : QByteArray()));
    LoadRunning();
    ASSERT_EQ(form_->dspPreview->State(), 2) << Messages();
    CaptureMenu* capture = form_->Capture();
    capture->SetVideosFolder(videos_.path());
    capture->SetTestMicrophone(TestMicrophoneSpec{});
    if (c.copy) capture->mnuCaptureKeepStream->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(SimCamera::Frames(kDevice) > 5, 5000);
    // The recording takes the frames from when its branch joins the camera's, during
    // the command.
    const long before = SimCamera::FramesTaken(kDevice);
    capture->mnuCaptureRecord->trigger();
    const long joined = SimCamera::FramesTaken(kDevice);
    ASSERT_TRUE(form_->State().Recording()) << Messages();
    if (!c.stall) {
        QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Recording()->RecordingNow()->elapsed >=
                                     std::chrono::milliseconds(1000),
                                 10000);
        SimCamera::SetPresent(kDevice, false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(),
                             int(GstFilgraphManager::kStallTimeout.count()) + 8000);
    const long taken = SimCamera::FramesTaken(kDevice);
    QTest::qWait(300);  // a second report would come within this
    ASSERT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nSim Cam\r\n\r\n"))
        << Messages();
    EXPECT_TRUE(messages_->shown[0].text.endsWith(
        c.stall ? "\r\nThe camera stopped sending pictures." : "\r\nThe camera was disconnected."))
        << Messages();
    EXPECT_EQ(form_->dspPreview->State(), 0);
    EXPECT_FALSE(form_->State().Recording());

    ASSERT_TRUE(capture->LastRecording());
    const RecordingResult& result = *capture->LastRecording();
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.copy, c.copy);
    EXPECT_TRUE(result.path.endsWith(c.copy ? ".mkv" : ".mp4")) << result.path.toStdString();
    const mediatest::DecodedFile file = mediatest::DecodeFile(result.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_EQ(static_cast<uint64_t>(file.videoFrames), result.frames);
    // Every frame the program took from the camera while recording went to the file, but
    // for those the encoder may have let go (under AddressSanitizer); one may have been on
    // its way when the branch joined.
    const uint64_t recorded = result.frames + result.dropped;
    EXPECT_GE(recorded + 1, uint64_t(taken - joined))
        << taken << " frames taken from the camera, " << joined << " before the recording";
    EXPECT_LE(recorded, uint64_t(taken - before + 1))
        << taken << " frames taken from the camera, " << before << " before the recording";
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    // The sound ends with the last frame: a camera that stalled does not lengthen it.
    const GstClockTime videoEnd = static_cast<GstClockTime>(result.duration.count());
    mediatest::ExpectSoundAlongTheVideo(file, videoEnd, GST_SECOND / 30);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, V4l2RecordingFaultTest,
    ::testing::Values(RecordingFault{"YuyvUnplugged", "YUYV", false, false},
                      RecordingFault{"MjpgUnplugged", "MJPG", false, false},
                      RecordingFault{"MjpgOwnStreamUnplugged", "MJPG", true, false},
                      RecordingFault{"YuyvStalled", "YUYV", false, true},
                      RecordingFault{"MjpgStalled", "MJPG", false, true},
                      RecordingFault{"MjpgOwnStreamStalled", "MJPG", true, true}),
    [](const ::testing::TestParamInfo<RecordingFault>& info) {
        return std::string(info.param.name);
    });

TEST_F(V4l2WindowTest, BusyCameraAtLoadIsReportedWithinTheWaitBound) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\nbusy=1\n");
    // Started before loading, because the attempt to start the camera is made inside LoadRunning()
    // and its time has to count.
    QElapsedTimer timer;
    timer.start();
    LoadRunning();
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(),
                             int(GstFilgraphManager::kStartTimeout.count()) + 2000);
    // A fixed limit on the whole time, load included, beside the wait above, which grows with
    // kStartTimeout: raising that constant far enough makes this check fail.
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_EQ(messages_->shown.size(), 1u) << Messages();
    EXPECT_TRUE(messages_->shown[0].text.contains(QStringLiteral("\r\n\r\nSim Cam\r\n\r\n")))
        << Messages();
    EXPECT_EQ(form_->dspPreview->State(), 0);
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    // The file named the camera as running before the load, so the failed start has to have
    // rewritten it with -1.
    EXPECT_EQ(Settings(), kStopped);
}

}  // namespace
