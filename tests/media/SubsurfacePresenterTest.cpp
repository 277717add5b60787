// The video window on Wayland: the streaming thread shows the pictures in a subsurface
// of the window's surface, over the picture area, and the UI thread has no work a frame.
// Run on a headless Weston of its own (see CMakeLists.txt), what the compositor shows
// taken by its screenshooter; elsewhere the tests skip.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "MediaTestSupport.h"
#include "ShownVideoWindow.h"
#include "WindowFrameSamples.h"
#include "preview/gst/WindowFrames.h"
#include "preview/widgets/SubsurfacePresenter.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "support/ProcessUsage.h"

using namespace mediatest;

namespace {

const QColor kMagenta(255, 0, 255);
const QColor kBlue(0, 0, 255);

class SubsurfacePresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            GTEST_SKIP() << "needs a Wayland compositor (platform "
                         << qPrintable(QGuiApplication::platformName()) << ")";
    }
};

// What the compositor shows, as its screenshooter takes it; null when it cannot.
QImage Screen() {
    // The screenshooter names its file by the second: a folder of its own each time.
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0) return {};
    const QStringList shots = QDir(dir.path()).entryList({QStringLiteral("*.png")});
    if (shots.isEmpty()) return {};
    return QImage(dir.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel of `colour`; empty when there is none.
QRect Where(const QImage& screen, QColor colour) {
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((row[x] & 0xffffff) == (colour.rgb() & 0xffffff)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Waits until the screen shows `colour` in a rectangle of `size` (at `at`, when given)
// and nowhere else, and gives that screen; null when it did not within the bound.
QImage WaitForScreen(QColor colour, QSize size, QRect* box, std::optional<QPoint> at = {}) {
    QImage screen;
    const bool shown = WaitUntil(
        [&] {
            screen = Screen();
            *box = Where(screen, colour);
            return box->size() == size && (!at || box->topLeft() == *at);
        },
        10000);
    return shown ? screen : QImage();
}

// Memory of pictures shared with the compositor that this process has mapped.
int PictureMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("quensel-picture") != std::string::npos) ++count;
    return count;
}

// The pictures reach the screen without the UI thread: nothing goes through the
// hand-over, and the compositor shows them exactly over the picture area, inside the
// window's frame.
TEST_F(SubsurfacePresenterTest, PicturesShowOverThePictureAreaWithoutTheUiThread) {
    ShownVideoWindow shown(QRect(10, 10, 42, 22), true);
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));

    GstSamplePtr frame = SolidFrame(kMagenta);
    for (int i = 0; i < 3; ++i) RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(window->PaintedFrames(), 3u);
    EXPECT_EQ(frames->Count(), 3u);
    EXPECT_TRUE(frames->Take().IsNull());

    QRect box;
    const QImage screen = WaitForScreen(kMagenta, QSize(40, 20), &box);
    ASSERT_FALSE(screen.isNull()) << "the picture shows as " << box.width() << "x" << box.height();
    const QColor frameColour = window->palette().color(QPalette::WindowText);
    const QPoint middle = box.center();
    EXPECT_EQ(screen.pixelColor(box.left() - 1, middle.y()), frameColour);
    EXPECT_EQ(screen.pixelColor(box.right() + 1, middle.y()), frameColour);
    EXPECT_EQ(screen.pixelColor(middle.x(), box.top() - 1), frameColour);
    EXPECT_EQ(screen.pixelColor(middle.x(), box.bottom() + 1), frameColour);
    EXPECT_EQ(window->Grab().pixelColor(20, 10), kMagenta);
}

// The picture moves with its window; after a resize, with no new frame coming (a paused
// camera), the last picture stands in stretched over the new area and nothing of it
// stays outside, until a picture of the new size comes.
TEST_F(SubsurfacePresenterTest, ThePictureFollowsTheWindowsMovesAndResizes) {
    ShownVideoWindow shown(QRect(10, 10, 40, 20));
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));
    GstSamplePtr magenta = SolidFrame(kMagenta);
    RenderElsewhere(*frames, magenta.get());
    QRect first;
    ASSERT_FALSE(WaitForScreen(kMagenta, QSize(40, 20), &first).isNull());

    window->move(50, 30);
    const QPoint moved = first.topLeft() + QPoint(40, 20);
    QRect box;
    ASSERT_FALSE(WaitForScreen(kMagenta, QSize(40, 20), &box, moved).isNull())
        << "the picture shows at " << box.x() << "," << box.y() << " (first at " << first.x() << ","
        << first.y() << ")";

    window->resize(80, 40);
    ASSERT_FALSE(WaitForScreen(kMagenta, QSize(80, 40), &box, moved).isNull())
        << "the picture shows as " << box.width() << "x" << box.height() << " at " << box.x() << ","
        << box.y();
    EXPECT_EQ(window->Grab().pixelColor(79, 39), kMagenta);

    GstSamplePtr blue = SolidFrame(kBlue);
    RenderElsewhere(*frames, blue.get());
    const QImage screen = WaitForScreen(kBlue, QSize(80, 40), &box, moved);
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(Where(screen, kMagenta).isEmpty());
    EXPECT_EQ(window->PaintedFrames(), 2u);
}

// A window hidden and shown again gets a new surface from Qt: the pictures go into a
// subsurface of that one, and none are made while it is hidden.
TEST_F(SubsurfacePresenterTest, AWindowShownAgainShowsThePicturesInItsNewSurface) {
    ShownVideoWindow shown(QRect(0, 0, 40, 20));
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));
    GstSamplePtr frame = SolidFrame(kMagenta);
    RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(window->PaintedFrames(), 1u);

    shown.owner.hide();
    EXPECT_FALSE(window->ShownByStreamingThread());
    RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(frames->Count(), 1u);

    shown.owner.show();
    ASSERT_TRUE(WaitUntil([&] { return window->ShownByStreamingThread(); }, 5000));
    RenderElsewhere(*frames, frame.get());
    EXPECT_EQ(window->PaintedFrames(), 2u);
    EXPECT_TRUE(frames->Take().IsNull());
    QRect box;
    EXPECT_FALSE(WaitForScreen(kMagenta, QSize(40, 20), &box).isNull())
        << "the picture shows as " << box.width() << "x" << box.height();
}

// A window of Qt's, shown, for a presenter of its own.
struct HostWindow {
    HostWindow() {
        widget.resize(40, 20);
        widget.show();
    }
    QWindow* Window() const { return widget.windowHandle(); }
    QWidget widget;
};

// The streaming thread writes the next picture into a buffer that is not on show, and
// a steady stream of one size keeps to the same shared memory.
TEST_F(SubsurfacePresenterTest, TheNextPictureIsWrittenBesideTheOneOnShow) {
    HostWindow host;
    ASSERT_TRUE(WaitUntil([&] { return host.Window()->isExposed(); }, 5000));
    auto presenter = SubsurfacePresenter::Create(host.Window());
    ASSERT_TRUE(presenter);
    const QSize size(40, 20);
    presenter->Place(QPoint(0, 0), size, 1);
    const QRgb colours[] = {qRgb(255, 0, 0),    qRgb(0, 0, 255), qRgb(0, 255, 0),  qRgb(9, 9, 9),
                            qRgb(200, 100, 50), qRgb(1, 2, 3),   qRgb(255, 255, 0)};
    const int mappings = PictureMappings();
    for (int i = 0; i < 7; ++i) {
        uint8_t* bits = presenter->Begin(size);
        ASSERT_TRUE(bits) << i;
        Fill(bits, size, colours[i]);
        // Written but not put: the picture on show is still the one before.
        if (i > 0) {
            const QImage shown = presenter->LastPicture();
            EXPECT_EQ(shown.pixel(0, 0), colours[i - 1]) << i;
            EXPECT_EQ(shown.pixel(39, 19), colours[i - 1]) << i;
        }
        ASSERT_TRUE(presenter->Put()) << i;
        EXPECT_TRUE(presenter->ShowsPicture());
        EXPECT_EQ(presenter->LastPicture().pixel(20, 10), colours[i]) << i;
        // Let the compositor give buffers back now and then.
        if (i % 2 == 1) QCoreApplication::processEvents();
    }
    EXPECT_EQ(presenter->Count(), 7u);
    EXPECT_EQ(PictureMappings(), mappings + 1);
}

// A picture made at the size asked for before the window's last resize is not shown by
// the subsurface: it goes to the UI thread, which stretches it over the new area.
TEST_F(SubsurfacePresenterTest, APictureOfTheSizeBeforeGoesToTheUiThread) {
    HostWindow host;
    ASSERT_TRUE(WaitUntil([&] { return host.Window()->isExposed(); }, 5000));
    auto presenter = SubsurfacePresenter::Create(host.Window());
    ASSERT_TRUE(presenter);
    presenter->Place(QPoint(0, 0), QSize(30, 20), 1);
    WindowFrames frames;
    frames.SetSurface(presenter);
    frames.SetSize(QSize(40, 20));
    GstSamplePtr frame = RedBlueFrame();
    RenderElsewhere(frames, frame.get());
    EXPECT_EQ(presenter->Count(), 0u);
    EXPECT_FALSE(presenter->ShowsPicture());
    const WindowPicture handed = frames.Take();
    ASSERT_FALSE(handed.IsNull());
    EXPECT_EQ(handed.Size(), QSize(40, 20));
    ExpectRedBlue(ImageOf(handed));
}

// Video windows made and closed, as each camera start and stop does: every descriptor
// and every piece of shared memory goes with its window.
TEST_F(SubsurfacePresenterTest, WindowsThatComeAndGoLeaveNothingBehind) {
    GstSamplePtr frame = RedBlueFrame();
    ShowThreeFramesInAWindowThatGoes(frame.get());  // whatever is made once for the process
    const int descriptors = testsupport::OpenDescriptors();
    const int mappings = PictureMappings();
    for (int i = 0; i < 10; ++i) ShowThreeFramesInAWindowThatGoes(frame.get());
    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
    EXPECT_EQ(PictureMappings(), mappings);
    EXPECT_EQ(mappings, 0);
}

}  // namespace
