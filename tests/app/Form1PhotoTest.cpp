// "Take photo" and its options in the menu "Capture": on the scripted media services for
// the commands' states, the series' timing and the wait for a settled picture, on the
// GStreamer media layer's test camera for the files themselves.
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <functional>

#include "Form1Fixture.h"
#include "app/CaptureMenu.h"
#include "app/CaptureSettings.h"
#include "app/LargeView.h"
#include "app/PhotoTaker.h"
#include "app/ViewMenu.h"
#include "fakes/ScriptedGraph.h"
#include "preview/gst/ExposureSettle.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/media/PictureOverlay.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ColourBars.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = PhotoTaker::Clock;

// A countdown that does not end while a case looks at it.
constexpr PhotoTaker::Timing kSlow{10s, 10s, ISettledPicture::kLimit, 5ms};

// While it lives, what the program remembers is kept in a temporary configuration folder,
// in the folder Folder().
class RememberedHere {
  public:
    RememberedHere() : oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("quensel-photo-test"));
    }
    ~RememberedHere() {
        QCoreApplication::setOrganizationName(QString());
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    RememberedHere(const RememberedHere&) = delete;
    RememberedHere& operator=(const RememberedHere&) = delete;
    bool IsValid() const { return config_.isValid(); }
    QString Folder() const { return config_.filePath(QStringLiteral("quensel-photo-test")); }

  private:
    QTemporaryDir config_;
    QByteArray oldConfig_;
};

class Form1Photo : public Form1Fixture {
  protected:
    void SetUp() override {
        Form1Fixture::SetUp();
        ASSERT_TRUE(pictures_.isValid());
        oldPictures_ = qgetenv("XDG_PICTURES_DIR");
        qputenv("XDG_PICTURES_DIR", pictures_.path().toLocal8Bit());
        script_->AddCamera("A");
        script_->AddCamera("B");
    }
    void TearDown() override {
        Form1Fixture::TearDown();
        qputenv("XDG_PICTURES_DIR", oldPictures_);
    }

    // The window with camera A running (or none when `running` is false).
    Form1& OpenPhotos(bool running = true, PhotoTaker::Timing timing = kSlow) {
        WriteSettings(running ? "#FALSE#\r\n0\r\n\"A\"\r\n\"B\"\r\n"
                              : "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
        Form1& form = Open();
        photos_ = form.Photos();
        photos_->SetTiming(timing);
        return form;
    }
    // "Take photo": "on"/"off", then its text.
    QString Photo() const {
        return QString::fromLatin1(photos_->mnuCapturePhoto->isEnabled() ? "on " : "off ") +
               photos_->mnuCapturePhoto->text();
    }
    bool Taking() const { return form_->State().TakingPhotos(); }
    void Countdown(int index) { photos_->mnuCaptureCountdownChoice.at(index)->trigger(); }
    void Burst(int index) { photos_->mnuCaptureBurstChoice.at(index)->trigger(); }
    // The photos in the Pictures folder, by name.
    QStringList Files() const {
        return QDir(pictures_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QStringList Checked(const std::vector<QAction*>& items) {
        QStringList texts;
        for (const QAction* a : items)
            if (a->isChecked()) texts.push_back(a->text());
        return texts;
    }

    QTemporaryDir pictures_;
    QByteArray oldPictures_;
    PhotoTaker* photos_ = nullptr;
};

QStringList ItemTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) texts.push_back(a->text());
    return texts;
}

// Every key of the window: its shortcuts and those of its menus' items.
QList<QKeySequence> WindowKeys(Form1& form) {
    QList<QKeySequence> keys;
    for (const QShortcut* s : form.findChildren<QShortcut*>()) keys.push_back(s->key());
    for (const QAction* a : form.findChildren<QAction*>())
        if (!a->shortcut().isEmpty()) keys.push_back(a->shortcut());
    return keys;
}

TEST_F(Form1Photo, TakePhotoHasAKeyOfItsOwnAndOptionsWithTheirChoices) {
    Form1& form = OpenPhotos(false);
    EXPECT_EQ(photos_->mnuCapturePhoto->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(WindowKeys(form).count(QKeySequence(Qt::CTRL | Qt::Key_T)), 1);
    EXPECT_EQ(ItemTexts(photos_->mnuCaptureCountdown), (QStringList{"Off", "3 s", "10 s"}));
    EXPECT_EQ(ItemTexts(photos_->mnuCaptureBurst),
              (QStringList{"1 photo", "3 photos", "5 photos"}));
    // Nothing remembered yet: no countdown, one photo.
    EXPECT_EQ(Checked(photos_->mnuCaptureCountdownChoice), QStringList{"Off"});
    EXPECT_EQ(Checked(photos_->mnuCaptureBurstChoice), QStringList{"1 photo"});
    // One choice each, whichever is clicked, the checked one too.
    Countdown(2);
    Countdown(2);
    Burst(1);
    EXPECT_EQ(Checked(photos_->mnuCaptureCountdownChoice), QStringList{"10 s"});
    EXPECT_EQ(Checked(photos_->mnuCaptureBurstChoice), QStringList{"3 photos"});
    // The options need no camera.
    EXPECT_TRUE(photos_->mnuCaptureCountdown->menuAction()->isEnabled());
    EXPECT_TRUE(photos_->mnuCaptureBurst->menuAction()->isEnabled());
}

// "Take photo" follows every event of the window; a countdown ends with its camera,
// whichever way it stops, and with a second press, without a photo.
TEST_F(Form1Photo, TakePhotoFollowsEachEvent) {
    const auto take = [&] { photos_->mnuCapturePhoto->trigger(); };
    const auto countdown = [&] {
        Countdown(1);
        take();
    };
    struct Case {
        const char* event;
        bool running;               // camera A runs once the window is open
        std::function<void()> act;  // once it is open
        QString expected;           // "Take photo"'s state
        bool taking;
        bool snap;  // "Snap" enabled
        int files;
    };
    const Case cases[] = {
        {"no camera runs", false, {}, "off Take photo", false, false, 0},
        {"no camera runs, the key pressed", false, take, "off Take photo", false, false, 0},
        {"a camera runs", true, {}, "on Take photo", false, true, 0},
        {"a photo at once", true, take, "on Take photo", false, true, 1},
        {"counting down", true, countdown, "on Cancel photo", true, false, 0},
        {"counting down, pressed again", true,
         [&] {
             countdown();
             take();
         },
         "on Take photo", false, true, 0},
        {"counting down, camera stopped", true,
         [&] {
             countdown();
             form_->mnuCamerasStop->trigger();
         },
         "off Take photo", false, false, 0},
        {"counting down, camera switched", true,
         [&] {
             countdown();
             Choose(1);
         },
         "on Take photo", false, true, 0},
        {"counting down, list removed", true,
         [&] {
             countdown();
             form_->mnuCamerasRemove->trigger();
         },
         "off Take photo", false, false, 0},
        {"counting down, camera stopped working", true,
         [&] {
             countdown();
             services_->LastGraph()->FailDevice(hr::E_FAIL, QStringLiteral("gone"));
             QTRY_VERIFY_WITH_TIMEOUT(!messages_->shown.empty(), 5000);
         },
         "off Take photo", false, false, 0},
        {"a burst under way", true,
         [&] {
             Burst(2);
             take();
         },
         "on Cancel photo", true, false, 1},
        {"waiting for a settled picture", true,
         [&] {
             script_->unsettledAnswers = -1;
             take();
         },
         "on Cancel photo", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        script_->unsettledAnswers = 0;
        messages_->shown.clear();
        OpenPhotos(c.running);
        QDir(pictures_.path()).removeRecursively();
        if (c.act) c.act();
        EXPECT_EQ(Photo().toStdString(), c.expected.toStdString());
        EXPECT_EQ(Taking(), c.taking);
        EXPECT_EQ(form_->cmdSnap->isEnabled(), c.snap);
        EXPECT_EQ(Files().size(), c.files) << Files().join(", ").toStdString();
        // Only the failing camera is told.
        EXPECT_EQ(messages_->shown.size(), QByteArray(c.event).contains("working") ? 1u : 0u)
            << messages_->Texts().join("|").toStdString();
    }
}

// The countdown shows each second in turn, the photo comes at its end, the burst's photos
// an interval apart, each its own file; a series cancelled takes nothing more.
TEST_F(Form1Photo, CountdownAndBurstComeAtTheirTimes) {
    const PhotoTaker::Timing timing{60ms, 90ms, ISettledPicture::kLimit, 5ms};
    OpenPhotos(true, timing);
    Countdown(1);
    Burst(1);
    std::vector<std::pair<int, Clock::time_point>> shown;
    std::vector<Clock::time_point> taken;
    QObject::connect(photos_, &PhotoTaker::CountdownShown,
                     [&](int seconds) { shown.emplace_back(seconds, Clock::now()); });
    QObject::connect(photos_, &PhotoTaker::PhotoTaken,
                     [&](const QString&, Clock::time_point at) { taken.push_back(at); });
    const Clock::time_point pressed = Clock::now();
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Taking(); }, 10000));
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(taken.size(), 3u);
    // Each second shown one unit after the one before, the photos' frames taken an
    // interval apart from the first; a timer may be late, never early.
    const auto unit = timing.second;
    const auto interval = timing.burstInterval;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].first, 3 - i);
        EXPECT_GE(shown[i].second - pressed, i * unit);
    }
    EXPECT_LT(shown[0].second - pressed, unit);
    EXPECT_GE(taken[0] - pressed, 3 * unit);
    for (int i = 1; i < 3; ++i) EXPECT_GE(taken[i] - taken[0], i * interval);
    // Close to the times asked for, with room for a busy machine.
    EXPECT_LT(taken[2] - pressed, 3 * unit + 2 * interval + 1s);
    EXPECT_EQ(Files().size(), 3) << Files().join(", ").toStdString();
    EXPECT_EQ(Photo(), "on Take photo");
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();

    // Cancelled after its first photo: no other comes, however long one waits.
    taken.clear();
    shown.clear();
    Countdown(0);
    photos_->mnuCapturePhoto->trigger();
    ASSERT_EQ(taken.size(), 1u);
    photos_->mnuCapturePhoto->trigger();
    EXPECT_FALSE(Taking());
    ASSERT_FALSE(testsupport::WaitUntil([&] { return taken.size() > 1; },
                                        static_cast<int>(3 * interval.count())));
    EXPECT_EQ(Files().size(), 4);
}

// Closing the window ends a countdown: its photo never comes, and nothing is told.
TEST_F(Form1Photo, ClosingTheWindowEndsACountdownWithoutAPhoto) {
    const PhotoTaker::Timing quick{30ms, 30ms, ISettledPicture::kLimit, 5ms};
    Form1& form = OpenPhotos(true, quick);
    int taken = 0;
    QObject::connect(photos_, &PhotoTaker::PhotoTaken, [&] { ++taken; });
    Countdown(1);
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(Taking());
    form.close();
    EXPECT_FALSE(Taking());
    EXPECT_FALSE(testsupport::WaitUntil([&] { return taken > 0; }, 300));
    EXPECT_EQ(Files().size(), 0);
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
}

// Right after a camera's start a photo waits until the picture has settled, at most the
// limit from the start; then the latest frame is taken and a warning logged. Later a
// photo is taken at once, without a question.
TEST_F(Form1Photo, APhotoRightAfterTheStartWaitsForASettledPicture) {
    Clock::time_point now = Clock::now();
    struct Case {
        const char* name;
        int unsettledAnswers;
        std::chrono::milliseconds sinceStart;  // when "Take photo" is pressed
        bool warned;
        int questions;  // -1: some
    };
    const Case cases[] = {
        {"settled at once", 0, 0ms, false, 1},
        {"settled after three frames", 3, 0ms, false, 4},
        {"started long ago", -1, 5000ms, false, 0},
        {"never settles", -1, 1000ms, true, -1},
    };
    QStringList warnings;
    static QStringList* logged = nullptr;
    logged = &warnings;
    const QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains("did not settle")) logged->push_back(text);
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        script_->unsettledAnswers = c.unsettledAnswers;
        QDir(pictures_.path()).removeRecursively();
        WriteSettings("#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n");
        Open();
        photos_ = form_->Photos();
        photos_->SetTiming({10s, 10s, 4000ms, 1ms});
        // Once "Take photo" is pressed, the clock moves on each time it is read.
        std::chrono::milliseconds step{0};
        photos_->SetClock([&] { return now += step; });
        Choose(0);  // the camera starts now
        now += c.sinceStart;
        step = 50ms;
        photos_->mnuCapturePhoto->trigger();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !Taking(); }, 10000));
        EXPECT_EQ(Files().size(), 1);
        EXPECT_EQ(warnings.size(), c.warned ? 1 : 0);
        const int questions = services_->LastGraph()->SettledQuestions();
        if (c.questions >= 0)
            EXPECT_EQ(questions, c.questions);
        else
            EXPECT_GT(questions, 1);
    }
    qInstallMessageHandler(old);
}

TEST_F(Form1Photo, PhotosAreNamedByTheirTimeAndNeverReplaceAFile) {
    OpenPhotos();
    const QDateTime at(QDate(2026, 12, 16), QTime(19, 40, 5));
    photos_->SetWallClock([&] { return at; });
    QStringList taken;
    QObject::connect(photos_, &PhotoTaker::PhotoTaken,
                     [&](const QString& path, Clock::time_point) { taken.push_back(path); });
    photos_->mnuCapturePhoto->trigger();
    photos_->mnuCapturePhoto->trigger();
    const QStringList expected{"Quensel 2026-12-16 19-40-05 (2).jpg",
                               "Quensel 2026-12-16 19-40-05.jpg"};
    EXPECT_EQ(Files(), expected);
    EXPECT_EQ(taken,
              (QStringList{pictures_.filePath(expected[1]), pictures_.filePath(expected[0])}));
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
    EXPECT_FALSE(SnapshotBlank());
}

TEST_F(Form1Photo, FailuresNameTheFileAndTheReason) {
    OpenPhotos();
    // No frame: the preview's reason.
    script_->FailOn("GetCurrentImage", hr::E_FAIL);
    photos_->mnuCapturePhoto->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith("Take photo failed.\r\n\r\nError "))
        << messages_->shown[0].text.toStdString();
    EXPECT_FALSE(Taking());

    // A folder that takes no files (not even root's): the file and the system's reason.
    script_->ClearFailures();
    messages_->shown.clear();
    qputenv("XDG_PICTURES_DIR", "/proc");
    photos_->mnuCapturePhoto->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    const QStringList lines = messages_->shown[0].text.split("\r\n");
    ASSERT_EQ(lines.size(), 5) << messages_->shown[0].text.toStdString();
    EXPECT_EQ(lines[0], "The photo could not be saved:");
    EXPECT_TRUE(QRegularExpression("^/proc/Quensel [-0-9 ]+\\.jpg$").match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_FALSE(lines[4].isEmpty());
    EXPECT_FALSE(Taking());
    EXPECT_EQ(Photo(), "on Take photo");
}

TEST_F(Form1Photo, OpenPicturesFolderShowsTheFolderOrSaysWhyNot) {
    OpenPhotos(false);
    QList<QUrl> opened;
    bool answer = true;
    photos_->SetFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    });
    // It needs no camera, and makes the folder when it is missing.
    const QString missing = pictures_.filePath("Pictures");
    qputenv("XDG_PICTURES_DIR", missing.toLocal8Bit());
    EXPECT_TRUE(photos_->mnuCapturePicturesFolder->isEnabled());
    photos_->mnuCapturePicturesFolder->trigger();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(missing)}));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_TRUE(messages_->shown.empty());
    answer = false;
    photos_->mnuCapturePicturesFolder->trigger();
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.startsWith("The pictures folder could not be opened:"));
    EXPECT_TRUE(messages_->shown[0].text.contains(QDir::toNativeSeparators(missing)));
}

TEST_F(Form1Photo, OptionsAreRememberedBesideTheRecordingsOnes) {
    const RememberedHere remembered;
    ASSERT_TRUE(remembered.IsValid());
    const QString file = remembered.Folder() + "/capture.json";

    OpenPhotos(false);
    const QByteArray settingsBefore = Settings();
    form_->Capture()->mnuCaptureSound->trigger();  // off
    Countdown(2);
    Burst(2);
    form_->Capture()->mnuCaptureKeepStream->trigger();  // on, after the photos' options
    EXPECT_EQ(Settings(), settingsBefore);

    OpenPhotos(false);
    EXPECT_EQ(Checked(photos_->mnuCaptureCountdownChoice), QStringList{"10 s"});
    EXPECT_EQ(Checked(photos_->mnuCaptureBurstChoice), QStringList{"5 photos"});
    EXPECT_FALSE(form_->Capture()->mnuCaptureSound->isChecked());
    EXPECT_TRUE(form_->Capture()->mnuCaptureKeepStream->isChecked());
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();

    // A value that is none of the choices counts as unset.
    QFile json(file);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
    json.write(R"({"recordSound": false, "countdown": 7, "burst": 3})");
    json.close();
    OpenPhotos(false);
    EXPECT_EQ(Checked(photos_->mnuCaptureCountdownChoice), QStringList{"Off"});
    EXPECT_EQ(Checked(photos_->mnuCaptureBurstChoice), QStringList{"3 photos"});
    EXPECT_FALSE(form_->Capture()->mnuCaptureSound->isChecked());
}

// Each option of the menu, the recording's and the photos', that cannot be saved says so
// with the file and the reason, and a file that cannot be read stays as it was.
TEST_F(Form1Photo, AnOptionThatCannotBeSavedIsTold) {
    const RememberedHere remembered;
    ASSERT_TRUE(remembered.IsValid());
    const QString folder = remembered.Folder();
    const QByteArray unreadable = R"({"countdown": 3, "burst")";

    const struct {
        const char* option;
        std::function<void()> choose;
    } options[] = {
        {"Record sound", [&] { form_->Capture()->mnuCaptureSound->trigger(); }},
        {"Keep the camera's own stream",
         [&] { form_->Capture()->mnuCaptureKeepStream->trigger(); }},
        {"Countdown", [&] { Countdown(2); }},
        {"Burst", [&] { Burst(1); }},
    };
    for (const bool readable : {false, true}) {
        for (const auto& o : options) {
            SCOPED_TRACE(std::string(o.option) + (readable ? ", no folder" : ", unreadable"));
            QDir(folder).removeRecursively();
            QFile::remove(folder);
            if (readable) {
                // The folder the file goes in is a file: nothing can be made in it.
                QFile blocker(folder);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            } else {
                ASSERT_TRUE(QDir().mkpath(folder));
                QFile file(CaptureSettings::FilePath());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(unreadable);
            }
            OpenPhotos(false);
            messages_->shown.clear();
            o.choose();
            ASSERT_EQ(messages_->shown.size(), 1u);
            const QString text = messages_->shown[0].text;
            EXPECT_TRUE(text.startsWith("The options of \"Capture\" could not be saved:\r\n\r\n" +
                                        CaptureSettings::FilePath() + "\n\n"))
                << text.toStdString();
            EXPECT_TRUE(
                text.endsWith(readable ? "Not a directory" : "changes are not saved to it."))
                << text.toStdString();
            if (!readable) {
                QFile file(CaptureSettings::FilePath());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), unreadable);
            }
        }
    }
}

// ---- On the GStreamer media layer ---------------------------------------------------------

class Form1PhotoGst : public Form1Photo {
  protected:
    void SetUp() override {
        Form1Photo::SetUp();
        GstMediaServices::InitGStreamer();
        QString error;
        const auto cameras = GstMediaServices::ParseTestCameraArgs(
            {QStringLiteral("--test-camera=name=Cam,size=320x240,fps=30")}, error);
        ASSERT_TRUE(cameras) << error.toStdString();
        gst_ = std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>());
    }

    void OpenGst(PhotoTaker::Timing timing = {10s, 10s, ISettledPicture::kLimit, 15ms}) {
        WriteSettings("#FALSE#\r\n0\r\n\"Cam\"\r\n");
        form_ = std::make_unique<Form1>(gst_, messages_);
        form_->Load();
        form_->show();
        photos_ = form_->Photos();
        photos_->SetTiming(timing);
        QObject::connect(photos_, &PhotoTaker::PhotoTaken,
                         [this](const QString& path, Clock::time_point at) {
                             taken_.push_back(path);
                             shotAt_.push_back(at);
                             savedAt_.push_back(PictureOverlay::Clock::now());
                         });
        ASSERT_TRUE(PreviewRuns());
    }
    // Waits for `count` photos in all.
    bool WaitForPhotos(qsizetype count) {
        return testsupport::WaitUntil([&] { return taken_.size() >= count && !Taking(); }, 15000);
    }
    static ::testing::AssertionResult UprightTestPicture(const QString& path) {
        const QImage image(path);
        if (image.size() != QSize(320, 240))
            return ::testing::AssertionFailure() << path.toStdString() << " is not 320x240";
        return testsupport::ShowsColourBars(
            [&](int x, int y) {
                const QRgb c = image.pixel(x, y);
                return testsupport::Rgb{qRed(c), qGreen(c), qBlue(c)};
            },
            image.width(), image.height());
    }

    std::shared_ptr<GstMediaServices> gst_;
    QStringList taken_;
    std::vector<Clock::time_point> shotAt_;   // when each photo's frame was taken
    std::vector<Clock::time_point> savedAt_;  // when it was told
};

TEST_F(Form1PhotoGst, TakePhotoWritesAnUprightJpegNamedByItsTime) {
    OpenGst();
    const QDateTime before = QDateTime::currentDateTime();
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(WaitForPhotos(1));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
    ASSERT_EQ(Files().size(), 1);
    const QRegularExpressionMatch match =
        QRegularExpression("^Quensel (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)\\.jpg$")
            .match(Files()[0]);
    ASSERT_TRUE(match.hasMatch()) << Files()[0].toStdString();
    const QDateTime at = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH-mm-ss");
    EXPECT_GE(at, before.addMSecs(-before.time().msec()));
    EXPECT_LE(at, after);
    EXPECT_EQ(taken_[0], pictures_.filePath(Files()[0]));
    EXPECT_TRUE(UprightTestPicture(taken_[0]));
    // Shown in the snapshot area, with a flash and the file's name in the preview.
    EXPECT_FALSE(SnapshotBlank());
    const std::shared_ptr<PictureOverlay> overlay = form_->dspPreview->Overlay();
    ASSERT_TRUE(overlay);
    EXPECT_GT(overlay->FlashAt(savedAt_[0]), 0.0);
    EXPECT_EQ(overlay->CornerAt(savedAt_[0]).text, Files()[0]);
    EXPECT_TRUE(overlay->CornerAt(savedAt_[0] + PhotoTaker::kNameShown).IsEmpty());
}

TEST_F(Form1PhotoGst, TwoPhotosInTheSameSecondAreTwoFiles) {
    OpenGst();
    const QDateTime at = QDateTime::currentDateTime();
    photos_->SetWallClock([&] { return at; });
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(WaitForPhotos(1));
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(WaitForPhotos(2));
    const QString stem = PhotoTaker::StemAt(at);
    EXPECT_EQ(Files(), (QStringList{stem + " (2).jpg", stem + ".jpg"}));
    for (const QString& path : taken_) EXPECT_TRUE(UprightTestPicture(path)) << path.toStdString();
}

TEST_F(Form1PhotoGst, ACountdownThenABurstOfThree) {
    OpenGst({50ms, 120ms, ISettledPicture::kLimit, 15ms});
    Countdown(1);
    Burst(1);
    const auto pressed = PictureOverlay::Clock::now();
    QStringList digits;
    QObject::connect(photos_, &PhotoTaker::CountdownShown, [&](int) {
        digits.push_back(form_->dspPreview->Overlay()->CentreNow().text);
    });
    photos_->mnuCapturePhoto->trigger();
    ASSERT_TRUE(WaitForPhotos(3));
    EXPECT_EQ(digits, (QStringList{"3", "2", "1"}));
    EXPECT_TRUE(form_->dspPreview->Overlay()->CentreNow().text.isEmpty());
    ASSERT_EQ(shotAt_.size(), 3u);
    EXPECT_GE(shotAt_[0] - pressed, 150ms);
    EXPECT_GE(shotAt_[1] - shotAt_[0], 120ms);
    EXPECT_GE(shotAt_[2] - shotAt_[0], 240ms);
    EXPECT_EQ(Files().size(), 3);
    for (const QString& path : taken_) EXPECT_TRUE(UprightTestPicture(path)) << path.toStdString();
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
}

// Ctrl+T works in the large view too, while a camera runs.
TEST_F(Form1PhotoGst, TheKeyTakesAPhotoFromTheLargeView) {
    OpenGst();
    form_->View()->mnuViewLarge->trigger();
    LargeView* large = form_->View()->Large();
    ASSERT_NE(large, nullptr);
    large->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(large));
    QTest::keyClick(large, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(WaitForPhotos(1));
    EXPECT_EQ(Files().size(), 1);
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();

    // Without a camera it does nothing.
    form_->mnuCamerasStop->trigger();
    large->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(large));
    QTest::keyClick(large, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(Taking());
    EXPECT_EQ(Files().size(), 1);
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
}

// The test camera's picture is steady from its first frame: a photo right after the start
// still measures a few frames before it is taken, and takes no longer.
TEST_F(Form1PhotoGst, APhotoRightAfterTheStartMeasuresTheFramesFirst) {
    OpenGst({10s, 10s, 60s, 15ms});
    const auto frames = std::dynamic_pointer_cast<IRenderedFrames>(form_->dspPreview->Recording());
    ASSERT_TRUE(frames);
    const uint64_t before = frames->FramesRendered();
    photos_->mnuCapturePhoto->trigger();
    EXPECT_TRUE(Taking());
    EXPECT_EQ(Files().size(), 0);
    ASSERT_TRUE(WaitForPhotos(1));
    // The frame on show at the press is the first of those measured.
    EXPECT_GE(frames->FramesRendered(), before + ExposureSettle::kWindow - 1);
    EXPECT_TRUE(UprightTestPicture(taken_[0]));
}

}  // namespace
