// The main window's menu "Capture": on the scripted media services for the commands'
// states and the recording's life beside its camera, on the GStreamer media layer's test
// camera and test microphone for the file itself.
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "Form1Fixture.h"
#include "app/CaptureMenu.h"
#include "app/CaptureSettings.h"
#include "fakes/ScriptedGraph.h"
#include "media/RecordingFile.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"

namespace {

// Drives the window's Capture menu through its actions and checks what follows: the command's
// state, the messages, the order of media calls and the recorded file. A test first calls
// OpenCapture, or OpenGst in the derived fixture, which writes the settings text, opens the window
// and sets capture_. On the scripted services, script_ injects failures and its call log shows the
// order of steps. On GStreamer, the finished file is decoded and compared with the result the menu
// reports. Both kinds share form_, messages_ and the temporary folder videos_.
class Form1Capture : public Form1Fixture {
  protected:
    void SetUp() override {
        // The base creates script_, so it has to run before cameras can be added to it.
        Form1Fixture::SetUp();
        ASSERT_TRUE(videos_.isValid());
        script_->AddCamera("A");
        script_->AddCamera("B");
    }

    // The window with camera A running (or none when `running` is false), recording into
    // the test's own Videos folder.
    Form1& OpenCapture(bool running = true) {
        // The second settings line is the zero-based index of the camera that Load starts: 0
        // starts A, -1 starts none. It has to be written before Open, which calls Load.
        WriteSettings(running ? "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n"
                              : "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
        // Open destroys the previous window before it builds the next, so capture_ is fetched
        // again here whenever a table-driven test reopens.
        Form1& form = Open();
        capture_ = form.Capture();
        // Set before a test can trigger a recording, so that its files land in the temporary
        // folder.
        capture_->SetVideosFolder(videos_.path());
        return form;
    }
    // "Start recording": "on"/"off", then its text.
    QString Record() const {
        return QString::fromLatin1(capture_->mnuCaptureRecord->isEnabled() ? "on " : "off ") +
               capture_->mnuCaptureRecord->text();
    }
    // Asks the window's state and not the menu text, so a test notices when the two disagree.
    bool Recording() const { return form_->State().Recording(); }
    // The log entries from `from` on that are "StartRecording", "StopRecording" or "Stop".
    QStringList RecordingLog() const {
        // A logged "StartRecording" carries the file's path, which contains the time and differs
        // from run to run. It is cut to "Start" so that the lists can be compared exactly.
        QStringList entries;
        for (const QString& e : script_->CallLog()) {
            if (e.startsWith("StartRecording") || e == "StopRecording" || e == "Stop")
                entries.push_back(e.startsWith("StartRecording") ? QStringLiteral("Start") : e);
        }
        return entries;
    }

    // Deleted with the fixture, after TearDown has destroyed the window that may still be writing
    // into it.
    QTemporaryDir videos_;
    // Not owned here. Null until OpenCapture or OpenGst sets it, and to be used only while that
    // window is in form_.
    CaptureMenu* capture_ = nullptr;
};

QStringList MenuTitles(Form1& form) {
    QStringList titles;
    for (QAction* a : form.menuBar()->actions()) titles.push_back(a->text());
    return titles;
}

TEST_F(Form1Capture, CaptureComesAfterViewWithItsItems) {
    Form1& form = OpenCapture(false);
    EXPECT_EQ(MenuTitles(form), (QStringList{"Cameras", "View", "Capture"}));
    QStringList items;
    // Separators are listed as "-" so that the grouping of the items is checked along with their
    // order.
    for (QAction* a : capture_->mnuCapture->actions())
        items.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Take photo", "Countdown", "Burst", "-", "Start recording",
                                  "Record sound", "Keep the camera's own stream", "-",
                                  "Open pictures folder", "Open videos folder"}));
    EXPECT_EQ(capture_->mnuCaptureRecord->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(capture_->mnuCaptureSound->isCheckable());
    EXPECT_TRUE(capture_->mnuCaptureKeepStream->isCheckable());
    // Nothing remembered yet: sound on, the camera's stream encoded anew.
    EXPECT_TRUE(capture_->mnuCaptureSound->isChecked());
    EXPECT_FALSE(capture_->mnuCaptureKeepStream->isChecked());
}

// "Start recording" follows every event of the window, and a recording's file is
// finished before its camera stops, whichever way it stops.
TEST_F(Form1Capture, RecordCommandFollowsEachEvent) {
    // The command toggles: one trigger starts a recording, the next stops it. The lambda reads
    // capture_ only when it is called, which matters because the table below is built before the
    // first OpenCapture, while capture_ is still null.
    const auto record = [&] { capture_->mnuCaptureRecord->trigger(); };
    struct Case {
        const char* event;
        bool running;               // camera A runs once the window is open
        std::function<void()> act;  // once it is open
        QString expected;           // "Start recording"'s state
        // What the window's own state says afterwards, checked apart from the menu text.
        bool recording;
        QStringList log;  // StartRecording ("Start"), StopRecording and Stop, in order
    };
    const Case cases[] = {
        {"no camera runs", false, {}, "off Start recording", false, {}},
        {"no camera runs, the key pressed", false, record, "off Start recording", false, {}},
        {"a camera runs", true, {}, "on Start recording", false, {}},
        {"recording", true, record, "on Stop recording", true, {"Start"}},
        {"recording stopped",
         true,
         [&] {
             record();
             record();
         },
         "on Start recording",
         false,
         {"Start", "StopRecording"}},
        {"recording, camera stopped",
         true,
         [&] {
             record();
             form_->mnuCamerasStop->trigger();
         },
         "off Start recording",
         false,
         {"Start", "StopRecording", "Stop"}},
        {"recording, camera switched",
         true,
         [&] {
             record();
             // Chooses camera B while A is being recorded. A's file is finished, then A stops; B
             // runs without a recording, so the command is enabled with its start text again.
             Choose(1);
         },
         "on Start recording",
         false,
         {"Start", "StopRecording", "Stop"}},
        {"recording, list removed",
         true,
         [&] {
             record();
             form_->mnuCamerasRemove->trigger();
         },
         "off Start recording",
         false,
         {"Start", "StopRecording", "Stop"}},
        {"recording, camera stopped working",
         true,
         [&] {
             record();
             // The failure arrives through the event loop, so the case waits for the message
             // before the states are compared. Even with the device gone, the recording is stopped
             // before the camera.
             services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("gone"));
             QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
         },
         "off Start recording",
         false,
         {"Start", "StopRecording", "Stop"}},
        {"recording failed (disk full)",
         true,
         [&] {
             record();
             // Only the recording fails here. It has ended by itself, so no StopRecording follows,
             // and the camera runs on, so no Stop is logged and the command stays enabled.
             services_->LastGraph()->FailRecording(QStringLiteral("No space left on device"));
             QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
         },
         "on Start recording",
         false,
         {"Start"}},
        {"recording could not start",
         true,
         [&] {
             // The script logs the attempt even though it fails, hence "Start" in the expected log
             // while no recording runs.
             script_->FailOn("StartRecording", hr::E_FAIL);
             record();
         },
         "on Start recording",
         false,
         {"Start"}},
        {"recording again after a stop",
         true,
         [&] {
             record();
             record();
             record();
         },
         "on Stop recording",
         true,
         {"Start", "StopRecording", "Start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Script and messages are shared by the whole table. Without clearing them, the failing
        // StartRecording of one case would also break the next one.
        script_->ClearFailures();
        messages_->shown.clear();
        OpenCapture(c.running);
        // Cleared only after opening, because opening also closes the previous case's window. The
        // "recording" case leaves its recording running, and the calls that end it must not count
        // for the case after it.
        script_->ClearLog();
        // Empty where opening the window is itself the event; calling an empty std::function would
        // throw.
        if (c.act) c.act();
        EXPECT_EQ(Record().toStdString(), c.expected.toStdString());
        EXPECT_EQ(Recording(), c.recording);
        EXPECT_EQ(RecordingLog(), c.log);
    }
}

TEST_F(Form1Capture, ClosingTheWindowFinishesTheFileFirst) {
    Form1& form = OpenCapture();
    capture_->mnuCaptureRecord->trigger();
    ASSERT_TRUE(Recording());
    // Drops the start from the log, so that only the calls made by closing are compared.
    script_->ClearLog();
    form.close();
    // The window object still exists at this point, so these calls come from close() and not from
    // its destructor.
    EXPECT_EQ(RecordingLog(), (QStringList{"StopRecording", "Stop"}));
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(Form1Capture, FilesAreNamedByTheStartTimeInTheVideosFolder) {
    OpenCapture();
    // The name holds whole seconds only, so the allowed span is widened by one second on both
    // sides.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    capture_->mnuCaptureRecord->trigger();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // value(0) gives an empty string when nothing was logged, so the match below fails with a
    // message instead of an index running out of range.
    const QString started = script_->CallLog().filter("StartRecording").value(0);
    // Captures the folder first and the start time second. The time has dashes where a clock has
    // colons, and the format string that parses it below must agree.
    const QRegularExpression name(
        QStringLiteral("^StartRecording (.*)/Quensel (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)"
                       "\\.mp4$"));
    const QRegularExpressionMatch match = name.match(started);
    ASSERT_TRUE(match.hasMatch()) << started.toStdString();
    EXPECT_EQ(match.captured(1), videos_.path());
    const QDateTime at = QDateTime::fromString(match.captured(2), "yyyy-MM-dd HH-mm-ss");
    // The milliseconds are cut off to compare at the name's precision. A start at 12:00:05.700
    // gives a lower limit of 12:00:04.000 and a name that reads back as 12:00:05.000, which lies
    // inside the span.
    EXPECT_GE(at, before.addMSecs(-before.time().msec()));
    EXPECT_LE(at, after);
}

TEST_F(Form1Capture, FailuresReachTheUserWithTheReasonAndTheFile) {
    OpenCapture();
    // The recording ends by itself: the file and the system's reason are told.
    capture_->mnuCaptureRecord->trigger();
    // Taken while the recording still runs, since RecordingNow describes the current one.
    const QString path = services_->LastGraph()->RecordingNow()->path;
    services_->LastGraph()->FailRecording(QStringLiteral("No space left on device"));
    // Waits because this failure is delivered later; the count of exactly one also catches a
    // failure that is reported twice.
    QTRY_COMPARE_WITH_TIMEOUT(messages_->shown.size(), size_t{1}, 5000);
    EXPECT_TRUE(messages_->shown[0].text.contains(path));
    EXPECT_TRUE(messages_->shown[0].text.contains("No space left on device"));
    // The camera goes on and can be recorded again.
    EXPECT_TRUE(PreviewRuns());
    EXPECT_EQ(Record(), "on Start recording");

    // A start that fails names the folder and the reason.
    messages_->shown.clear();
    script_->FailOn("StartRecording", hr::E_FAIL);
    capture_->mnuCaptureRecord->trigger();
    // No waiting here: a failed start is reported before trigger() returns.
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith("The recording could not be started:"));
    EXPECT_TRUE(messages_->shown[0].text.contains(QDir::toNativeSeparators(videos_.path())));

    // A file that could not be finished is told with its name.
    messages_->shown.clear();
    // Lifts the StartRecording failure set above; otherwise there would be no recording whose
    // finishing could fail.
    script_->ClearFailures();
    capture_->mnuCaptureRecord->trigger();
    script_->FailOn("StopRecording", hr::E_FAIL);
    capture_->mnuCaptureRecord->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.contains("could not be finished"));
    // A failed finish still leaves a result behind, marked as not finished, so the file's details
    // are not lost.
    ASSERT_TRUE(capture_->LastRecording());
    EXPECT_FALSE(capture_->LastRecording()->finished);
}

TEST_F(Form1Capture, WhyThereIsNoSoundIsToldOnce) {
    struct Case {
        const char* name;
        bool microphone;
        bool soundChecked;
        const char* told;  // what the one message says; "" none
    };
    const Case cases[] = {
        {"sound recorded", true, true, ""},
        {"no microphone", false, true, "no microphone"},
        {"sound unchecked", true, false, "\"Record sound\" is unchecked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_->shown.clear();
        script_->microphone = c.microphone;
        OpenCapture();
        // trigger() toggles the check mark, so it is used only when the mark differs from what the
        // case wants.
        if (capture_->mnuCaptureSound->isChecked() != c.soundChecked)
            capture_->mnuCaptureSound->trigger();
        // Three complete recordings in one window: the reason for missing sound may be told at the
        // first one only, so one message is expected and not three.
        for (int i = 0; i < 3; ++i) {
            capture_->mnuCaptureRecord->trigger();
            capture_->mnuCaptureRecord->trigger();
        }
        if (*c.told) {
            ASSERT_EQ(messages_->shown.size(), 1u);
            EXPECT_TRUE(messages_->shown[0].text.contains(c.told))
                << messages_->shown[0].text.toStdString();
        } else {
            EXPECT_TRUE(messages_->shown.empty());
        }
    }
}

TEST_F(Form1Capture, OptionsAreRememberedAndSettingsTxtIsUntouched) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Sends the options file into a temporary folder, so the test neither reads nor changes the
    // user's own. This has to happen before the window opens.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Becomes the subfolder in which capture.json is expected below.
    QCoreApplication::setOrganizationName(QStringLiteral("quensel-capture-test"));

    OpenCapture(false);
    // Read after opening, so the comparison below covers nothing but the two option changes.
    const QByteArray settingsBefore = Settings();
    capture_->mnuCaptureSound->trigger();
    capture_->mnuCaptureKeepStream->trigger();
    EXPECT_FALSE(capture_->mnuCaptureSound->isChecked());
    EXPECT_TRUE(capture_->mnuCaptureKeepStream->isChecked());
    EXPECT_EQ(Settings(), settingsBefore);
    EXPECT_TRUE(QFile::exists(config.filePath("quensel-capture-test/capture.json")));

    // A second window has to come up with both choices the first one made, the reverse of the
    // defaults.
    OpenCapture(false);
    EXPECT_FALSE(capture_->mnuCaptureSound->isChecked());
    EXPECT_TRUE(capture_->mnuCaptureKeepStream->isChecked());
    EXPECT_TRUE(messages_->shown.empty());

    // Name and environment belong to the whole process; left in place, they would lead later tests
    // to the options saved here.
    QCoreApplication::setOrganizationName(QString());
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(Form1Capture, OpenVideosFolderShowsTheFolderOrSaysWhyNot) {
    OpenCapture(false);
    QList<QUrl> opened;
    bool answer = true;
    // Replaces the real opener, so no file manager starts. `answer` is captured by reference, so
    // setting it to false later makes the same opener report a failure.
    capture_->SetFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    });
    // It needs no camera.
    EXPECT_TRUE(capture_->mnuCaptureOpenFolder->isEnabled());
    capture_->mnuCaptureOpenFolder->trigger();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(videos_.path())}));
    EXPECT_TRUE(messages_->shown.empty());
    answer = false;
    capture_->mnuCaptureOpenFolder->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.contains(QDir::toNativeSeparators(videos_.path())));
}

// ---- On the GStreamer media layer ---------------------------------------------------------

class Form1CaptureGst : public Form1Capture {
  protected:
    // The base still supplies videos_ and messages_; its scripted services go unused, since
    // OpenGst gives the window gst_ instead.
    void SetUp() override {
        Form1Capture::SetUp();
        GstMediaServices::InitGStreamer();
        QString error;
        // Both cameras deliver 320x240 at 30 frames a second. The second one delivers MJPEG, which
        // the test of the kept stream needs.
        const auto cameras = GstMediaServices::ParseTestCameraArgs(
            {QStringLiteral("--test-camera=name=Cam,size=320x240,fps=30"),
             QStringLiteral("--test-camera=name=Jpeg,size=320x240,fps=30,format=mjpeg")},
            error);
        ASSERT_TRUE(cameras) << error.toStdString();
        gst_ = std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>());
    }

    void OpenGst(const char* camera) {
        WriteSettings(QByteArray("#FALSE#\r\n0\r\n\"") + camera + "\"\r\n");
        // Built here and not through Open, which would attach the scripted services.
        form_ = std::make_unique<Form1>(gst_, messages_);
        form_->Load();
        form_->show();
        capture_ = form_->Capture();
        capture_->SetVideosFolder(videos_.path());
        // Gives the recording a sound source without needing a real microphone on the machine.
        capture_->SetTestMicrophone(TestMicrophoneSpec{});
        ASSERT_TRUE(PreviewRuns());
    }

    std::shared_ptr<GstMediaServices> gst_;
};

TEST_F(Form1CaptureGst, RecordsTheTestCameraAndMicrophoneThroughTheMenu) {
    OpenGst("Cam");
    capture_->mnuCaptureRecord->trigger();
    ASSERT_TRUE(Recording());
    ASSERT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
    // A second and a half of the camera's time.
    const auto status = form_->dspPreview->Recording()->RecordingNow();
    ASSERT_TRUE(status);
    // Waits on the recording's own elapsed time and not on the wall clock, so a slow machine takes
    // longer but still gets a file of full length.
    QTRY_VERIFY_WITH_TIMEOUT(
        form_->dspPreview->Recording()->RecordingNow()->elapsed >= std::chrono::milliseconds(1500),
        15000);
    // Snapshots go on while recording.
    form_->cmdSnap->click();
    EXPECT_TRUE(messages_->shown.empty());
    capture_->mnuCaptureRecord->trigger();
    // Stopping finishes before trigger() returns, so the result and the file can be read at once.
    EXPECT_FALSE(Recording());
    ASSERT_TRUE(capture_->LastRecording());
    const RecordingResult& result = *capture_->LastRecording();
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.sound);
    EXPECT_EQ(QFileInfo(result.path).absolutePath(), videos_.path());
    EXPECT_TRUE(QFileInfo(result.path).fileName().startsWith("Quensel "));
    EXPECT_TRUE(result.path.endsWith(".mp4"));

    const mediatest::DecodedFile file = mediatest::DecodeFile(result.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    // The number of frames the recorder reports must be the number a decoder finds in the file.
    EXPECT_EQ(static_cast<uint64_t>(file.videoFrames), result.frames);
    // 1.5 seconds at 30 frames a second make 45 frames; 40 leaves room for a few missing at the
    // start or end.
    EXPECT_GE(file.videoFrames, 40);
    EXPECT_GT(file.soundBuffers, 0);
    // The camera goes on after the recording.
    EXPECT_TRUE(PreviewRuns());
}

TEST_F(Form1CaptureGst, KeepingAnMjpegCamerasStreamWritesMatroskaAndStoppingFinishesIt) {
    OpenGst("Jpeg");
    // Off by default, so one trigger turns it on; it is done before the recording starts, as it
    // decides how the file is written.
    capture_->mnuCaptureKeepStream->trigger();
    capture_->mnuCaptureRecord->trigger();
    ASSERT_TRUE(Recording());
    QTRY_VERIFY_WITH_TIMEOUT(
        form_->dspPreview->Recording()->RecordingNow()->elapsed >= std::chrono::milliseconds(1000),
        15000);
    // Stopping the camera finishes the file first.
    form_->mnuCamerasStop->trigger();
    EXPECT_FALSE(Recording());
    ASSERT_TRUE(capture_->LastRecording());
    const RecordingResult& result = *capture_->LastRecording();
    EXPECT_TRUE(result.finished);
    // The camera's stream was copied and not encoded anew, and the file is a .mkv instead of the
    // .mp4 of an encoded recording.
    EXPECT_TRUE(result.copy);
    EXPECT_TRUE(result.path.endsWith(".mkv"));
    const mediatest::DecodedFile file = mediatest::DecodeFile(result.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_EQ(static_cast<uint64_t>(file.videoFrames), result.frames);
    // One second at 30 frames a second makes 30 frames, again with a margin of five.
    EXPECT_GE(file.videoFrames, 25);
}

}  // namespace
