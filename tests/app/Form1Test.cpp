#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "Form1Fixture.h"
#include "app/SettingsFile.h"
#include "common/Twips.h"

namespace {

using Icon = MessagePresenter::Icon;

const QString kCrLf2 = QStringLiteral("\r\n\r\n");

QString StartFailed(const QString& name, const QString& code) {
    return QStringLiteral("Camera may not be connected or not a valid webcam:") + kCrLf2 + name +
           kCrLf2 + QStringLiteral("BuildGraph error ") + code;
}
QString SelectedFailed(const QString& name, const QString& code) {
    return QStringLiteral("Selected camera failed, may not be connected:") + kCrLf2 + name +
           kCrLf2 + QStringLiteral("BuildGraph error ") + code;
}

using Form1Test = Form1Fixture;

// ---- Layout and menu -------------------------------------------------------------------

TEST_F(Form1Test, WindowLayoutFollowsTheTwipTable) {
    Form1& form = Open();
    EXPECT_EQ(form.windowTitle(), "Quensel");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed size
    EXPECT_FALSE(form.windowIcon().availableSizes().isEmpty());
    for (int size : {16, 24, 48}) {
        EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.font().family(), "Tahoma");

    const auto px = [&](double twips) { return Twips::ToPixelsX(twips, &form); };
    const auto py = [&](double twips) { return Twips::ToPixelsY(twips, &form); };
    EXPECT_EQ(form.centralWidget()->size(), QSize(px(9990), py(5340)));
    struct Expected {
        QWidget* widget;
        double left, top, width, height;
    };
    const Expected table[] = {
        {form.Label1, 90, 60, 4830, 255},          {form.Label2, 5070, 60, 4830, 255},
        {form.picSnapshot, 5070, 360, 4830, 3960}, {form.cmdSnap, 3698, 4740, 1215, 495},
        {form.cmdSnapSave, 5070, 4740, 1215, 495},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(e.widget->geometry(), QRect(px(e.left), py(e.top), px(e.width), py(e.height)))
            << e.widget->objectName().toStdString();
    }
    EXPECT_EQ(form.dspPreview->pos(), QPoint(px(90), py(360)));
    EXPECT_EQ(form.dspPreview->width(), px(4830));
    EXPECT_EQ(form.Label1->text(), "Preview");
    EXPECT_EQ(form.Label2->text(), "Snapshot");
    EXPECT_EQ(form.cmdSnap->text(), "Snap");
    EXPECT_EQ(form.cmdSnapSave->text(), "Snap+Save");

    // The menu, item by item.
    ASSERT_EQ(form.menuBar()->actions().size(), 1);
    EXPECT_EQ(form.menuBar()->actions()[0]->text(), "Cameras");
    QStringList items;
    for (QAction* a : form.mnuCameras->actions()) {
        items.push_back(a->isSeparator() ? "-" : a->text());
    }
    EXPECT_EQ(items, (QStringList{"Configure capture properties on start", "-", "Start camera",
                                  "Configure camera properties...", "Stop camera", "-",
                                  "Add new camera...", "Remove camera list"}));
    EXPECT_TRUE(form.mnuCamerasConfigPin->isCheckable());
    EXPECT_TRUE(form.mnuCamerasAddNew->isEnabled());
    ASSERT_EQ(form.mnuCamerasStart->actions().size(), 1);
    EXPECT_EQ(form.mnuCamerasStart->actions()[0]->text(), "no cameras");
}

// ---- Settings.txt at load ------------------------------------------------------------

TEST_F(Form1Test, NoFileGivesTheEmptyStateAndWritesNothing) {
    Form1& form = Open();
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(ItemStates(), QStringList{"off"});
    EXPECT_TRUE(form.ListEmpty());
    EXPECT_FALSE(form.mnuCamerasConfigPin->isChecked());
    EXPECT_EQ(Commands(), "00000");
    EXPECT_EQ(form.CurrentCameraIndex(), -1);
    EXPECT_EQ(form.SaveDirectory(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(form.SaveFileTitle(), "capture");
    EXPECT_FALSE(SettingsExist());
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(services_->GraphsCreated(), 0);
}

TEST_F(Form1Test, ToggleOptionWritesTwoLinesAndLoadsBackChecked) {
    Open().mnuCamerasConfigPin->trigger();
    EXPECT_TRUE(form_->mnuCamerasConfigPin->isChecked());
    EXPECT_EQ(Settings(), "#TRUE#\r\n-1\r\n");
    Open();
    EXPECT_TRUE(form_->mnuCamerasConfigPin->isChecked());
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(Commands(), "00000");
    form_->mnuCamerasConfigPin->trigger();
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n");
}

TEST_F(Form1Test, FileWithCamerasAndNoneRunningStartsNothing) {
    // Lone LF line ends: a file the program would write differently, so any rewrite shows.
    const QByteArray file = "#FALSE#\n-1\n\"A\"\n\"B, with comma\"\n\"C\"\n";
    WriteSettings(file);
    Open();
    EXPECT_EQ(Captions(), (QStringList{"A", "B, with comma", "C"}));
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on", "on"}));
    EXPECT_EQ(Commands(), "00001");
    EXPECT_EQ(services_->GraphsCreated(), 0);
    EXPECT_EQ(Settings(), file);
}

TEST_F(Form1Test, FileNamingARunningCameraShowsTheWindowThenStartsIt) {
    script_->AddCamera("A");
    script_->AddCamera("B");
    const QByteArray file = "#TRUE#\n1\n\"A\"\n\"B\"\n";
    WriteSettings(file);
    bool visibleAtStart = false;
    script_->onPinPagesShow = [&](const PinInfoPtr&) { visibleAtStart = form_->isVisible(); };
    form_ = std::make_unique<Form1>(services_, messages_);
    form_->Load();
    EXPECT_TRUE(visibleAtStart);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(form_->CurrentCameraIndex(), 1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "off+"}));
    EXPECT_EQ(Commands(), "11111");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Settings(), file);  // not written at load
}

TEST_F(Form1Test, FileNamingAFailingCameraIsReportedAndRewritten) {
    script_->AddCamera("A");
    script_->AddCamera("Boom");
    script_->FailOn("Filter Boom", hr::E_FAIL);
    struct Case {
        QString name;
        QString code;
    };
    // Not registered: the preview's Error 1; a media error: its number in hexadecimal.
    for (const Case& c : {Case{"Gone", "1"}, Case{"Boom", "0x80004005"}}) {
        messages_->shown.clear();
        WriteSettings("#FALSE#\r\n1\r\n\"A\"\r\n\"" + c.name.toUtf8() + "\"\r\n");
        Open();
        ASSERT_EQ(messages_->shown.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(messages_->shown[0].text, SelectedFailed(c.name, c.code));
        EXPECT_EQ(messages_->shown[0].icon, Icon::Information);
        EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"" + c.name.toUtf8() + "\"\r\n");
        EXPECT_EQ(form_->CurrentCameraIndex(), -1);
        EXPECT_FALSE(PreviewRuns());
        // The camera can be tried again from the menu.
        EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
        EXPECT_EQ(Commands(), "00001");
    }
}

TEST_F(Form1Test, MalformedFileIsReadAndLeftAlone) {
    script_->AddCamera("A");
    const QByteArray file = "\r\nmaybe\r\n7\r\n\r\n\"A\"\r\n\"Say \"\"hi\"\"\"\r\n";
    WriteSettings(file);
    Open();
    EXPECT_EQ(Captions(), (QStringList{"A", "Say \"hi\""}));
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(services_->GraphsCreated(), 0);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Settings(), file);
    // The first change writes the whole list in the proper format.
    Choose(0);
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"A\"\r\n\"Say \"\"hi\"\"\"\r\n");
}

TEST_F(Form1Test, UnwritableSettingsAreReportedAndTheOldFileKept) {
    // A folder where the file should go cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Settings.txt/keep")));
    form_ = std::make_unique<Form1>(services_, messages_);
    form_->mnuCamerasConfigPin->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(
        messages_->shown[0].text.startsWith("The camera list could not be saved:\r\n\r\n" +
                                            QDir::current().absoluteFilePath("Settings.txt")));
    EXPECT_TRUE(QDir(QStringLiteral("Settings.txt/keep")).exists());
}

// ---- Starting, switching, stopping -----------------------------------------------------

class Form1Running : public Form1Fixture {
  protected:
    // Cameras A and B work; A runs.
    void SetUp() override {
        Form1Fixture::SetUp();
        script_->AddCamera("A");
        script_->AddCamera("B");
        WriteSettings("#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n");
        Open();
        ASSERT_TRUE(PreviewRuns());
    }
};

TEST_F(Form1Running, SwitchingStopsOneAndStartsTheOther) {
    Snap();
    ASSERT_FALSE(SnapshotBlank());
    Choose(1);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(form_->CurrentCameraIndex(), 1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "off+"}));
    EXPECT_EQ(Commands(), "11111");
    EXPECT_TRUE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n");
    EXPECT_EQ(script_->Count("Stop"), 1);
}

TEST_F(Form1Running, FailedSwitchRestartsThePreviousCamera) {
    // Reopened with a camera in the file that the graph does not know.
    WriteSettings("#FALSE#\r\n0\r\n\"A\"\r\n\"Gone\"\r\n");
    Open();
    ASSERT_TRUE(PreviewRuns());
    Snap();
    messages_->shown.clear();
    SettingsFile::Remove();  // a write shows as the file coming back
    Choose(1);
    ASSERT_EQ(messages_->Texts(), QStringList{StartFailed("Gone", "1")});
    EXPECT_EQ(messages_->shown[0].icon, Icon::Information);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(form_->CurrentCameraIndex(), 0);
    EXPECT_EQ(ItemStates(), (QStringList{"off+", "on"}));
    EXPECT_EQ(Commands(), "11111");
    EXPECT_FALSE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"A\"\r\n\"Gone\"\r\n");
}

TEST_F(Form1Running, FailedSwitchWhoseRestartFailsTooEndsWithNoCamera) {
    Snap();
    script_->FailOn("Filter B", hr::E_FAIL);
    script_->FailOn("Filter A", hr::E_UNEXPECTED);
    Choose(1);
    EXPECT_EQ(messages_->Texts(),
              (QStringList{StartFailed("B", "0x80004005"), SelectedFailed("A", "0x8000FFFF")}));
    EXPECT_FALSE(PreviewRuns());
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
    EXPECT_EQ(Commands(), "00001");  // nothing to snap without a camera
    EXPECT_TRUE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
    // Both can be started again once they work.
    script_->ClearFailures();
    Choose(1);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(ItemStates(), (QStringList{"on", "off+"}));
}

TEST_F(Form1Running, StopClearsAndRecordsNoCamera) {
    Snap();
    form_->mnuCamerasStop->trigger();
    EXPECT_FALSE(PreviewRuns());
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
    EXPECT_EQ(Commands(), "00001");
    EXPECT_TRUE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
    const int graphs = services_->GraphsCreated();
    Open();
    EXPECT_EQ(services_->GraphsCreated(), graphs);
}

TEST_F(Form1Running, ChoosingAFailingCameraWhileNoneRunsChangesNothing) {
    form_->mnuCamerasStop->trigger();
    const QByteArray before = Settings();
    SettingsFile::Remove();
    script_->FailOn("Filter B", hr::E_FAIL);
    Choose(1);
    EXPECT_EQ(messages_->Texts(), QStringList{StartFailed("B", "0x80004005")});
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
    EXPECT_EQ(Commands(), "00001");
    EXPECT_FALSE(SettingsExist());
    Q_UNUSED(before);
}

TEST_F(Form1Running, RemoveEmptiesTheListAndDeletesTheFile) {
    Snap();
    form_->mnuCamerasConfigPin->trigger();
    form_->mnuCamerasRemove->trigger();
    EXPECT_FALSE(PreviewRuns());
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(ItemStates(), QStringList{"off"});
    EXPECT_EQ(form_->mnuCamerasStart->actions().size(), 1);
    EXPECT_EQ(Commands(), "00000");
    EXPECT_FALSE(form_->mnuCamerasConfigPin->isChecked());
    EXPECT_FALSE(SettingsExist());
    EXPECT_FALSE(SnapshotBlank());  // the snapshot stays
    EXPECT_TRUE(messages_->shown.empty());
    Open();
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    // Again, with the file already gone: no message.
    form_->mnuCamerasRemove->setEnabled(true);
    form_->mnuCamerasRemove->trigger();
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(Form1Running, PinPagesComeUpOnlyWithTheOption) {
    Choose(1);
    EXPECT_EQ(script_->Count("PinPropertyPages.Show"), 0);
    form_->mnuCamerasConfigPin->trigger();
    Choose(0);
    EXPECT_EQ(script_->Count("PinPropertyPages.Show"), 1);
    form_->mnuCamerasConfigFilter->trigger();
    EXPECT_EQ(script_->Count("FilterPropertyPages.Show"), 1);
}

TEST_F(Form1Running, SnapshotAreaTakesTheVideoProportions) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{640, 480}, Case{1280, 720}, Case{400, 400}}) {
        script_->SetVideoSize(c.width, c.height);
        Choose(form_->CurrentCameraIndex() == 0 ? 1 : 0);
        const double ratio = double(c.height) / c.width;
        const double innerTwips =
            Twips::FromPixelsX(form_->picSnapshot->contentsRect().width(), form_.get());
        const int expected =
            Twips::ToPixelsY(ratio * innerTwips + Twips::FromPixelsY(2, form_.get()), form_.get());
        EXPECT_EQ(form_->picSnapshot->height(), expected) << c.width << "x" << c.height;
        EXPECT_EQ(form_->picSnapshot->contentsRect().height(),
                  qRound(ratio * form_->picSnapshot->contentsRect().width()));
    }
}

TEST_F(Form1Running, CameraFailingWhileRunningIsReportedAndCanBeRestarted) {
    services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("Device unplugged"));
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nA\r\n\r\nError 0x80004005"));
    EXPECT_EQ(messages_->shown[0].icon, Icon::Information);
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
    EXPECT_EQ(Commands(), "00001");
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
    Choose(0);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(ItemStates(), (QStringList{"off+", "on"}));
}

// ---- Adding a camera -------------------------------------------------------------------

TEST_F(Form1Test, FirstCameraReplacesThePlaceholder) {
    script_->AddCamera("USB Cam & Co");
    Open();
    AddCamera("USB Cam & Co");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), QStringList{"USB Cam & Co"});
    EXPECT_EQ(form_->mnuCamerasStartChoice[0]->text(), "USB Cam && Co");  // no mnemonic
    EXPECT_EQ(ItemStates(), QStringList{"off+"});
    EXPECT_EQ(Commands(), "11111");
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"USB Cam & Co\"\r\n");
}

TEST_F(Form1Running, AddingWhileAnotherRunsAppendsTheNewCamera) {
    script_->AddCamera("C");
    Snap();
    AddCamera("C");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Captions(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on", "off+"}));
    EXPECT_EQ(Commands(), "11111");
    EXPECT_FALSE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n2\r\n\"A\"\r\n\"B\"\r\n\"C\"\r\n");
    // A camera differing only in letter case is another camera.
    script_->AddCamera("c");
    AddCamera("c");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Captions(), (QStringList{"A", "B", "C", "c"}));
    EXPECT_EQ(form_->CurrentCameraIndex(), 3);
}

TEST_F(Form1Running, DuplicatesAreRefusedWithoutTouchingTheCamera) {
    const int graphs = services_->GraphsCreated();
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        messages_->shown.clear();
        AddCamera(name);
        ASSERT_EQ(messages_->shown.size(), 1u);
        EXPECT_EQ(messages_->shown[0].text, "Camera:" + name + "\r\n\r\nIs already in the menu.");
        EXPECT_EQ(messages_->shown[0].icon, Icon::None);
    }
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(services_->GraphsCreated(), graphs);
    EXPECT_EQ(Captions(), (QStringList{"A", "B"}));
}

TEST_F(Form1Running, AddingAFailingCameraRestartsThePreviousOne) {
    script_->AddCamera("Bad");
    script_->FailOn("Filter Bad", hr::E_FAIL);
    AddCamera("Bad");
    EXPECT_EQ(messages_->Texts(), QStringList{StartFailed("Bad", "0x80004005")});
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), (QStringList{"A", "B"}));
    EXPECT_EQ(ItemStates(), (QStringList{"off+", "on"}));
    EXPECT_EQ(Commands(), "11111");
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n");

    // Both fail: two messages, the second one's.
    messages_->shown.clear();
    script_->FailOn("Filter A", hr::E_FAIL);
    AddCamera("Bad");
    EXPECT_EQ(messages_->Texts(),
              (QStringList{StartFailed("Bad", "0x80004005"), SelectedFailed("A", "0x80004005")}));
    EXPECT_FALSE(PreviewRuns());
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
    EXPECT_EQ(Commands(), "00001");
}

TEST_F(Form1Test, AddingAFailingCameraWithNoneRunningChangesNothing) {
    // Offered by the device list but not a camera the graph can use: Error 1.
    script_->SetDevices({{QStringLiteral("Ghost"), QString()}});
    Open();
    AddCamera("Ghost");
    EXPECT_EQ(messages_->Texts(), QStringList{StartFailed("Ghost", "1")});
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(Commands(), "00000");
    EXPECT_FALSE(SettingsExist());
}

TEST_F(Form1Test, CancelledChooserChangesNothing) {
    script_->AddCamera("A");
    Open();
    AnswerChooser([](Form2& chooser) { chooser.cmdCancel->click(); });
    form_->mnuCamerasAddNew->trigger();
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(services_->GraphsCreated(), 0);
    EXPECT_FALSE(SettingsExist());
}

// ---- Snapshots ---------------------------------------------------------------------------

TEST_F(Form1Running, SnapDrawsTheFrameStretchedIntoTheArea) {
    messages_->onShow = [] { ADD_FAILURE() << "no message expected"; };
    const QImage& image = Snap();
    ASSERT_EQ(image.size(), QSize(form_->picSnapshot->contentsRect().size()));
    // The 640x480 frame fills the area; the pattern's top half is red, green follows y
    // and blue follows x.
    const double sx = 640.0 / image.width(), sy = 480.0 / image.height();
    for (const QPoint p : {QPoint(10, 10), QPoint(100, 50), QPoint(30, image.height() - 20)}) {
        const QRgb got = image.pixel(p);
        const uint32_t want = MediaScript::PatternPixel(int(p.x() * sx), int(p.y() * sy));
        EXPECT_NEAR(qRed(got), int((want >> 16) & 0xFF), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(got), int((want >> 8) & 0xFF), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(got), int(want & 0xFF), 4) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(form_->cmdSnap->isEnabled());
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Form1Running, SnapThatGetsNoPictureKeepsTheArea) {
    Snap();
    const QImage before = form_->picSnapshot->Image();
    // A frame whose header no bitmap accepts.
    script_->SetImageFiller(
        [](int32_t& size, int32_t* buffer) { std::fill(buffer, buffer + size / 4, 0); });
    bool buttonsOffDuringMessage = false;
    messages_->onShow = [&] {
        buttonsOffDuringMessage = !form_->cmdSnap->isEnabled() && !form_->cmdSnapSave->isEnabled();
    };
    form_->cmdSnap->click();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(messages_->shown[0].text, "Snap failed.\r\n\r\nError 600");
    EXPECT_EQ(messages_->shown[0].icon, Icon::None);
    EXPECT_EQ(messages_->shown[0].cursor, Qt::WaitCursor);
    EXPECT_TRUE(buttonsOffDuringMessage);
    EXPECT_EQ(form_->picSnapshot->Image(), before);
    EXPECT_TRUE(form_->cmdSnap->isEnabled());
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);

    // A media error raised by the grab is reported with its number.
    messages_->shown.clear();
    script_->FailOn("GetCurrentImage", hr::E_OUTOFMEMORY);
    form_->cmdSnap->click();
    EXPECT_EQ(messages_->Texts(), QStringList{"Snap failed.\r\n\r\nError 0x8007000E"});
    EXPECT_TRUE(form_->cmdSnap->isEnabled());
}

TEST_F(Form1Running, SnapSaveWritesAJpegAndRemembersNameAndFolder) {
    QTemporaryDir out;
    std::vector<OpenFileNameA> records;
    QString answer = out.filePath("shot1.jpg");
    form_->SetSaveDialogRunner([&](const OpenFileNameA& record) -> std::optional<QString> {
        records.push_back(record);
        return answer;
    });
    form_->cmdSnapSave->click();
    EXPECT_TRUE(messages_->shown.empty());
    QImageReader reader(answer);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(640, 480));
    EXPECT_FALSE(SnapshotBlank());
    EXPECT_EQ(form_->SaveFileTitle(), "shot1.jpg");
    EXPECT_TRUE(form_->cmdSnap->isEnabled());
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);

    answer = out.filePath("shot2.jpg");
    form_->cmdSnapSave->click();
    ASSERT_EQ(records.size(), 2u);
    // The first dialog: "capture" in the program's folder; the next: the last file's.
    EXPECT_TRUE(records[0].lpstrFile.startsWith(QByteArray("capture\0", 8)));
    EXPECT_EQ(records[0].lpstrInitialDir, QCoreApplication::applicationDirPath().toLocal8Bit());
    EXPECT_EQ(records[0].lpstrTitle, "Save capture to disk");
    EXPECT_EQ(records[0].lpstrDefExt, ".jpg");
    EXPECT_EQ(records[0].lpstrFilter, QByteArray("JPEG Photographs (*.jpg)\0*.jpg\0", 31));
    EXPECT_EQ(records[0].Flags, 0x284802u);
    EXPECT_TRUE(records[1].lpstrFile.startsWith(QByteArray("shot1.jpg\0", 10)));
    EXPECT_EQ(records[1].lpstrInitialDir, QDir(out.path()).absolutePath().toLocal8Bit());
    EXPECT_TRUE(QFile::exists(answer));
}

TEST_F(Form1Running, SnapSaveCancelledDoesNothing) {
    const int grabs = script_->Count("GetCurrentImage");
    form_->SetSaveDialogRunner([](const OpenFileNameA&) { return std::optional<QString>(); });
    form_->cmdSnapSave->click();
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(script_->Count("GetCurrentImage"), grabs);
    EXPECT_TRUE(SnapshotBlank());
    EXPECT_EQ(form_->SaveFileTitle(), "capture");
}

TEST_F(Form1Running, SnapSaveReportsAFileThatCouldNotBeWritten) {
    const QString path = dir_.filePath("no such folder/shot.jpg");
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return path; });
    form_->cmdSnapSave->click();
    EXPECT_EQ(messages_->Texts(),
              QStringList{"Snap+Save failed.\r\n\r\nThe file could not be written:\r\n\r\n" +
                          QDir::toNativeSeparators(path)});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(SnapshotBlank());  // the frame was still taken and shown
    EXPECT_EQ(form_->SaveDirectory(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
}

TEST_F(Form1Test, SnapWithoutACameraReportsError200) {
    Open();
    form_->cmdSnap_Click();
    EXPECT_EQ(messages_->Texts(), QStringList{"Snap failed.\r\n\r\nError 200"});
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return dir_.filePath("x.jpg"); });
    form_->cmdSnapSave_Click();
    EXPECT_EQ(messages_->shown.back().text, "Snap+Save failed.\r\n\r\nError 200");
    EXPECT_EQ(form_->SaveFileTitle(), "x.jpg");
    EXPECT_FALSE(QFile::exists(dir_.filePath("x.jpg")));
}

// ---- Unload --------------------------------------------------------------------------------

TEST_F(Form1Running, CloseStopsTheCameraAndWritesNothing) {
    script_->AddCamera("C");
    AddCamera("C");
    QPointer<Form2> chooser = form_->Chooser();
    ASSERT_TRUE(chooser);
    SettingsFile::Remove();
    form_->close();
    EXPECT_FALSE(PreviewRuns());
    EXPECT_FALSE(chooser);
    EXPECT_FALSE(SettingsExist());
}

TEST_F(Form1Running, MediaErrorsOfStopAreSurvived) {
    script_->FailOn("Stop", hr::E_FAIL);
    form_->mnuCamerasRemove->trigger();
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The camera could not be stopped.\r\n\r\nError 0x80004005"});
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    // The preview is free for the next camera.
    EXPECT_EQ(form_->dspPreview->State(), 0);
    script_->ClearFailures();
    script_->SetDevices({{QStringLiteral("B"), QString()}});
    AddCamera("B");
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), QStringList{"B"});
    EXPECT_EQ(messages_->shown.size(), 1u);

    // A stop that fails while switching: the next camera starts all the same.
    script_->FailOn("Stop", hr::E_FAIL, 0, 1);
    messages_->shown.clear();
    script_->SetDevices({{QStringLiteral("A"), QString()}});
    AddCamera("A");
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The camera could not be stopped.\r\n\r\nError 0x80004005"});
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), (QStringList{"B", "A"}));
    form_->close();
}

}  // namespace
