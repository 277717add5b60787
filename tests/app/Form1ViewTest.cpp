// The main window's menu "View" and its large view: on the scripted media services for
// the commands' states, on the GStreamer media layer's test camera for the pictures.
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "Form1Fixture.h"
#include "app/LargeView.h"
#include "app/ViewMemory.h"
#include "app/ViewMenu.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "preview/widgets/WidgetMediaWindows.h"

namespace {

using Form1View = Form1Fixture;

QStringList MenuTitles(Form1& form) {
    QStringList titles;
    for (QAction* a : form.menuBar()->actions()) titles.push_back(a->text());
    return titles;
}

TEST_F(Form1View, ViewComesAfterCamerasAndFollowsTheCamera) {
    script_->AddCamera("A");
    WriteSettings("#FALSE#\r\n-1\r\n\"A\"\r\n");
    Form1& form = Open();
    EXPECT_EQ(MenuTitles(form), (QStringList{"Cameras", "View", "Capture"}));
    ViewMenu& view = *form.View();
    EXPECT_EQ(view.mnuView->actions(), (QList<QAction*>{view.mnuViewLarge, view.mnuViewMirror}));
    EXPECT_EQ(view.mnuViewLarge->text(), "Large view");
    EXPECT_EQ(view.mnuViewLarge->shortcut(), QKeySequence(Qt::Key_F11));

    // Only a running camera can be shown large.
    EXPECT_FALSE(view.mnuViewLarge->isEnabled());
    view.mnuViewLarge_Click();
    EXPECT_EQ(view.Large(), nullptr);

    Choose(0);
    ASSERT_TRUE(PreviewRuns());
    EXPECT_TRUE(view.mnuViewLarge->isEnabled());
    view.mnuViewLarge->trigger();
    ASSERT_NE(view.Large(), nullptr);
    EXPECT_TRUE(view.Large()->isVisible());
    EXPECT_EQ(view.Large()->windowTitle(), "Quensel - Large view");
    // The main window stays as it is, and its commands go on.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Commands(), "11111");

    // Stopped: the item goes grey, the open view stays, black.
    form.mnuCamerasStop->trigger();
    EXPECT_FALSE(view.mnuViewLarge->isEnabled());
    EXPECT_TRUE(view.Large()->isVisible());
    EXPECT_EQ(view.Large()->Video(), nullptr);
    EXPECT_TRUE(messages_->shown.empty());

    // Closing the main window closes the large view too.
    Choose(0);
    form.close();
    EXPECT_FALSE(view.Large()->isVisible());
}

// ---- Mirror preview ------------------------------------------------------------------------

// The window remembers the mirror in a configuration folder of the test's own.
class Form1Mirror : public Form1Fixture {
  protected:
    void SetUp() override {
        Form1Fixture::SetUp();
        ASSERT_TRUE(config_.isValid());
        oldConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("io.github.quensel.Test"));
        script_->AddCamera("A");
        WriteSettings("#FALSE#\r\n0\r\n\"A\"\r\n");
    }
    void TearDown() override {
        Form1Fixture::TearDown();
        QCoreApplication::setOrganizationName(QString());
        if (oldConfig_.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        }
    }

    QTemporaryDir config_;
    QByteArray oldConfig_;
};

TEST_F(Form1Mirror, OffAtFirstThenRememberedFromOneRunToTheNextOutsideSettings) {
    Form1& form = Open();
    QAction* mirror = form.View()->mnuViewMirror;
    EXPECT_EQ(mirror->text(), "Mirror preview");
    EXPECT_TRUE(mirror->isCheckable());
    EXPECT_FALSE(mirror->isChecked());
    EXPECT_FALSE(form.dspPreview->Mirrored());
    EXPECT_FALSE(QFile::exists(ViewMemory::FilePath()));

    const QByteArray settings = Settings();
    mirror->trigger();
    EXPECT_TRUE(mirror->isChecked());
    EXPECT_TRUE(form.dspPreview->Mirrored());
    EXPECT_TRUE(QFile::exists(ViewMemory::FilePath()));
    EXPECT_EQ(Settings(), settings);
    // It can be set with or without a camera.
    form.mnuCamerasStop->trigger();
    EXPECT_TRUE(mirror->isEnabled());

    // The next run starts mirrored, and so does the camera started in it; unchecked, the
    // run after is not.
    Form1& again = Open();
    EXPECT_TRUE(again.View()->mnuViewMirror->isChecked());
    Choose(0);
    ASSERT_TRUE(PreviewRuns());
    EXPECT_TRUE(again.dspPreview->Mirrored());
    again.View()->mnuViewMirror->trigger();
    EXPECT_FALSE(again.dspPreview->Mirrored());
    Form1& third = Open();
    EXPECT_FALSE(third.View()->mnuViewMirror->isChecked());
    EXPECT_FALSE(third.dspPreview->Mirrored());
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();
}

TEST_F(Form1Mirror, ASaveThatFailsIsReportedAndTheMirrorStillApplies) {
    // The folder the file goes in is a file: nothing can be made in it.
    QFile blocker(config_.filePath(QStringLiteral("io.github.quensel.Test")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Form1& form = Open();
    form.View()->mnuViewMirror->trigger();
    EXPECT_TRUE(form.dspPreview->Mirrored());
    ASSERT_EQ(messages_->shown.size(), 1u);
    const QString text = messages_->shown[0].text;
    EXPECT_TRUE(text.startsWith("The view settings could not be saved:\r\n\r\n" +
                                ViewMemory::FilePath() + "\n\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("Not a directory")) << text.toStdString();
}

TEST_F(Form1Mirror, AFileThatCannotBeReadIsLeftAsItIs) {
    QDir().mkpath(QFileInfo(ViewMemory::FilePath()).absolutePath());
    QFile file(ViewMemory::FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"mirror\": tru");
    file.close();
    Form1& form = Open();
    EXPECT_FALSE(form.View()->mnuViewMirror->isChecked());
    form.View()->mnuViewMirror->trigger();
    EXPECT_TRUE(form.dspPreview->Mirrored());
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].text.endsWith("changes are not saved to it."));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\"mirror\": tru");
}

// ---- On the GStreamer media layer ---------------------------------------------------------

class Form1ViewGst : public Form1Fixture {
  protected:
    void SetUp() override {
        Form1Fixture::SetUp();
        GstMediaServices::InitGStreamer();
        QString error;
        const auto cameras = GstMediaServices::ParseTestCameraArgs(
            {QStringLiteral("--test-camera=name=Wide,size=320x180"),
             QStringLiteral("--test-camera=name=Square,size=240x240")},
            error);
        ASSERT_TRUE(cameras) << error.toStdString();
        gst_ = std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>());
        WriteSettings("#FALSE#\r\n0\r\n\"Wide\"\r\n\"Square\"\r\n");
        form_ = std::make_unique<Form1>(gst_, messages_);
        form_->Load();
        form_->show();
        ASSERT_TRUE(PreviewRuns());
        view_ = form_->View();
    }

    // Waits until the large view's video window has painted `more` pictures.
    static bool Paints(LargeView& large, uint64_t more) {
        VideoWindowWidget* video = large.Video();
        if (!video) return false;
        const uint64_t start = video->PaintedFrames();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            if (video->PaintedFrames() >= start + more) return true;
            QTest::qWait(10);
        }
        return false;
    }

    std::shared_ptr<GstMediaServices> gst_;
    ViewMenu* view_ = nullptr;
};

TEST_F(Form1ViewGst, LargeViewShowsTheCameraFittedWithBars) {
    view_->mnuViewLarge->trigger();
    LargeView* large = view_->Large();
    ASSERT_NE(large, nullptr);

    struct Case {
        QSize window;
        QRect picture;  // 16:9 video, centred with bars
    };
    const Case cases[] = {
        {{800, 600}, {0, 75, 800, 450}},   // bars above and below
        {{800, 300}, {133, 0, 533, 300}},  // bars left and right
        {{640, 360}, {0, 0, 640, 360}},    // the same shape: no bars
        {{161, 400}, {0, 154, 161, 91}},   // odd sizes round to the nearest pixel
    };
    for (const Case& c : cases) {
        large->resize(c.window);
        QTRY_COMPARE_WITH_TIMEOUT(large->size(), c.window, 5000);
        EXPECT_EQ(large->PictureArea(), c.picture) << c.window.width() << "x" << c.window.height();
        EXPECT_TRUE(Paints(*large, 2));
    }
    // The preview goes on meanwhile.
    auto* preview = form_->dspPreview->findChild<VideoWindowWidget*>();
    ASSERT_NE(preview, nullptr);
    const uint64_t previewPainted = preview->PaintedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(preview->PaintedFrames() > previewPainted + 2, 5000);
}

TEST_F(Form1ViewGst, SnapKeysWorkInTheLargeViewAndCamerasCanBeSwitched) {
    view_->mnuViewLarge->trigger();
    LargeView* large = view_->Large();
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(Paints(*large, 1));
    large->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(large));

    QTest::keyClick(large, Qt::Key_Space);
    EXPECT_FALSE(SnapshotBlank());
    QTemporaryDir out;
    int dialogs = 0;
    form_->SetSaveDialogRunner([&](const OpenFileNameA&) -> std::optional<QString> {
        ++dialogs;
        return out.filePath("large.jpg");
    });
    QTest::keyClick(large, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QFile::exists(out.filePath("large.jpg")));
    EXPECT_TRUE(messages_->shown.empty()) << messages_->Texts().join("|").toStdString();

    // Another camera shows in the open view, in its own shape.
    large->resize(600, 300);
    QTRY_COMPARE_WITH_TIMEOUT(large->size(), QSize(600, 300), 5000);
    Choose(1);
    ASSERT_TRUE(PreviewRuns());
    EXPECT_EQ(large->PictureArea(), QRect(150, 0, 300, 300));
    EXPECT_TRUE(Paints(*large, 2));

    // Without a camera the keys do nothing: no dialog, no message.
    form_->mnuCamerasStop->trigger();
    EXPECT_EQ(large->Video(), nullptr);
    large->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(large));
    QTest::keyClick(large, Qt::Key_Space);
    QTest::keyClick(large, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(Form1ViewGst, F11TogglesFullScreenAndEscapeOrClosingReturns) {
    view_->mnuViewLarge->trigger();
    LargeView* large = view_->Large();
    ASSERT_NE(large, nullptr);
    ASSERT_TRUE(Paints(*large, 1));
    const std::shared_ptr<WindowFrames> pictures = large->Pictures();
    ASSERT_TRUE(pictures);

    QTest::keyClick(large, Qt::Key_F11);
    EXPECT_TRUE(large->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(large, Qt::Key_F11);
    EXPECT_FALSE(large->windowState() & Qt::WindowFullScreen);

    // Esc closes it; the streaming thread then makes no more pictures for it.
    QTest::keyClick(large, Qt::Key_Escape);
    EXPECT_FALSE(large->isVisible());
    EXPECT_EQ(large->Pictures(), nullptr);
    const uint64_t made = pictures->Count();
    QTest::qWait(300);
    EXPECT_EQ(pictures->Count(), made);
    EXPECT_TRUE(PreviewRuns());

    // F11 in the main window opens it again, and closing it returns the same way.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_.get(), Qt::Key_F11);
    EXPECT_TRUE(large->isVisible());
    EXPECT_TRUE(Paints(*large, 1));
    large->close();
    EXPECT_EQ(large->Video(), nullptr);
    EXPECT_TRUE(PreviewRuns());
}

// The colour bars' first bar is light grey, their last blue: which side each shows on
// tells a mirrored picture.
bool Light(QColor c) {
    return c.red() > 150 && c.green() > 150 && c.blue() > 150;
}
bool Blue(QColor c) {
    return c.blue() > 150 && c.red() < 70 && c.green() < 70;
}

TEST_F(Form1ViewGst, MirrorSwapsWhatIsShownButNotTheSnapshots) {
    view_->mnuViewLarge->trigger();
    LargeView* large = view_->Large();
    ASSERT_NE(large, nullptr);
    large->resize(320, 180);
    ASSERT_TRUE(Paints(*large, 1));
    const auto shown = [&] {
        const WindowPicture picture = large->Pictures()->Take();
        return QImage(picture.bits, picture.width, picture.height, picture.stride,
                      QImage::Format_RGB32)
            .copy();
    };
    const auto mirroredNow = [&] {
        const QImage image = shown();
        const int y = image.height() / 4;
        return Blue(image.pixelColor(2, y)) && Light(image.pixelColor(image.width() - 3, y));
    };
    const auto upright = [&] {
        const QImage image = shown();
        const int y = image.height() / 4;
        return Light(image.pixelColor(2, y)) && Blue(image.pixelColor(image.width() - 3, y));
    };
    QTRY_VERIFY_WITH_TIMEOUT(upright(), 5000);

    view_->mnuViewMirror->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(mirroredNow(), 5000);
    // The snapshot is the camera's picture as it is.
    const QImage& snap = Snap();
    const int y = snap.height() / 4;
    EXPECT_TRUE(Light(snap.pixelColor(2, y))) << snap.pixelColor(2, y).name().toStdString();
    EXPECT_TRUE(Blue(snap.pixelColor(snap.width() - 3, y)));
    // Another camera started meanwhile is mirrored too.
    Choose(1);
    ASSERT_TRUE(PreviewRuns());
    ASSERT_TRUE(Paints(*large, 1));
    QTRY_VERIFY_WITH_TIMEOUT(mirroredNow(), 5000);

    view_->mnuViewMirror->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(upright(), 5000);
}

}  // namespace
