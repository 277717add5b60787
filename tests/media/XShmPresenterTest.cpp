// The video window on an X server: the streaming thread puts the pictures into the
// window itself, and the UI thread only answers exposes and resizes. Run on a virtual
// X server (see CMakeLists.txt); elsewhere the tests skip.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "MediaTestSupport.h"
#include "ShownVideoWindow.h"
#include "WindowFrameSamples.h"
#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "preview/widgets/XShmPresenter.h"
#include "support/ProcessUsage.h"

using namespace mediatest;

namespace {

class XShmPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (platform "
                         << qPrintable(QGuiApplication::platformName()) << ")";
    }

    // Waits until the X server has done what Qt asked of it so far.
    static void SyncQt() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

// The pictures reach the screen without the UI thread: nothing goes through the
// hand-over, and what the window shows is the frame the right way round.
TEST_F(XShmPresenterTest, PicturesArePutByTheStreamingThread) {
    ShownVideoWindow shown(QRect(10, 10, 42, 22), true);
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));

    GstSamplePtr frame = RedBlueFrame();
    for (int i = 0; i < 3; ++i) RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(window->PaintedFrames(), 3u);
    EXPECT_EQ(frames->Count(), 3u);
    EXPECT_TRUE(frames->Take().IsNull());
    const QImage shot = window->Grab();
    ExpectRedBlue(shot, QPoint(1, 1), QSize(40, 20));
    EXPECT_NE(shot.pixelColor(0, 10), shot.pixelColor(1, 10));  // the frame
}

// With no new frame coming (a paused camera), the last picture stays: put again when
// the window is shown anew, stretched over a window that was made larger.
TEST_F(XShmPresenterTest, LastPictureStaysThroughExposesAndResizes) {
    ShownVideoWindow shown(QRect(0, 0, 40, 20));
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::magenta)}) {
        GstSamplePtr frame = SolidFrame(colour);
        RenderElsewhere(*frames, frame.get());
        ASSERT_TRUE(WaitUntil([&] { return window->Grab().pixelColor(20, 10) == colour; }, 5000));
    }
    const QColor last(Qt::magenta);

    shown.owner.hide();
    shown.owner.show();
    ASSERT_TRUE(WaitUntil([&] { return window->Grab().pixelColor(39, 19) == last; }, 5000));
    window->resize(60, 30);
    ASSERT_TRUE(WaitUntil([&] { return window->Grab().pixelColor(59, 29) == last; }, 5000));
    EXPECT_EQ(window->Grab().pixelColor(30, 15), last);

    GstSamplePtr frame = SolidFrame(Qt::blue);
    RenderElsewhere(*frames, frame.get());
    ASSERT_TRUE(
        WaitUntil([&] { return window->Grab().pixelColor(59, 29) == QColor(Qt::blue); }, 5000));
}

// A window that goes while pictures are put: the puts are refused, nothing more is
// tried, and the pictures go to the UI thread again.
TEST_F(XShmPresenterTest, AWindowThatGoesHandsThePicturesBackToTheUiThread) {
    EXPECT_EQ(XShmPresenter::Create(0x7ffffff0u), nullptr);  // no such window

    QWindow native;
    native.setSurfaceType(QSurface::RasterSurface);
    native.resize(40, 20);
    native.show();
    ASSERT_TRUE(WaitUntil([&] { return native.isExposed(); }, 5000));
    std::shared_ptr<XShmPresenter> presenter =
        XShmPresenter::Create(static_cast<uint32_t>(native.winId()));
    ASSERT_TRUE(presenter);
    auto frames = std::make_shared<WindowFrames>();
    frames->SetSize(QSize(40, 20));
    frames->SetSurface(presenter);
    GstSamplePtr frame = RedBlueFrame();
    RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(presenter->Count(), 1u);
    EXPECT_TRUE(frames->Take().IsNull());

    native.destroy();
    SyncQt();
    RenderElsewhere(*frames, frame.get());
    EXPECT_TRUE(presenter->Failed());
    EXPECT_EQ(presenter->Count(), 1u);
    EXPECT_EQ(presenter->Begin(QSize(40, 20)), nullptr);
    const WindowPicture handed = frames->Take();
    ASSERT_FALSE(handed.IsNull());
    ExpectRedBlue(ImageOf(handed));
    EXPECT_EQ(frames->Count(), 2u);
}

// Messages "first frame shown" logged so far, on any thread.
std::atomic<int> firstFramesLogged{0};

void CountFirstFrames(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text == QLatin1String("first frame shown")) firstFramesLogged.fetch_add(1);
}

// "first frame shown" is logged once for a video window, also when its native window is
// made anew and a second presenter shows the pictures; another window logs its own.
TEST_F(XShmPresenterTest, TheFirstPictureOfAWindowIsLoggedOnce) {
    QLoggingCategory::setFilterRules(QStringLiteral("quensel.video.info=true"));
    firstFramesLogged = 0;
    const QtMessageHandler previous = qInstallMessageHandler(&CountFirstFrames);

    QWindow native;
    native.setSurfaceType(QSurface::RasterSurface);
    native.resize(40, 20);
    native.show();
    ASSERT_TRUE(WaitUntil([&] { return native.isExposed(); }, 5000));
    const auto window = static_cast<uint32_t>(native.winId());
    GstSamplePtr frame = RedBlueFrame();
    auto showTwice = [&](std::shared_ptr<XShmPresenter> presenter) {
        ASSERT_TRUE(presenter);
        auto frames = std::make_shared<WindowFrames>();
        frames->SetSize(QSize(40, 20));
        frames->SetSurface(presenter);
        RenderElsewhere(*frames, frame.get());
        RenderElsewhere(*frames, frame.get());
        EXPECT_EQ(presenter->Count(), 2u);
    };
    auto firstShown = std::make_shared<std::atomic<bool>>(false);
    showTwice(XShmPresenter::Create(window, firstShown));
    showTwice(XShmPresenter::Create(window, firstShown));
    const int oneWindow = firstFramesLogged.load();
    showTwice(XShmPresenter::Create(window));
    const int twoWindows = firstFramesLogged.load();

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(firstShown->load());
    EXPECT_EQ(oneWindow, 1);
    EXPECT_EQ(twoWindows, 2);
}

// Shared memory segments this process has mapped.
int SharedSegments() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("SYSV") != std::string::npos) ++count;
    return count;
}

// A native window of 40 x 20 shown by Qt's X platform, for a presenter of its own.
struct NativeWindow {
    NativeWindow() {
        window.setSurfaceType(QSurface::RasterSurface);
        window.resize(40, 20);
        window.show();
    }
    uint32_t Id() const { return static_cast<uint32_t>(window.winId()); }
    QWindow window;
};

// The streaming thread writes the next picture into the segment that is not on show, so
// that a repaint meanwhile puts the whole last picture, never a half-written one.
TEST_F(XShmPresenterTest, TheNextPictureIsWrittenBesideTheOneOnShow) {
    NativeWindow native;
    ASSERT_TRUE(WaitUntil([&] { return native.window.isExposed(); }, 5000));
    auto presenter = XShmPresenter::Create(native.Id());
    ASSERT_TRUE(presenter);
    const QSize size(40, 20);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
    for (int i = 0; i < 3; ++i) {
        uint8_t* bits = presenter->Begin(size);
        ASSERT_TRUE(bits);
        Fill(bits, size, colours[i]);
        // Written but not put: the picture on show is still the one before.
        if (i > 0) {
            const QImage shown = presenter->LastPicture();
            EXPECT_EQ(shown.pixel(0, 0), colours[i - 1]) << i;
            EXPECT_EQ(shown.pixel(39, 19), colours[i - 1]) << i;
            EXPECT_TRUE(presenter->Repaint(size));
        }
        ASSERT_TRUE(presenter->Put());
        EXPECT_EQ(presenter->LastPicture().pixel(20, 10), colours[i]) << i;
    }
}

// Segments of this process that exist system-wide, attached by this process or by the X
// server (a segment the server still holds is not in this process's maps).
int SegmentsMadeHere() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        fields >> key >> id >> perms >> size >> creator;
        if (creator == ::getpid()) ++count;
    }
    return count;
}

// A picture of another size takes new segments: the X server is told to let go of the
// old ones at once, not only when the window's connection closes.
TEST_F(XShmPresenterTest, PicturesOfNewSizesLeaveNoSegmentWithTheServer) {
    NativeWindow native;
    ASSERT_TRUE(WaitUntil([&] { return native.window.isExposed(); }, 5000));
    auto presenter = XShmPresenter::Create(native.Id());
    ASSERT_TRUE(presenter);
    const auto show = [&](QSize size) {
        uint8_t* bits = presenter->Begin(size);
        ASSERT_TRUE(bits);
        Fill(bits, size, qRgb(0, 128, 0));
        // Put waits for the server's answer: it has handled every request before.
        ASSERT_TRUE(presenter->Put());
    };
    show(QSize(40, 20));
    show(QSize(40, 20));
    const int before = SegmentsMadeHere();
    constexpr int kSizes = 12;
    for (int i = 1; i <= kSizes; ++i) show(QSize(40 - i, 20));
    // Two segments of the last size in place of two of the first; Qt's own backing
    // store may take one more meanwhile.
    EXPECT_LE(SegmentsMadeHere(), before + 1);
}

// Video windows made and closed, as each camera start and stop does: every connection
// and every piece of shared memory goes with its window.
TEST_F(XShmPresenterTest, WindowsThatComeAndGoLeaveNothingBehind) {
    GstSamplePtr frame = RedBlueFrame();
    ShowThreeFramesInAWindowThatGoes(frame.get());  // whatever is made once for the process
    const int descriptors = testsupport::OpenDescriptors();
    const int segments = SharedSegments();
    for (int i = 0; i < 20; ++i) ShowThreeFramesInAWindowThatGoes(frame.get());
    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
    EXPECT_EQ(SharedSegments(), segments);
}

}  // namespace
