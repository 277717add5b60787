#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "MediaTestSupport.h"
#include "common/RaisedError.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/PinFormatDialog.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "preview/widgets/WidgetGraphWindow.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ColourBars.h"

using namespace mediatest;
using testsupport::Rgb;
using testsupport::ShowsColourBars;

namespace {

// One camera -> decompressor -> renderer graph, built by name.
struct PreviewGraph {
    FilgraphManagerPtr graph;
    FilterInfoPtr camera, decompressor, renderer;
    PinInfoPtr capture, xformIn, xformOut, vmrIn;
};

PreviewGraph AddFilters(MediaServices& services, const QString& cameraName) {
    PreviewGraph g;
    g.graph = services.CreateFilgraphManager();
    g.camera = AddFilter(*g.graph, cameraName);
    g.decompressor = AddFilter(*g.graph, QStringLiteral("AVI Decompressor"));
    g.renderer = AddFilter(*g.graph, QStringLiteral("Video Renderer"));
    if (!g.camera || !g.decompressor || !g.renderer) return g;
    g.capture = FindPin(g.camera, QStringLiteral("Capture"));
    g.xformIn = FindPin(g.decompressor, QStringLiteral("XForm In"));
    g.xformOut = FindPin(g.decompressor, QStringLiteral("XForm Out"));
    g.vmrIn = FindPin(g.renderer, QStringLiteral("VMR Input0"));
    return g;
}

void ConnectAll(PreviewGraph& g) {
    g.capture->Connect(*g.xformIn);
    g.xformOut->Connect(*g.vmrIn);
}

Rgb PixelAt(const std::vector<int32_t>& dib, int width, int height, int x, int y) {
    // Rows are stored bottom-up: row 0 of the data is the bottom of the picture.
    const auto* bytes = reinterpret_cast<const uint8_t*>(dib.data());
    const uint8_t* p = bytes + 40 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    return Rgb{p[2], p[1], p[0]};
}

int32_t HeaderField(const std::vector<int32_t>& dib, int offset, int bytes) {
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(dib.data()) + offset, bytes);
    return value;
}

class GstGraphTest : public ::testing::TestWithParam<const char*> {
  protected:
    std::shared_ptr<GstMediaServices> Services(const QString& extra = {}) {
        QString error;
        const QString spec =
            QStringLiteral("name=\"Cam, test\",format=%1,pattern=smpte%2").arg(GetParam(), extra);
        auto camera = GstMediaServices::ParseTestCameraSpec(spec, error);
        EXPECT_TRUE(camera) << error.toStdString();
        return std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{*camera},
                                                  std::make_shared<WidgetMediaWindows>());
    }
};

TEST_P(GstGraphTest, BuildsByNameKnowsTheSizeBeforeRunAndRuns) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ASSERT_TRUE(g.camera && g.decompressor && g.renderer);
    ASSERT_TRUE(g.capture && g.xformIn && g.xformOut && g.vmrIn);
    ConnectAll(g);

    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->VideoWidth(), 640);
    EXPECT_EQ(video->VideoHeight(), 480);
    int32_t state = -1;
    EXPECT_EQ(g.graph->GetState(0, state), hr::S_OK);
    EXPECT_EQ(state, State_Stopped);

    g.graph->Run();
    EXPECT_TRUE(WaitForState(*g.graph, State_Running, 10000));
    g.graph->Pause();
    EXPECT_TRUE(WaitForState(*g.graph, State_Paused, 10000));
    g.graph->Stop();
    EXPECT_TRUE(WaitForState(*g.graph, State_Stopped, 10000));
}

TEST_P(GstGraphTest, CurrentImageIsABottomUpDibOfTheFrame) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    const int w = video->VideoWidth();
    const int h = video->VideoHeight();
    g.graph->Run();  // no wait: the image request waits for the first frame

    std::vector<int32_t> dib(static_cast<size_t>(w) * h + 40);
    int32_t size = static_cast<int32_t>(dib.size() * 4);
    ASSERT_EQ(size, 1228960);
    video->GetCurrentImage(size, dib.data());
    EXPECT_EQ(size, 40 + w * h * 4);
    EXPECT_EQ(HeaderField(dib, 0, 4), 40);          // biSize
    EXPECT_EQ(HeaderField(dib, 4, 4), w);           // biWidth
    EXPECT_EQ(HeaderField(dib, 8, 4), h);           // biHeight > 0: bottom-up
    EXPECT_EQ(HeaderField(dib, 12, 2), 1);          // biPlanes
    EXPECT_EQ(HeaderField(dib, 14, 2), 32);         // biBitCount
    EXPECT_EQ(HeaderField(dib, 16, 4), 0);          // BI_RGB
    EXPECT_EQ(HeaderField(dib, 20, 4), w * h * 4);  // biSizeImage
    EXPECT_EQ(HeaderField(dib, 32, 4), 0);          // biClrUsed: no colour table

    EXPECT_TRUE(ShowsColourBars([&](int x, int y) { return PixelAt(dib, w, h, x, y); }, w, h));
    g.graph->Stop();
}

TEST_P(GstGraphTest, TooSmallBufferFailsWithoutWriting) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    g.graph->Run();
    ASSERT_TRUE(WaitForState(*g.graph, State_Running, 10000));

    const int needed = 40 + 640 * 480 * 4;
    // Every byte of the buffer and of a guard zone behind it keeps its marker.
    std::vector<int32_t> memory(needed / 4 + 64, 0x5A5A5A5A);
    for (int32_t size : {0, 40, needed - 4, needed - 1}) {
        SCOPED_TRACE(size);
        int32_t inOut = size;
        try {
            video->GetCurrentImage(inOut, memory.data());
            ADD_FAILURE() << "a buffer of " << size << " bytes was accepted";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), hr::E_OUTOFMEMORY);
        }
        EXPECT_TRUE(
            std::all_of(memory.begin(), memory.end(), [](int32_t v) { return v == 0x5A5A5A5A; }));
    }
    // The exact size is enough, and nothing is written past it.
    int32_t exact = needed;
    video->GetCurrentImage(exact, memory.data());
    EXPECT_EQ(exact, needed);
    EXPECT_TRUE(std::all_of(memory.begin() + needed / 4, memory.end(),
                            [](int32_t v) { return v == 0x5A5A5A5A; }));
    g.graph->Stop();
}

TEST_P(GstGraphTest, RelinkTakesTheFrameSizeChosenInThePinPages) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    // As the preview control builds: connect, show the capture pin's pages, reconnect.
    g.capture->Connect(*g.xformIn);
    auto pages = services->CreatePinPropertyPages();
    pages->SetPin(g.capture);
    QString listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PinFormatDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QListWidget* list = dialog->FormatList();
        for (int row = 0; row < list->count(); ++row) listed += list->item(row)->text() + "\n";
        const auto found = list->findItems(QStringLiteral("320 \u00D7 240"), Qt::MatchContains);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        dialog->accept();
    });
    QWidget owner;
    pages->Show(&owner);
    EXPECT_TRUE(listed.contains(QStringLiteral("640 \u00D7 480, 30 fps"))) << listed.toStdString();
    // The largest first, its kind in words.
    const std::map<std::string, QString> kinds{{"yuy2", QStringLiteral("uncompressed (YUYV)")},
                                               {"mjpeg", QStringLiteral("MJPEG")},
                                               {"bgrx", QStringLiteral("uncompressed (BGRx)")}};
    EXPECT_TRUE(listed.startsWith(QStringLiteral("1280 \u00D7 720, 30 fps \u2014 ") +
                                  kinds.at(GetParam()) + QLatin1Char('\n')))
        << listed.toStdString();

    g.capture->Disconnect();
    g.capture->Connect(*g.xformIn);
    g.xformOut->Connect(*g.vmrIn);
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    EXPECT_EQ(video->VideoWidth(), 320);
    EXPECT_EQ(video->VideoHeight(), 240);

    // The relinked graph runs at the new size.
    g.graph->Run();
    std::vector<int32_t> dib(320 * 240 + 40);
    int32_t size = static_cast<int32_t>(dib.size() * 4);
    video->GetCurrentImage(size, dib.data());
    EXPECT_EQ(HeaderField(dib, 4, 4), 320);
    EXPECT_EQ(HeaderField(dib, 8, 4), 240);
    g.graph->Stop();

    // Relinking while the decompressor's output is joined carries the size through.
    g.capture->Disconnect();
    auto filter = std::dynamic_pointer_cast<GstCaptureFilter>(g.camera);
    ASSERT_TRUE(filter);
    filter->ChooseFormat(filter->Formats().at(1));  // 1280x720
    g.capture->Connect(*g.xformIn);
    EXPECT_EQ(video->VideoWidth(), 1280);
    EXPECT_EQ(video->VideoHeight(), 720);
}

TEST_P(GstGraphTest, FailingCameraMakesGetStateFailAndSignalsOnTheUiThread) {
    auto services = Services(QStringLiteral(",fail-after=5"));
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    auto* manager = g.graph.get();
    int signals = 0;
    bool onUiThread = false;
    HRESULT status = 0;
    QObject::connect(manager, &FilgraphManager::DeviceFailed, manager,
                     [&](HRESULT s, const QString&) {
                         ++signals;
                         status = s;
                         onUiThread = QThread::currentThread() == qApp->thread();
                     });
    g.graph->Run();
    ASSERT_TRUE(WaitUntil([&] { return signals > 0; }, 10000));
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(status, hr::E_FAIL);
    for (int32_t timeout : {0, 16, 40}) {
        int32_t state = -1;
        try {
            g.graph->GetState(timeout, state);
            ADD_FAILURE() << "GetState answered " << state << " after the camera failed";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), hr::E_FAIL);
        }
    }
    // Reported once; after a stop the graph answers again.
    QCoreApplication::processEvents();
    EXPECT_EQ(signals, 1);
    g.graph->Stop();
    EXPECT_TRUE(WaitForState(*g.graph, State_Stopped, 1000));

    // Run again, the camera that failed fails again at once.
    g.graph->Run();
    ASSERT_TRUE(WaitUntil([&] { return signals > 1; }, 10000));
    int32_t state = -1;
    EXPECT_THROW(g.graph->GetState(0, state), RaisedError);
    g.graph->Stop();
}

TEST_P(GstGraphTest, FailureFirstSeenByACallIsStillSignalled) {
    // The UI thread may be busy in a call (a state wait, a snapshot) when the camera
    // fails; the call raises E_FAIL, and the host must still hear of the failure.
    auto services = Services(QStringLiteral(",fail-after=5"));
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    int signals = 0;
    QObject::connect(g.graph.get(), &FilgraphManager::DeviceFailed, g.graph.get(),
                     [&](HRESULT, const QString&) { ++signals; });
    g.graph->Run();
    bool raised = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!raised && std::chrono::steady_clock::now() < deadline) {
        int32_t state = -1;
        try {
            g.graph->GetState(40, state);
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), hr::E_FAIL);
            raised = true;
        }
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(signals, 0);  // not before the UI thread is back in its event loop
    EXPECT_TRUE(WaitUntil([&] { return signals > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(signals, 1);
    g.graph->Stop();
}

TEST_P(GstGraphTest, VideoWindowPaintsTheFrameScaledInItsOwner) {
    auto services = Services();
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam, test"));
    ConnectAll(g);
    auto window = std::dynamic_pointer_cast<IVideoWindow>(g.graph);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    window->SetFullScreenMode(false);
    window->SetLeft(0);
    window->SetTop(0);
    window->SetWidth(322);
    window->SetHeight(242);
    window->SetWindowStyle(window->WindowStyle() & 0xFFB3FFFF);
    window->SetOwner(&owner);
    window->SetVisible(true);
    EXPECT_EQ(window->Owner(), &owner);
    EXPECT_EQ(window->WindowStyle() & IVideoWindow::WS_BORDER, IVideoWindow::WS_BORDER);
    g.graph->Run();

    auto* manager = dynamic_cast<GstFilgraphManager*>(g.graph.get());
    VideoWindowWidget* widget = WidgetGraphWindow::WidgetOf(manager->VideoWindow());
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->parentWidget(), &owner);
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 322, 242));
    ASSERT_TRUE(WaitUntil([&] { return widget->PaintedFrames() >= 3; }, 10000));
    const QImage shot = widget->Grab();
    // A thin frame, then the bars scaled to the 320x240 inside: white at the left,
    // blue at the right of the top part.
    EXPECT_NE(shot.pixelColor(0, 100), shot.pixelColor(10, 60));
    const QColor white = shot.pixelColor(1 + 320 / 14, 60);
    const QColor blue = shot.pixelColor(1 + 13 * 320 / 14, 60);
    EXPECT_GT(white.red(), 220);
    EXPECT_GT(white.blue(), 220);
    EXPECT_LT(blue.red(), 40);
    EXPECT_GT(blue.blue(), 220);

    window->SetVisible(false);
    window->SetOwner(nullptr);
    EXPECT_EQ(window->Owner(), nullptr);
    EXPECT_FALSE(widget->isVisible());
    g.graph->Stop();

    // An owner that goes away takes the window with it; the graph makes a new one
    // with the same properties when it is next asked.
    {
        QWidget shortLived;
        window->SetOwner(&shortLived);
    }
    EXPECT_EQ(window->Owner(), nullptr);
    EXPECT_EQ(window->Width(), 322);
    EXPECT_EQ(window->Height(), 242);
    ASSERT_TRUE(WidgetGraphWindow::WidgetOf(manager->VideoWindow()));
    EXPECT_EQ(WidgetGraphWindow::WidgetOf(manager->VideoWindow())->geometry(),
              QRect(0, 0, 322, 242));
}

INSTANTIATE_TEST_SUITE_P(Formats, GstGraphTest, ::testing::Values("yuy2", "mjpeg", "bgrx"));

// ---- The current image outside a run, and a camera that delivers nothing ----

class GstGraphImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        auto camera = GstMediaServices::ParseTestCameraSpec(
            QStringLiteral("name=Cam,size=320x240,pattern=smpte"), error);
        ASSERT_TRUE(camera) << error.toStdString();
        services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{*camera},
                                                      std::make_shared<WidgetMediaWindows>());
        g = AddFilters(*services, QStringLiteral("Cam"));
        ASSERT_TRUE(g.capture && g.vmrIn);
        ConnectAll(g);
        video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
        manager = dynamic_cast<GstFilgraphManager*>(g.graph.get());
    }
    void TearDown() override {
        if (g.graph) g.graph->Stop();
    }

    // The camera goes on running, but no picture of it gets past its pin.
    void Silence() {
        gst_pad_add_probe(
            std::dynamic_pointer_cast<GstCaptureFilter>(g.camera)->PinList().at(0)->Pad(),
            GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr,
            nullptr);
    }

    // The number the image request raises, 0 when it gives an image.
    HRESULT ImageError() {
        std::vector<int32_t> dib(320 * 240 + 40);
        int32_t size = static_cast<int32_t>(dib.size() * 4);
        try {
            video->GetCurrentImage(size, dib.data());
            return 0;
        } catch (const RaisedError& e) {
            return e.Number();
        }
    }

    std::shared_ptr<GstMediaServices> services;
    PreviewGraph g;
    std::shared_ptr<IBasicVideo2> video;
    GstFilgraphManager* manager = nullptr;
};

TEST_F(GstGraphImageTest, SizeQueryWithoutBufferAnswersInAnyState) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "stopped" : "running");
        int32_t size = 17;
        video->GetCurrentImage(size, nullptr);
        EXPECT_EQ(size, 40 + 320 * 240 * 4);
        g.graph->Run();
    }
}

TEST_F(GstGraphImageTest, NoImageBeforeRunAndNoneKeptAfterStop) {
    EXPECT_EQ(ImageError(), hr::VFW_E_WRONG_STATE);
    g.graph->Run();
    ASSERT_TRUE(WaitForState(*g.graph, State_Running, 10000));
    EXPECT_EQ(ImageError(), 0);
    // The frame on show went with the stop: no picture of a camera that is not running.
    g.graph->Stop();
    EXPECT_EQ(ImageError(), hr::VFW_E_WRONG_STATE);
    g.graph->Pause();
    EXPECT_EQ(ImageError(), hr::VFW_E_WRONG_STATE);
}

TEST_F(GstGraphImageTest, ImageRequestGivesUpWhenNoFrameComes) {
    manager->SetTimeouts(std::chrono::seconds(30), std::chrono::milliseconds(200));
    Silence();
    g.graph->Run();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ImageError(), hr::VFW_E_TIMEOUT);
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_LT(timer.elapsed(), 5000);
}

// A graph told how many frames it needs stops its camera at the last of them: that
// frame stays on show and the camera makes no more.
TEST_F(GstGraphImageTest, CameraStopsAtTheLastFrameWanted) {
    std::atomic<int> made{0};
    gst_pad_add_probe(
        std::dynamic_pointer_cast<GstCaptureFilter>(g.camera)->PinList().at(0)->Pad(),
        GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++*static_cast<std::atomic<int>*>(data);
            return GST_PAD_PROBE_OK;
        },
        &made, nullptr);
    manager->StopAfterFrames(3);
    g.graph->Run();
    ASSERT_EQ(manager->WaitForFramesRendered(3, std::chrono::seconds(10)), 3u);
    // At 30 frames a second a fourth frame would come well within half a second.
    EXPECT_EQ(manager->WaitForFramesRendered(4, std::chrono::milliseconds(500)), 3u);
    EXPECT_EQ(made.load(), 3);
    EXPECT_EQ(ImageError(), 0);
    int32_t state = -1;
    EXPECT_NO_THROW(g.graph->GetState(0, state));
    EXPECT_EQ(state, State_Running);
}

// The start watchdog's reason is the one reported, by the call that sees it and by the
// failure signal, however the graph is asked afterwards.
TEST_F(GstGraphImageTest, CameraWithoutPictureFailsWithTheWatchdogsReason) {
    manager->SetTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(100));
    QStringList reported;
    QObject::connect(manager, &FilgraphManager::DeviceFailed, manager,
                     [&](HRESULT, const QString& message) { reported << message; });
    Silence();
    g.graph->Run();
    QString raised;
    ASSERT_TRUE(WaitUntil(
        [&] {
            try {
                int32_t state = -1;
                g.graph->GetState(40, state);
                return false;
            } catch (const RaisedError& e) {
                EXPECT_EQ(e.Number(), hr::E_FAIL);
                raised = e.Description();
                return true;
            }
        },
        10000));
    EXPECT_EQ(raised, "The camera delivered no picture.");
    for (int32_t timeout : {0, 40}) {
        int32_t state = -1;
        try {
            g.graph->GetState(timeout, state);
            ADD_FAILURE() << "the failed graph answered " << state;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Description(), "The camera delivered no picture.");
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, QStringList{"The camera delivered no picture."});
}

// A handler that lets go of the last reference to the graph whose failure it hears:
// the graph lives until the signal is over, then goes.
TEST(GstGraphOwnershipTest, GraphReleasedInItsOwnFailureHandlerGoesAfterIt) {
    QString error;
    auto camera = GstMediaServices::ParseTestCameraSpec(
        QStringLiteral("name=Cam,size=160x120,fail-after=2"), error);
    ASSERT_TRUE(camera) << error.toStdString();
    auto services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{*camera},
                                                       std::make_shared<WidgetMediaWindows>());
    PreviewGraph g = AddFilters(*services, QStringLiteral("Cam"));
    ConnectAll(g);
    std::weak_ptr<FilgraphManager> weak = g.graph;
    bool handled = false;
    bool aliveInHandler = false;
    QObject::connect(g.graph.get(), &FilgraphManager::DeviceFailed, qApp,
                     [&](HRESULT, const QString&) {
                         handled = true;
                         g = PreviewGraph{};  // every reference the test holds
                         aliveInHandler = !weak.expired();
                     });
    g.graph->Run();
    ASSERT_TRUE(WaitUntil([&] { return handled; }, 10000));
    EXPECT_TRUE(aliveInHandler);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
