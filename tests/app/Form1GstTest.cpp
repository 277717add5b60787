// The main window on the real GStreamer media layer with its built-in test cameras.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ChooserDriver.h"
#include "RecordingPresenter.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/PictureBox.h"
#include "preview/DSPreview.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/SettingsText.h"

namespace {

// Runs the main window on GStreamer test cameras and follows each step in the preview's state, the
// messages and the settings text. SetUp enters a temporary directory, where that text lives, and
// builds services with three cameras, one of which breaks down while running. The tests create
// form_ themselves, because settings must be in place before Load, which starts the camera whose
// index they hold. TearDown destroys the window before it leaves the directory.
class Form1GstTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        GstMediaServices::InitGStreamer();
        QString error;
        // The bare argument yields the camera called "Test Camera" with 640x480 frames, the name
        // and size the tests expect.
        const auto cameras = GstMediaServices::ParseTestCameraArgs(
            {QStringLiteral("--test-camera"),
             QStringLiteral("--test-camera=name=\"Desk Cam\",size=320x240,format=mjpeg"),
             QStringLiteral("--test-camera=name=Flaky,fail-after=5")},
            error);
        ASSERT_TRUE(cameras) << error.toStdString();
        media_ =
            std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>());
        messages_ = std::make_shared<RecordingPresenter>();
    }
    void TearDown() override {
        // Comes first, so that anything the window writes while closing still lands in the
        // temporary directory.
        form_.reset();
        QDir::setCurrent(oldDir_);
    }

    static QByteArray Settings() { return testsupport::ReadSettingsText(); }

    QTemporaryDir dir_;
    QString oldDir_;
    std::shared_ptr<GstMediaServices> media_;
    std::shared_ptr<RecordingPresenter> messages_;
    std::unique_ptr<Form1> form_;
};

TEST_F(Form1GstTest, AddSwitchSnapAndSaveWithTestCameras) {
    // The directory holds no settings yet, so Load has no camera to start and the first one comes
    // through the chooser.
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    form_->show();

    // Both test cameras are offered, sorted; the first one is added.
    const QStringList offered =
        testsupport::AddCameraThroughChooser(*form_, QStringLiteral("Test Camera"));
    EXPECT_TRUE(offered.contains("Test Camera"));
    EXPECT_TRUE(offered.contains("Desk Cam"));
    // indexOf gives -1 for a missing name, which would pass this comparison; the two contains
    // checks above rule that out.
    EXPECT_LT(offered.indexOf("Desk Cam"), offered.indexOf("Test Camera"));
    ASSERT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
    EXPECT_EQ(form_->dspPreview->State(), 2);
    // Adding a camera also starts it and saves that at once: index 0, then the name.
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"Test Camera\"\r\n");

    // Snap+Save writes the frame at the camera's own size.
    const QString path = dir_.filePath("frame.jpg");
    // Answers with the path directly, since a modal dialog would wait for a user.
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return path; });
    // The first frame is on its way once the camera runs.
    QTRY_VERIFY_WITH_TIMEOUT(form_->dspPreview->Snap() != nullptr, 5000);
    form_->cmdSnapSave->click();
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    // The file keeps the camera's full size, while the picture in the window is fitted to the
    // snapshot area, as checked below.
    EXPECT_EQ(reader.size(), QSize(640, 480));
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
    const QImage shown = form_->picSnapshot->Image();
    EXPECT_EQ(shown.size(), form_->picSnapshot->contentsRect().size());

    // A restart at load, then a stop that is recorded.
    form_.reset();
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    EXPECT_EQ(form_->dspPreview->State(), 2);
    form_->mnuCamerasStop->trigger();
    EXPECT_EQ(form_->dspPreview->State(), 0);
    // Stopping sets the index to -1 but keeps the name, so the camera stays in the list and is not
    // started at the next load.
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"Test Camera\"\r\n");
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
}

TEST_F(Form1GstTest, CameraUnpluggedWhileRunningIsReportedAndRecorded) {
    // Index 1 makes Load start "Flaky", the camera that breaks down.
    ASSERT_TRUE(testsupport::WriteSettingsText("#FALSE#\r\n1\r\n\"Test Camera\"\r\n\"Flaky\"\r\n"));
    form_ = std::make_unique<Form1>(media_, messages_);
    form_->Load();
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 10000);
    ASSERT_EQ(messages_->shown.size(), 1u);
    // Only the start is compared, up to "Error 0x", so the test does not depend on the particular
    // error code.
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nFlaky\r\n\r\nError 0x"))
        << messages_->shown[0].text.toStdString();
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(form_->dspPreview->State(), 0);
    EXPECT_FALSE(form_->cmdSnap->isEnabled());
    EXPECT_FALSE(form_->mnuCamerasStop->isEnabled());
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"Test Camera\"\r\n\"Flaky\"\r\n");
    // It can be started again from the menu; this test camera stays broken, so it is
    // reported once more and recorded as stopped again.
    ASSERT_TRUE(form_->mnuCamerasStartChoice[1]->isEnabled());
    form_->mnuCamerasStartChoice[1]->trigger();
    // Checked before the event loop runs again: the start counts as successful and is saved as
    // index 1, and the failure is reported only during the wait below.
    EXPECT_EQ(form_->CurrentCameraIndex(), 1);
    EXPECT_EQ(Settings(), "#FALSE#\r\n1\r\n\"Test Camera\"\r\n\"Flaky\"\r\n");
    // Waits for the second message in total, as the first one is still in the list.
    QTRY_COMPARE_WITH_TIMEOUT(messages_->shown.size(), size_t{2}, 10000);
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"Test Camera\"\r\n\"Flaky\"\r\n");
    // The other camera is unaffected.
    form_->mnuCamerasStartChoice[0]->trigger();
    EXPECT_EQ(form_->dspPreview->State(), 2);
}

}  // namespace
