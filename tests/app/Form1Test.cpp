/*
 * Drives the main window through its menu actions, buttons and keys, with scripted media services
 * in place of cameras and a recording presenter in place of message boxes. A test usually sets up
 * script_ and Settings.txt first and then calls Open(), because loading may already start the
 * camera the settings name. After each step it compares what the user would notice (menu items,
 * enabled commands, snapshot, message texts) with the exact bytes of the settings file.
 * Form1Running begins with camera A running, while Form1Test begins with nothing set up. Calling
 * Open() again in a test stands for the next run of the program, so what was saved must load back.
 */
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "Form1Fixture.h"
#include "app/SettingsFile.h"

namespace {

using Icon = MessagePresenter::Icon;

// The blank line between the parts of a message. Texts are compared whole, so the number of line
// ends counts.
const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// The message for a camera the user has just switched to or added that does not start. The code is
// passed as text because it has two forms: the preview's own small number, such as 1, or a media
// error in hexadecimal, such as 0x80004005.
QString StartFailed(const QString& name, const QString& code) {
    return QStringLiteral("Camera may not be connected or not a valid webcam:") + kCrLf2 + name +
           kCrLf2 + QStringLiteral("BuildGraph error ") + code;
}
// The message for a camera that was started without being picked just now: the one the settings
// file names at load, or the one that ran before when its restart fails after a failed switch or
// add.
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
    // Equal limits leave nothing to resize, which is also why the maximize button is absent above.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed size
    EXPECT_FALSE(form.windowIcon().availableSizes().isEmpty());
    for (int size : {16, 24, 48}) {
        EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.font().family(), "Tahoma");

    // At 96 dots per inch 15 twips make a pixel: the client area is 9990 x 5340 twips.
    ASSERT_EQ(form.logicalDpiX(), 96);
    ASSERT_EQ(form.logicalDpiY(), 96);
    // 9990 / 15 = 666 and 5340 / 15 = 356. The sizes hold at 96 dots per inch alone, so the two
    // assertions before this end the test on a display with another resolution.
    EXPECT_EQ(form.centralWidget()->size(), QSize(666, 356));
    struct Expected {
        QWidget* widget;
        QRect geometry;
    };
    // The two columns mirror each other: the left one spans 6 to 6 + 322 = 328, the right one 338
    // to 660, which leaves the same 6 pixels to the edge at 666. 3698 / 15 is 246.5, rounded to
    // 247, and 247 + 81 gives the 328 of the preview's right edge.
    const Expected table[] = {
        {form.Label1, QRect(6, 4, 322, 17)},
        {form.Label2, QRect(338, 4, 322, 17)},
        {form.picSnapshot, QRect(338, 24, 322, 264)},
        // 3698 twips: "Snap" ends where the preview ends, at 328.
        {form.cmdSnap, QRect(247, 316, 81, 33)},
        {form.cmdSnapSave, QRect(338, 316, 81, 33)},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(e.widget->geometry(), e.geometry) << e.widget->objectName().toStdString();
    }
    // The preview's height is not compared; its place and width are what the layout has to match.
    EXPECT_EQ(form.dspPreview->pos(), QPoint(6, 24));
    EXPECT_EQ(form.dspPreview->width(), 322);
    EXPECT_EQ(form.Label1->text(), "Preview");
    EXPECT_EQ(form.Label2->text(), "Snapshot");
    EXPECT_EQ(form.cmdSnap->text(), "Snap");
    EXPECT_EQ(form.cmdSnapSave->text(), "Snap+Save");

    // The menu, item by item.
    ASSERT_EQ(form.menuBar()->actions().size(), 3);
    EXPECT_EQ(form.menuBar()->actions()[0]->text(), "Cameras");
    EXPECT_EQ(form.menuBar()->actions()[1]->text(), "View");
    EXPECT_EQ(form.menuBar()->actions()[2]->text(), "Capture");
    QStringList items;
    for (QAction* a : form.mnuCameras->actions()) {
        items.push_back(a->isSeparator() ? "-" : a->text());
    }
    EXPECT_EQ(items, (QStringList{"Configure capture properties on start", "-", "Start camera",
                                  "Configure camera properties...", "Stop camera", "-",
                                  "Add new camera...", "Remove camera list"}));
    EXPECT_TRUE(form.mnuCamerasConfigPin->isCheckable());
    EXPECT_TRUE(form.mnuCamerasAddNew->isEnabled());
    // An empty list still leaves one item in the submenu, the placeholder, so code that counts
    // items must not take it for a camera.
    ASSERT_EQ(form.mnuCamerasStart->actions().size(), 1);
    EXPECT_EQ(form.mnuCamerasStart->actions()[0]->text(), "no cameras");
}

// "Start camera" holds one item a camera, in the list's order, with the items' states,
// whenever it opens: after a load, after a camera was added and after the list was removed.
TEST_F(Form1Test, StartCameraHoldsEveryCameraInOrderWhenItOpens) {
    script_->AddCamera("A");
    script_->AddCamera("B");
    script_->AddCamera("New");
    WriteSettings("#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n\"Fish & Chips\"\r\n");
    Form1& form = Open();
    ASSERT_TRUE(PreviewRuns());
    const auto opened = [&] {
        // The menu is looked up through form_ on each call, so the lambda also serves the window
        // that the last Open() of this test puts in place.
        QMenu* start = form_->mnuCamerasStart;
        start->popup(QPoint(0, 0));
        QStringList shown;
        for (QAction* a : start->actions()) {
            // Each item becomes its text, then " off" if it is disabled and " +" if it is checked.
            // The running camera is both, so B at index 1 reads "B off +". The raw text is used
            // here, hence the doubled ampersand in "Fish && Chips".
            shown.push_back(a->text() + (a->isEnabled() ? "" : " off") +
                            (a->isChecked() ? " +" : ""));
        }
        start->hide();
        return shown;
    };
    EXPECT_EQ(opened(), (QStringList{"A", "B off +", "Fish && Chips"}));
    QMenu* start = form.mnuCamerasStart;
    // The submenu and mnuCamerasStartChoice must hold the same action objects in the same order,
    // since other code starts a camera by its position in that vector.
    EXPECT_EQ(start->actions(), (QList<QAction*>(form.mnuCamerasStartChoice.begin(),
                                                 form.mnuCamerasStartChoice.end())));

    // "New" is known to the script but missing from the file. Adding it also starts it, so the
    // mark moves from B to the new last item.
    AddCamera("New");
    EXPECT_EQ(opened(), (QStringList{"A", "B", "Fish && Chips", "New off +"}));
    // Choosing an item of the open menu starts its camera.
    start->popup(QPoint(0, 0));
    start->actions()[0]->trigger();
    start->hide();
    EXPECT_EQ(form.CurrentCameraIndex(), 0);
    EXPECT_EQ(opened(), (QStringList{"A off +", "B", "Fish && Chips", "New"}));

    form.mnuCamerasRemove->trigger();
    EXPECT_EQ(opened(), (QStringList{"no cameras off"}));
    AddCamera("New");
    EXPECT_EQ(opened(), (QStringList{"New off +"}));

    // The next run's menu is the file's list, whole.
    Open();
    // "New" was saved as the running camera at index 0, so the new window starts it again and its
    // item is off and checked at once.
    EXPECT_EQ(opened(), (QStringList{"New off +"}));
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
    // No graph was built, so loading without a file touches no camera.
    EXPECT_EQ(services_->GraphsCreated(), 0);
}

// Settings.txt holds the option as #TRUE# or #FALSE#, then the zero-based index of the running
// camera or -1 for none, then one quoted name a line. With no cameras the first two lines are all
// there is. The toggle saves at once, without waiting for the window to close.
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

// Names whose bytes are not UTF-8 (a Latin-1 name, stray bytes) are written back byte
// for byte at the next save.
TEST_F(Form1Test, NamesThatAreNotUtf8AreKeptByteForByte) {
    // The first name has a lone Latin-1 byte, the second ends in a three-byte sequence cut short,
    // and the third is valid UTF-8. A hex escape takes in every hex digit after it, so a letter
    // from a to f must not directly follow one of these.
    const QByteArray names =
        "\"Cam\xe9ra\"\r\n\"stray \xff\xfe\x80 \xe2\x82\"\r\n\"K\xc3\xa4mera\"\r\n";
    WriteSettings("#FALSE#\r\n-1\r\n" + names);
    Open();
    EXPECT_EQ(Captions().size(), 3);
    // The caption of the valid name is the one compared by text. The other two are merely counted
    // here, and their bytes are checked through the save below.
    EXPECT_EQ(Captions()[2], QString::fromUtf8("K\xc3\xa4mera"));
    // Toggling the option is the simplest change that rewrites the whole file, names included.
    form_->mnuCamerasConfigPin->trigger();
    EXPECT_EQ(Settings(), "#TRUE#\r\n-1\r\n" + names);
}

TEST_F(Form1Test, FileWithCamerasAndNoneRunningStartsNothing) {
    // Lone LF line ends: a file the program would write differently, so any rewrite shows.
    const QByteArray file = "#FALSE#\n-1\n\"A\"\n\"B, with comma\"\n\"C\"\n";
    WriteSettings(file);
    Open();
    EXPECT_EQ(Captions(), (QStringList{"A", "B, with comma", "C"}));
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on", "on"}));
    // With names in the list and no camera running, the last of the five commands is the one that
    // is on. A running camera gives "11111" and an empty list "00000".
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
    // The option is on in this file, so the capture pages come up in the middle of the start. That
    // gives a moment inside Load() at which to see whether the window is already visible.
    script_->onPinPagesShow = [&](const PinInfoPtr&) { visibleAtStart = form_->isVisible(); };
    // form_ has to be set before Load() runs, because the callback above reads it while Load() is
    // still starting the camera.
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

// Index 1 names the failing camera in both rounds. "Gone" is missing from the script, while "Boom"
// exists but its filter fails. Either way the name stays in the list and the index alone is
// rewritten to -1, so the next run does not try it again.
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
    // Blank lines, an option that is neither #TRUE# nor #FALSE#, and index 7 for a list of two
    // names, whose valid indexes are 0 and 1. The names are still read, with a doubled quote
    // standing for one, and no camera is taken as running.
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
    // "maybe" comes out as #FALSE#, so an option that cannot be read counts as off. The quotes
    // inside the name are doubled again on the way out.
    EXPECT_EQ(Settings(), "#FALSE#\r\n0\r\n\"A\"\r\n\"Say \"\"hi\"\"\"\r\n");
}

TEST_F(Form1Test, UnwritableSettingsAreReportedAndTheOldFileKept) {
    // A folder where the file should go cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("Settings.txt/keep")));
    // The window is built without Load(), so the message counted below can come from the save
    // alone and not from reading the folder.
    form_ = std::make_unique<Form1>(services_, messages_);
    form_->mnuCamerasConfigPin->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    // The text is compared up to the path; the reason that follows it is left open.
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
        // The base class goes first, since the calls below use the script and the folder of the
        // fixture.
        Form1Fixture::SetUp();
        script_->AddCamera("A");
        script_->AddCamera("B");
        WriteSettings("#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n");
        Open();
        // Index 0 in the file makes Open() start A by itself. A fatal failure in SetUp() keeps the
        // test body from running, so the tests of this class can rely on a running camera.
        ASSERT_TRUE(PreviewRuns());
    }
};

TEST_F(Form1Running, SwitchingStopsOneAndStartsTheOther) {
    // A snapshot is taken first so that the blank area checked after the switch proves it was
    // cleared and not just empty from the start.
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
    // One Stop is for A alone; starting B must not stop anything a second time.
    EXPECT_EQ(script_->Count("Stop"), 1);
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
    // The counter belongs to the services, which outlive a window. If it stays the same across
    // Open(), the next run has read the -1 and started nothing.
    const int graphs = services_->GraphsCreated();
    Open();
    EXPECT_EQ(services_->GraphsCreated(), graphs);
}

TEST_F(Form1Running, RemoveEmptiesTheListAndDeletesTheFile) {
    Snap();
    // The option is switched on so that the unchecked state below shows the removal resetting it
    // along with the list.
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
    // The option is still off for this switch, so the count must stay 0. After the toggle, the
    // next start brings the pages up once. The filter's pages have their own command and come up
    // without regard to the option.
    Choose(1);
    EXPECT_EQ(script_->Count("PinPropertyPages.Show"), 0);
    form_->mnuCamerasConfigPin->trigger();
    Choose(0);
    EXPECT_EQ(script_->Count("PinPropertyPages.Show"), 1);
    form_->mnuCamerasConfigFilter->trigger();
    EXPECT_EQ(script_->Count("FilterPropertyPages.Show"), 1);
}

TEST_F(Form1Running, PropertyPagesThatFailAreReportedAndTheCameraGoesOn) {
    script_->FailOn("FilterPropertyPages.Show", hr::E_FAIL);
    form_->mnuCamerasConfigFilter->trigger();
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The camera's properties could not be shown.\r\n\r\nError 0x80004005"});
    EXPECT_EQ(messages_->shown[0].icon, Icon::None);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Commands(), "11111");

    // The capture pin's pages at start: the camera starts with the format it has.
    messages_->shown.clear();
    // The failing pages belong to the start of B, so the option must be on before the switch. The
    // failure is reported, yet B becomes the running camera and is saved with index 1.
    script_->FailOn("PinPropertyPages.Show", hr::E_INVALIDARG);
    form_->mnuCamerasConfigPin->trigger();
    Choose(1);
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The capture properties could not be shown.\r\n\r\nError 0x80070057"});
    EXPECT_EQ(messages_->shown[0].icon, Icon::None);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(ItemStates(), (QStringList{"on", "off+"}));
    EXPECT_EQ(Settings(), "#TRUE#\r\n1\r\n\"A\"\r\n\"B\"\r\n");
}

TEST_F(Form1Running, SnapshotAreaTakesTheVideoProportions) {
    ASSERT_EQ(form_->logicalDpiY(), 96);
    // The area is 322 pixels wide with a one-pixel border: 320 inside. Its height becomes
    // the video's proportion of that, plus the border.
    ASSERT_EQ(form_->picSnapshot->contentsRect().width(), 320);
    struct Case {
        int width, height;
        int expected;
    };
    // Expected height = 320 * height / width + 2. For 640x480 that is 240 + 2 = 242, and for
    // 1280x720 it is 180 + 2 = 182. For 1920x200 the quotient 33.3 becomes 33, plus 2 gives 35.
    // The last case would need 320002 and is cut to 16384.
    const Case cases[] = {
        {640, 480, 242},
        {1280, 720, 182},
        {400, 400, 322},
        {1920, 200, 35},
        // A video far taller than wide: as tall as the window system lets an area be.
        {10, 10000, 16384},
    };
    for (const Case& c : cases) {
        script_->SetVideoSize(c.width, c.height);
        // Picks whichever of A and B is not running, so each case is a real start that takes up
        // the new video size. The item of the running camera is off and would start nothing.
        Choose(form_->CurrentCameraIndex() == 0 ? 1 : 0);
        ASSERT_TRUE(PreviewRuns());
        EXPECT_EQ(form_->picSnapshot->height(), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(form_->picSnapshot->width(), 322);
        EXPECT_EQ(form_->picSnapshot->pos(), QPoint(338, 24));
    }
    // The height stays after the camera stops.
    form_->mnuCamerasStop->trigger();
    // This is the height of the last case in the table; reordering the cases changes it.
    EXPECT_EQ(form_->picSnapshot->height(), 16384);
}

TEST_F(Form1Running, CameraFailingWhileRunningIsReportedAndCanBeRestarted) {
    services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("Device unplugged"));
    // The failure reaches the window through the event loop and not inside FailDevice(), so the
    // test waits up to 5 seconds for the message before it looks at any state.
    QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith(
        "Camera stopped working, may have been disconnected:\r\n\r\nA\r\n\r\nError 0x80004005"));
    EXPECT_EQ(messages_->shown[0].icon, Icon::Information);
    EXPECT_EQ(form_->CurrentCameraIndex(), -1);
    EXPECT_EQ(ItemStates(), (QStringList{"on", "on"}));
    EXPECT_EQ(Commands(), "00001");
    // The lost camera is recorded as not running, but its name stays in the list, which is what
    // lets it be started again below.
    EXPECT_EQ(Settings(), "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
    Choose(0);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(ItemStates(), (QStringList{"off+", "on"}));
}

// ---- Every command follows the window's state ---------------------------------------------

// Each event that changes which camera runs, the list, or a snapshot under way, and every
// command's state after it (or, for a moment inside a command, at that moment): see
// AllCommands for the columns.
TEST_F(Form1Test, EveryCommandFollowsEachEvent) {
    // C is known to the script but appears in none of the files, so the cases that add a camera
    // have one to add.
    script_->AddCamera("A");
    script_->AddCamera("B");
    script_->AddCamera("C");
    const QByteArray aRuns = "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n";
    const QByteArray aRunsWithPages = "#TRUE#\r\n0\r\n\"A\"\r\n\"B\"\r\n";
    const QByteArray noneRuns = "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n";
    const QByteArray bRuns = "#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n";
    QString seen;  // the commands at a moment inside a command, when a case takes it
    // Shown pages hold the start at a point where the camera is not running yet. The callback
    // notes the commands at that moment.
    const auto seeDuringPinPages = [&] {
        script_->onPinPagesShow = [&](const PinInfoPtr&) { seen = AllCommands(); };
    };
    struct Case {
        const char* event;
        QByteArray settings;           // empty: no file
        // Runs ahead of Open(), for cases whose moment or failure falls within loading. Everything
        // that needs a window belongs in act, because before this runs form_ may still hold the
        // window of the previous case.
        std::function<void()> before;  // before the window loads
        std::function<void()> act;     // once it is open
        QString expected;
    };
    // Left of the slash stand the items of "Start camera", right of it one digit a command. The
    // trailing plus appears in the rows whose file has the option on. The last digit follows
    // whether the list has names, and the one before it is on in every row, even with an empty
    // list.
    const Case cases[] = {
        {"opened without a file", {}, {}, {}, "off / 00000010"},
        {"opened with a list, none ran", noneRuns, {}, {}, "on on / 00000011"},
        {"opened, the camera that ran starts again", aRuns, {}, {}, "off+ on / 11111111"},
        // While the pages are up the camera of the file does not run yet.
        {"opened, capture pages of the camera being started",
         aRunsWithPages,
         [&] { seeDuringPinPages(); },
         {},
         "on on / 00000011 +"},
        {"opened, the camera that ran fails to start",
         bRuns,
         [&] { script_->FailOn("Filter B", hr::E_FAIL); },
         {},
         "on on / 00000011"},
        {"camera switched", aRuns, {}, [&] { Choose(1); }, "on off+ / 11111111"},
        // The camera that ran is stopped while the other is tried: nothing runs to be
        // stopped, configured or snapped.
        {"capture pages of the camera switched to",
         aRunsWithPages,
         {},
         [&] {
             // Set after the window is open, because loading this file shows A's pages too. A
             // value noted there could otherwise stand in for the one from B's pages.
             seeDuringPinPages();
             Choose(1);
         },
         "on on / 00000011 +"},
        {"switch fails, the camera that ran starts again",
         aRuns,
         {},
         [&] {
             // Failures are added after Open(), when A already runs. The failed switch has stopped
             // A by then, so "off+" for A means it was started a second time.
             script_->FailOn("Filter B", hr::E_FAIL);
             Choose(1);
         },
         "off+ on / 11111111"},
        {"switch fails and so does the camera that ran",
         aRuns,
         {},
         [&] {
             // With both filters failing, neither the switch nor the restart succeeds, and the
             // window ends in the same state as after a plain stop.
             script_->FailOn("Filter B", hr::E_FAIL);
             script_->FailOn("Filter A", hr::E_FAIL);
             Choose(1);
         },
         "on on / 00000011"},
        {"camera stopped",
         aRuns,
         {},
         [&] { form_->mnuCamerasStop->trigger(); },
         "on on / 00000011"},
        {"camera stopped, the stop failing",
         aRuns,
         {},
         [&] {
             // A stop that fails still counts as stopped: the commands are the same as in the case
             // before.
             script_->FailOn("Stop", hr::E_FAIL);
             form_->mnuCamerasStop->trigger();
         },
         "on on / 00000011"},
        {"camera stopped working",
         aRuns,
         {},
         [&] {
             services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("gone"));
             QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
         },
         "on on / 00000011"},
        {"list removed", aRuns, {}, [&] { form_->mnuCamerasRemove->trigger(); }, "off / 00000010"},
        {"first camera added", {}, {}, [&] { AddCamera("A"); }, "off+ / 11111111"},
        {"camera added while another runs",
         aRuns,
         {},
         [&] { AddCamera("C"); },
         "on on off+ / 11111111"},
        {"camera added and fails, the one that ran starts again",
         aRuns,
         {},
         [&] {
             // C fails to start, so it gets no item: two items are expected here, against three
             // when the add succeeds.
             script_->FailOn("Filter C", hr::E_FAIL);
             AddCamera("C");
         },
         "off+ on / 11111111"},
        // A snapshot under way: its message shows while the snapshot commands are off.
        {"during a snapshot",
         aRuns,
         {},
         [&] {
             // The grab is made to fail because its message appears before the command ends, which
             // gives a moment to look from inside the snapshot. The third to sixth digits are 0 at
             // that point.
             script_->FailOn("GetCurrentImage", hr::E_FAIL);
             messages_->onShow = [&] { seen = AllCommands(); };
             form_->cmdSnap->click();
         },
         "off+ on / 11000011"},
        {"after a snapshot", aRuns, {}, [&] { Snap(); }, "off+ on / 11111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Failures, callbacks, messages and the file outlast a window, so they are reset in each
        // round. A callback left from an earlier case would fill seen and hide the state the next
        // case is about.
        script_->ClearFailures();
        script_->onPinPagesShow = nullptr;
        messages_->onShow = nullptr;
        messages_->shown.clear();
        seen.clear();
        SettingsFile::Remove();
        // An empty array stands for no file at all, not for an empty one, which is why the old
        // file is removed first.
        if (!c.settings.isEmpty()) WriteSettings(c.settings);
        if (c.before) c.before();
        Open();
        if (c.act) c.act();
        // A state noted during a command wins over the final one. If a callback did not run, seen
        // stays empty and the final state is compared instead. That fails too: after the failed
        // snapshot, for example, it is "off+ on / 11111111", not "off+ on / 11000011".
        EXPECT_EQ((seen.isEmpty() ? AllCommands() : seen).toStdString(), c.expected.toStdString());
    }
}

// ---- Adding a camera -------------------------------------------------------------------

TEST_F(Form1Test, FirstCameraReplacesThePlaceholder) {
    script_->AddCamera("USB Cam & Co");
    Open();
    AddCamera("USB Cam & Co");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), QStringList{"USB Cam & Co"});
    // Captions() gives the plain name, while the item's own text has the ampersand doubled; a
    // single one would turn the next character into a shortcut mark in the menu.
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
    // Adding a camera keeps the snapshot on screen, whereas switching to a listed one clears it.
    EXPECT_FALSE(SnapshotBlank());
    EXPECT_EQ(Settings(), "#FALSE#\r\n2\r\n\"A\"\r\n\"B\"\r\n\"C\"\r\n");
    // A camera differing only in letter case is another camera.
    script_->AddCamera("c");
    AddCamera("c");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Captions(), (QStringList{"A", "B", "C", "c"}));
    // "C" and "c" are told apart, so the new one gets the next free index, 3, and is the one that
    // runs.
    EXPECT_EQ(form_->CurrentCameraIndex(), 3);
}

TEST_F(Form1Running, DuplicatesAreRefusedWithoutTouchingTheCamera) {
    // The count is taken with A running. If it is unchanged after both attempts, the duplicate was
    // refused before a graph was built, and so before A had to be stopped.
    const int graphs = services_->GraphsCreated();
    // A is the running camera and B an idle one; both count as already listed.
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

TEST_F(Form1Test, CancelledChooserChangesNothing) {
    script_->AddCamera("A");
    Open();
    // The answer is arranged before the command that opens the chooser. Cancelling must leave no
    // trace: no message, no graph, no file, and the placeholder still in the menu.
    AnswerChooser([](Form2& chooser) { chooser.cmdCancel->click(); });
    form_->mnuCamerasAddNew->trigger();
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    EXPECT_EQ(services_->GraphsCreated(), 0);
    EXPECT_FALSE(SettingsExist());
}

// ---- A camera that does not start -----------------------------------------------------

// Switching to a camera or adding one that fails: the user is told, and the camera that
// ran before runs again; when it cannot, a second message and no camera runs; when none
// ran, nothing changes.
TEST_F(Form1Test, FailedStartRestartsThePreviousCamera) {
    enum class Command { Switch, Add };
    // What becomes of A: it runs and can be restarted, it runs but fails on the restart, or it was
    // not running to begin with.
    enum class Before { RestartWorks, RestartFails, NoneRunning };
    struct Case {
        Command command;
        Before before;
        QStringList messages;
        QStringList items;
        QString commands;
        // True where A runs again at the end. When its restart fails, the snapshot is cleared with
        // it. With no camera running before, no snapshot was taken at all, so the area is blank
        // from the start.
        bool snapshotKept;
        QByteArray settings;  // empty: not written
    };
    // "B" is listed but fails with a media error; "Ghost" is offered by the device list
    // but the graph has no such camera (Error 1). "A" fails on restart when asked to.
    const QString failB = StartFailed("B", "0x80004005");
    // "Ghost" gets the same wording as a failed switch, since the user picked it just now. A's
    // failure below has the other wording, because A was restarted on the user's behalf.
    const QString failGhost = StartFailed("Ghost", "1");
    const QString failA = SelectedFailed("A", "0x8000FFFF");
    const QByteArray aRuns = "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n";
    const QByteArray noneRuns = "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n";
    // Switch and Add must behave alike, so the rows come in matching halves. A successful restart
    // writes index 0 again and a failed one writes -1. If nothing ran before, the index was -1
    // already and no file is written.
    const Case cases[] = {
        {Command::Switch, Before::RestartWorks, {failB}, {"off+", "on"}, "11111", true, aRuns},
        {Command::Switch,
         Before::RestartFails,
         {failB, failA},
         {"on", "on"},
         "00001",
         false,
         noneRuns},
        {Command::Switch, Before::NoneRunning, {failB}, {"on", "on"}, "00001", false, {}},
        {Command::Add, Before::RestartWorks, {failGhost}, {"off+", "on"}, "11111", true, aRuns},
        {Command::Add,
         Before::RestartFails,
         {failGhost, failA},
         {"on", "on"},
         "00001",
         false,
         noneRuns},
        {Command::Add, Before::NoneRunning, {failGhost}, {"on", "on"}, "00001", false, {}},
    };
    script_->AddCamera("A");
    script_->AddCamera("B");
    std::vector<DeviceItem> devices = script_->Devices();
    devices.push_back({QStringLiteral("Ghost"), QString(), QString()});
    script_->SetDevices(devices);

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "command " << int(c.command) << ", before " << int(c.before));
        // A must be able to start in Open(), so the failures of the previous round go first and
        // the new ones are added once the window is up.
        script_->ClearFailures();
        messages_->shown.clear();
        const bool aRan = c.before != Before::NoneRunning;
        WriteSettings(aRan ? aRuns : noneRuns);
        Open();
        ASSERT_EQ(PreviewRuns(), aRan);
        if (aRan) Snap();
        SettingsFile::Remove();  // a write shows as the file coming back
        // Set for the Add rows as well, where B is not started and it has no effect.
        script_->FailOn("Filter B", hr::E_FAIL);
        if (c.before == Before::RestartFails) script_->FailOn("Filter A", hr::E_UNEXPECTED);

        if (c.command == Command::Switch) {
            Choose(1);
        } else {
            AddCamera("Ghost");
        }

        EXPECT_EQ(messages_->Texts(), c.messages);
        for (const RecordingPresenter::Shown& shown : messages_->shown) {
            EXPECT_EQ(shown.icon, Icon::Information);
        }
        EXPECT_EQ(Captions(), (QStringList{"A", "B"}));
        EXPECT_EQ(ItemStates(), c.items);
        EXPECT_EQ(Commands(), c.commands);
        // The first command is on exactly in the rows where a camera runs, so it serves as the
        // flag for the checks that follow. That camera can only be A, at index 0.
        const bool runs = c.commands.startsWith('1');
        EXPECT_EQ(PreviewRuns(), runs);
        EXPECT_EQ(form_->CurrentCameraIndex(), runs ? 0 : -1);
        EXPECT_EQ(SnapshotBlank(), !c.snapshotKept);
        // A missing file is compared as an empty array, which matches the rows that expect no
        // write.
        EXPECT_EQ(SettingsExist() ? Settings() : QByteArray(), c.settings);
    }

    // Once they work, both can be started again from the menu.
    script_->ClearFailures();
    // The window is the one of the last case, with A and B listed and none running. "Ghost" did
    // not enter the list, so index 1 is still B.
    Choose(1);
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(ItemStates(), (QStringList{"on", "off+"}));
}

// ---- Snapshots ---------------------------------------------------------------------------

TEST_F(Form1Running, SnapDrawsTheFrameStretchedIntoTheArea) {
    // Fails the test at the moment a message appears, so an unexpected error is not mistaken for a
    // wrong picture.
    messages_->onShow = [] { ADD_FAILURE() << "no message expected"; };
    const QImage& image = Snap();
    ASSERT_EQ(image.size(), QSize(form_->picSnapshot->contentsRect().size()));
    // The 640x480 frame fills the area; the pattern's top half is red, green follows y
    // and blue follows x.
    const double sx = 640.0 / image.width(), sy = 480.0 / image.height();
    // The area is 320x240, so both factors are 2 and (100, 50) is compared with the frame's (200,
    // 100). The last point is (30, 220), which maps to (60, 440) in the lower half, where the
    // pattern has no red. A picture drawn upside down would therefore fail.
    for (const QPoint p : {QPoint(10, 10), QPoint(100, 50), QPoint(30, image.height() - 20)}) {
        const QRgb got = image.pixel(p);
        const uint32_t want = MediaScript::PatternPixel(int(p.x() * sx), int(p.y() * sy));
        // Stretching may blend neighbouring pixels, so each channel may differ by up to 4 levels.
        EXPECT_NEAR(qRed(got), int((want >> 16) & 0xFF), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(got), int((want >> 8) & 0xFF), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(got), int(want & 0xFF), 4) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(form_->cmdSnap->isEnabled());
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
    EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
}

// A grab can fail in two ways, and both must leave the old picture and bring the buttons back. A
// frame of zeros has no usable header and gives the preview's own number; the filler's size counts
// bytes, hence size / 4 elements. A raised media error is shown in hexadecimal.
TEST_F(Form1Running, SnapThatGetsNoPictureKeepsTheArea) {
    Snap();
    const QImage before = form_->picSnapshot->Image();
    // A frame whose header no bitmap accepts.
    script_->SetImageFiller(
        [](int32_t& size, int32_t* buffer) { std::fill(buffer, buffer + size / 4, 0); });
    bool buttonsOffDuringMessage = false;
    // The buttons are on again once the click returns, so their state during the command can be
    // seen only from inside the message.
    messages_->onShow = [&] {
        buttonsOffDuringMessage = !form_->cmdSnap->isEnabled() && !form_->cmdSnapSave->isEnabled();
    };
    form_->cmdSnap->click();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_EQ(messages_->shown[0].text, "Snap failed.\r\n\r\nError 600");
    EXPECT_EQ(messages_->shown[0].icon, Icon::None);
    // The presenter records the cursor as each message is shown. The wait cursor is still set at
    // that point and goes back to the arrow after the command.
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
    // The runner reads this variable by reference, so assigning a new path later makes the next
    // dialog return that one.
    QString answer = out.filePath("shot1.jpg");
    form_->SetSaveDialogRunner([&](const OpenFileNameA& record) -> std::optional<QString> {
        records.push_back(record);
        return answer;
    });
    form_->cmdSnapSave->click();
    EXPECT_TRUE(messages_->shown.empty());
    QImageReader reader(answer);
    EXPECT_EQ(reader.format(), "jpeg");
    // The file holds the frame at the video's size and not the 320x240 picture stretched into the
    // snapshot area.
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
    // The records keep what the dialog was given before it answered, so the first one shows the
    // defaults and the second what the first save left behind.
    EXPECT_EQ(records[0].lpstrInitialDir, QCoreApplication::applicationDirPath().toLocal8Bit());
    EXPECT_EQ(records[0].lpstrTitle, "Save capture to disk");
    EXPECT_EQ(records[0].lpstrDefExt, ".jpg");
    // The length is given because the text holds zero bytes, at which a plain literal would end:
    // 24 characters and a zero, then 5 and a zero, make 31.
    EXPECT_EQ(records[0].lpstrFilter, QByteArray("JPEG Photographs (*.jpg)\0*.jpg\0", 31));
    EXPECT_EQ(records[0].Flags, 0x284802u);
    EXPECT_TRUE(records[1].lpstrFile.startsWith(QByteArray("shot1.jpg\0", 10)));
    EXPECT_EQ(records[1].lpstrInitialDir, QDir(out.path()).absolutePath().toLocal8Bit());
    EXPECT_TRUE(QFile::exists(answer));
}

TEST_F(Form1Running, SnapSaveCancelledDoesNothing) {
    const int grabs = script_->Count("GetCurrentImage");
    // An empty optional stands for a cancelled dialog. The grab count shows that the name is asked
    // for before any frame is taken.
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
                          QDir::toNativeSeparators(path) + "\r\n\r\nNo such file or directory"});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(SnapshotBlank());  // the frame was still taken and shown
    // The folder is not taken over from a save that failed, so the next dialog does not open in
    // one that does not exist.
    EXPECT_EQ(form_->SaveDirectory(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(form_->cmdSnapSave->isEnabled());
}

TEST_F(Form1Test, SnapWithoutACameraReportsError200) {
    Open();
    // The handler is called directly because the button is off without a camera, and clicking a
    // disabled button does nothing.
    form_->cmdSnap_Click();
    EXPECT_EQ(messages_->Texts(), QStringList{"Snap failed.\r\n\r\nError 200"});
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return dir_.filePath("x.jpg"); });
    form_->cmdSnapSave_Click();
    // The first message is still in the list, so the newest one is read from its end.
    EXPECT_EQ(messages_->shown.back().text, "Snap+Save failed.\r\n\r\nError 200");
    // The chosen title is kept although no picture was taken, unlike the folder of a failed write.
    EXPECT_EQ(form_->SaveFileTitle(), "x.jpg");
    EXPECT_FALSE(QFile::exists(dir_.filePath("x.jpg")));
}

// The camera stops working while the save dialog is open: the user is told that, not a
// number, and nothing is written.
TEST_F(Form1Running, SnapSaveAfterTheCameraWentAwaySaysWhatHappened) {
    const QString path = dir_.filePath("late.jpg");
    // Plays the part of the dialog: the camera fails while it is open, and the path is returned as
    // if the user had confirmed it afterwards.
    form_->SetSaveDialogRunner([&](const OpenFileNameA&) -> std::optional<QString> {
        services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("Device unplugged"));
        // The failure arrives while the dialog's own event loop runs.
        QElapsedTimer clock;
        clock.start();
        // Stops at the first message or after 5 seconds. Without handling events here, the failure
        // would arrive only after the save had gone on with a camera that still seemed to run.
        while (messages_->shown.empty() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return path;
    });
    form_->cmdSnapSave->click();
    // The order matters: the loss of the camera is reported from within the dialog, and the save's
    // own message follows once the path is back.
    ASSERT_EQ(messages_->shown.size(), 2u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith("Camera stopped working"));
    EXPECT_EQ(messages_->shown[1].text,
              "Snap+Save failed.\r\n\r\nThe camera stopped while the file name was chosen; "
              "nothing was saved:\r\n\r\nA");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(Commands(), "00001");
}

// ---- Keys -------------------------------------------------------------------------------

TEST_F(Form1Running, KeysSnapSaveOpenTheMenuAndClose) {
    // Shortcuts go to the active window, so the test waits for activation before it sends any key.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    EXPECT_EQ(form_->cmdSnap->toolTip(), "Snap (Space)");
    EXPECT_EQ(form_->cmdSnapSave->toolTip(), "Snap+Save (Ctrl+S)");

    QTest::keyClick(form_.get(), Qt::Key_Space);
    EXPECT_FALSE(SnapshotBlank());

    QTemporaryDir out;
    // Counts the dialogs opened, so that Ctrl+S can be shown to do nothing later, once no camera
    // runs.
    int dialogs = 0;
    form_->SetSaveDialogRunner([&](const OpenFileNameA&) -> std::optional<QString> {
        ++dialogs;
        return out.filePath("key.jpg");
    });
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QFile::exists(out.filePath("key.jpg")));

    // Alt+C opens "Cameras", whose caption stays as it is.
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(form_->mnuCameras->isVisible(), 5000);
    EXPECT_EQ(form_->menuBar()->actions()[0]->text(), "Cameras");
    form_->mnuCameras->close();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->mnuCameras->isVisible(), 5000);
    EXPECT_TRUE(messages_->shown.empty());

    // Without a camera the snapshot keys do nothing (no "Error 200" message).
    form_->mnuCamerasStop->trigger();
    // The menu was open in between, so the window is made active again. Otherwise keys without
    // effect could simply mean that they did not arrive.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_.get(), Qt::Key_Space);
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages_->shown.empty());

    // Ctrl+Q closes the window as its close box does: the camera stops, nothing is written.
    Choose(0);
    ASSERT_TRUE(PreviewRuns());
    // Kept before the file is removed. It shows that choosing the camera had saved index 0, so the
    // missing file at the end means that closing wrote nothing.
    const QByteArray settings = Settings();
    SettingsFile::Remove();
    QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(PreviewRuns());
    EXPECT_FALSE(SettingsExist());
    EXPECT_EQ(settings, "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n");
}

// ---- Unload --------------------------------------------------------------------------------

TEST_F(Form1Running, CloseStopsTheCameraAndWritesNothing) {
    script_->AddCamera("C");
    AddCamera("C");
    // The chooser outlives the add that opened it. A QPointer turns null when its object is
    // deleted, so it can be tested after the window closes without touching freed memory.
    QPointer<Form2> chooser = form_->Chooser();
    ASSERT_TRUE(chooser);
    // With the file gone, a write while closing would show as the file coming back.
    SettingsFile::Remove();
    form_->close();
    EXPECT_FALSE(PreviewRuns());
    EXPECT_FALSE(chooser);
    EXPECT_FALSE(SettingsExist());
}

TEST_F(Form1Running, MediaErrorsOfStopAreSurvived) {
    // The failure stays in force until ClearFailures(), yet the list must still be emptied and the
    // preview released. Only the message tells the user that the stop went wrong.
    script_->FailOn("Stop", hr::E_FAIL);
    form_->mnuCamerasRemove->trigger();
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The camera could not be stopped.\r\n\r\nError 0x80004005"});
    EXPECT_EQ(Captions(), QStringList{"no cameras"});
    // The preview is free for the next camera.
    EXPECT_EQ(form_->dspPreview->State(), 0);
    script_->ClearFailures();
    script_->SetDevices({{QStringLiteral("B"), QString(), QString()}});
    AddCamera("B");
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), QStringList{"B"});
    // Still the one message about the failed stop: adding B to the preview raised none.
    EXPECT_EQ(messages_->shown.size(), 1u);

    // A stop that fails while switching: the next camera starts all the same.
    script_->FailOn("Stop", hr::E_FAIL, 0, 1);
    // B is running here, so adding A has to stop it first, and that stop is the one that fails.
    // The message is shown, and A is still added after B and started.
    messages_->shown.clear();
    script_->SetDevices({{QStringLiteral("A"), QString(), QString()}});
    AddCamera("A");
    EXPECT_EQ(messages_->Texts(),
              QStringList{"The camera could not be stopped.\r\n\r\nError 0x80004005"});
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Captions(), (QStringList{"B", "A"}));
    form_->close();
}

}  // namespace
