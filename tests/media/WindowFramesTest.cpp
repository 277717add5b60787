// The pictures of the video window: made on the streaming thread at the window's size,
// handed over under a lock, shown by the window.
#include <gtest/gtest.h>

#include <QWidget>
#include <array>
#include <cstring>
#include <set>
#include <thread>

#include "MediaTestSupport.h"
#include "ShownVideoWindow.h"
#include "WindowFrameSamples.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"

using namespace mediatest;

namespace {

TEST(WindowFrames, NothingIsMadeUntilASizeIsAsked) {
    WindowFrames frames;
    GstSamplePtr frame = RedBlueFrame();
    frames.Render(frame.get());
    EXPECT_EQ(frames.Count(), 0u);
    EXPECT_TRUE(frames.Take().IsNull());
    frames.SetSize(QSize(8, 4));
    frames.Render(frame.get());
    EXPECT_EQ(frames.Count(), 1u);
    frames.SetSize(QSize());  // the window is hidden
    frames.Render(frame.get());
    EXPECT_EQ(frames.Count(), 1u);
}

// Mirrored, each row of the picture is the row reversed; snapshots (made elsewhere) and
// the frame itself are untouched. Both ways a picture is made (in the hand-over, and in
// a surface's memory) mirror.
TEST(WindowFrames, MirroredPicturesHaveEachRowReversed) {
    // Column x is grey level 16 * x: a picture of the frame's size shows it exactly.
    GstSamplePtr frame = BgrxFrame([](int x, int) {
        const auto level = static_cast<uint8_t>(16 * x);
        return std::array<uint8_t, 4>{level, level, level, 255};
    });
    const auto level = [](const QImage& image, int x, int y) {
        return image.pixelColor(x, y).red();
    };
    WindowFrames frames;
    frames.SetSize(QSize(16, 8));
    frames.SetMirrored(true);
    frames.Render(frame.get());
    const QImage mirrored = ImageOf(frames.Take()).copy();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(level(mirrored, x, y), 16 * (15 - x)) << x << "," << y;

    frames.SetMirrored(false);
    frames.Render(frame.get());
    const QImage plain = ImageOf(frames.Take());
    for (int x = 0; x < 16; ++x) EXPECT_EQ(level(plain, x, 3), 16 * x);

    // Into a surface's memory, at an odd width: red and blue change sides.
    struct Surface : PictureSurface {
        std::vector<uint8_t> memory;
        QSize size;
        int puts = 0;
        uint8_t* Begin(QSize s) override {
            size = s;
            memory.assign(static_cast<size_t>(s.width()) * s.height() * 4, 0);
            return memory.data();
        }
        bool Put() override { return ++puts > 0; }
    };
    auto surface = std::make_shared<Surface>();
    WindowFrames shown;
    shown.SetSize(QSize(7, 3));
    shown.SetSurface(surface);
    shown.SetMirrored(true);
    GstSamplePtr redBlue = RedBlueFrame();
    shown.Render(redBlue.get());
    ASSERT_EQ(surface->puts, 1);
    const QImage image(surface->memory.data(), 7, 3, 7 * 4, QImage::Format_RGB32);
    EXPECT_GT(image.pixelColor(0, 1).blue(), 200);
    EXPECT_LT(image.pixelColor(0, 1).red(), 50);
    EXPECT_GT(image.pixelColor(6, 1).red(), 200);
    EXPECT_LT(image.pixelColor(6, 1).blue(), 50);
}

// A steady stream passes three images round: no picture is allocated per frame.
TEST(WindowFrames, PicturesHaveTheAskedSizeAndGoRoundWithoutAllocating) {
    WindowFrames frames;
    GstSamplePtr frame = RedBlueFrame();
    frames.SetSize(QSize(8, 4));
    std::set<const uint8_t*> memory;
    for (int i = 0; i < 20; ++i) {
        frames.Render(frame.get());
        if (i % 3 == 0) frames.Render(frame.get());  // the window missed one
        const WindowPicture picture = frames.Take();
        ASSERT_EQ(picture.Size(), QSize(8, 4));
        EXPECT_EQ(picture.stride, 8 * 4);
        memory.insert(picture.bits);
        if (i == 0) ExpectRedBlue(ImageOf(picture));
    }
    EXPECT_LE(memory.size(), 3u);

    frames.SetSize(QSize(6, 3));
    frames.Render(frame.get());
    EXPECT_EQ(frames.Take().Size(), QSize(6, 3));
    ExpectRedBlue(ImageOf(frames.Take()));

    frames.Clear();
    EXPECT_TRUE(frames.Take().IsNull());
}

// The window is woken once for any number of frames until it takes the picture.
TEST(WindowFrames, OneWakeUpUntilTheWindowTakesThePicture) {
    WindowFrames frames;
    GstSamplePtr frame = RedBlueFrame();
    frames.SetSize(QSize(8, 4));
    int wakeUps = 0;
    frames.SetNotifier([&] { ++wakeUps; });
    for (int i = 0; i < 5; ++i) frames.Render(frame.get());
    EXPECT_EQ(wakeUps, 1);
    frames.Take();
    frames.Render(frame.get());
    frames.Render(frame.get());
    EXPECT_EQ(wakeUps, 2);
    frames.SetNotifier({});
    frames.Take();
    frames.Render(frame.get());
    EXPECT_EQ(wakeUps, 2);
}

// Frames made on another thread wake the window, which shows them inside its frame; a
// hidden window has no pictures made for it.
TEST(WindowFrames, WindowShowsPicturesMadeOnAnotherThread) {
    ShownVideoWindow shown(QRect(10, 10, 42, 22), true);
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    GstSamplePtr frame = RedBlueFrame();
    std::thread stream([&] { frames->Render(frame.get()); });
    stream.join();
    ASSERT_TRUE(WaitUntil([&] { return window->PaintedFrames() >= 1; }, 5000));
    const QImage shot = window->Grab();
    ExpectRedBlue(shot, QPoint(1, 1), QSize(40, 20));
    EXPECT_NE(shot.pixelColor(0, 10), shot.pixelColor(1, 10));  // the frame

    window->hide();
    const uint64_t made = frames->Count();
    frames->Render(frame.get());
    EXPECT_EQ(frames->Count(), made);
    window->show();
    window->resize(62, 32);
    std::thread again([&] { frames->Render(frame.get()); });
    again.join();
    EXPECT_EQ(frames->Count(), made + 1);
    EXPECT_EQ(frames->Take().Size(), QSize(60, 30));
}

// Every new picture replaces the one on show, however many came before it; after a
// resize the last picture is shown stretched over the whole window until one of the new
// size comes.
TEST(WindowFrames, WindowShowsTheNewestPictureEachTimeAndStretchesItOnResize) {
    ShownVideoWindow shown(QRect(0, 0, 40, 20));
    auto& frames = shown.frames;
    VideoWindowWidget* window = shown.window;
    const QColor colours[] = {Qt::red,  Qt::green,   Qt::blue,  Qt::yellow,
                              Qt::cyan, Qt::magenta, Qt::white, Qt::darkRed};
    QColor last;
    for (const QColor& colour : colours) {
        const uint64_t painted = window->PaintedFrames();
        GstSamplePtr frame = SolidFrame(colour);
        frames->Render(frame.get());
        ASSERT_TRUE(WaitUntil([&] { return window->PaintedFrames() > painted; }, 5000));
        const QImage shot = window->Grab();
        EXPECT_EQ(shot.pixelColor(0, 0), colour);
        EXPECT_EQ(shot.pixelColor(20, 10), colour);
        EXPECT_EQ(shot.pixelColor(39, 19), colour);
        last = colour;
    }

    window->resize(60, 30);
    ASSERT_TRUE(WaitUntil([&] { return window->Grab().pixelColor(59, 29) == last; }, 5000));
    EXPECT_EQ(window->Grab().pixelColor(30, 15), last);
    GstSamplePtr frame = SolidFrame(Qt::blue);
    frames->Render(frame.get());
    ASSERT_TRUE(
        WaitUntil([&] { return window->Grab().pixelColor(59, 29) == QColor(Qt::blue); }, 5000));
    EXPECT_EQ(frames->Take().Size(), QSize(60, 30));
}

}  // namespace
