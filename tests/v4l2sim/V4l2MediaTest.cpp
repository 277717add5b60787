// The media layer on a simulated V4L2 camera: v4l2src, the device monitor and the
// program's own V4L2 code against a device that answers as a UVC webcam does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "SimCamera.h"
#include "app/CameraMemory.h"
#include "common/RaisedError.h"
#include "media/MediaTestSupport.h"
#include "media/RecordingFile.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/GstRecorder.h"
#include "preview/gst/GstVideoDevices.h"
#include "preview/widgets/PinFormatDialog.h"
#include "preview/widgets/VideoWindowWidget.h"
#include "preview/widgets/WidgetGraphWindow.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ProcessUsage.h"

using namespace mediatest;

namespace {

// Runs a preview graph and a recorder against a simulated V4L2 camera and checks what the device
// was asked to do, what came out of it, and how failures are reported. A test installs a text
// configuration of one or more devices, builds a graph with AddFilters or Connected, runs it, and
// then reads the simulator's log, the rendered frames or a recorded file. Pictures travel from the
// camera's capture pin through the decompressor to the renderer, so both links must be made before
// Run. Signal spies are attached before Run so that an early failure is counted. The
// identical-camera test works on capture filters without streaming, rebuilding the graph to see
// which remembered format each one picks up.
struct PreviewGraph {
    std::shared_ptr<GstMediaServices> services;
    FilgraphManagerPtr graph;
    FilterInfoPtr camera, decompressor, renderer;
    PinInfoPtr capture, xformIn, xformOut, vmrIn;
    // Null while `graph` is empty or is some other implementation. The tests use the result
    // unchecked, so call it on a graph that AddFilters has built.
    GstFilgraphManager* Manager() const { return dynamic_cast<GstFilgraphManager*>(graph.get()); }
};

// The services start with an empty list of test cameras, so a camera found here by name comes from
// the device listing. A fresh CameraMemory goes in with each call.
PreviewGraph AddFilters(const QString& cameraName) {
    PreviewGraph g;
    g.services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                    std::make_shared<WidgetMediaWindows>(),
                                                    std::make_shared<CameraMemory>());
    g.graph = g.services->CreateFilgraphManager();
    g.camera = AddFilter(*g.graph, cameraName);
    g.decompressor = AddFilter(*g.graph, QStringLiteral("AVI Decompressor"));
    g.renderer = AddFilter(*g.graph, QStringLiteral("Video Renderer"));
    // Pins are looked up once all three filters are there. Otherwise the graph comes back with
    // null pins, and the caller sees a null filter.
    if (!g.camera || !g.decompressor || !g.renderer) return g;
    g.capture = FindPin(g.camera, QStringLiteral("Capture"));
    g.xformIn = FindPin(g.decompressor, QStringLiteral("XForm In"));
    g.xformOut = FindPin(g.decompressor, QStringLiteral("XForm Out"));
    g.vmrIn = FindPin(g.renderer, QStringLiteral("VMR Input0"));
    return g;
}

struct Rgb {
    int r, g, b;
};

// A pixel of a bottom-up 32-bit DIB.
Rgb PixelAt(const std::vector<int32_t>& dib, int width, int height, int x, int y) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(dib.data());
    // Skips the 40-byte header, then counts rows from the bottom. In a 320x240 image, x=20, y=72
    // is stored row 167, so the pixel starts at byte 40 + (167 * 320 + 20) * 4 = 213880.
    const uint8_t* p = bytes + 40 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    // The bytes of a pixel lie in the order blue, green, red, unused, hence the reversed indexes.
    return Rgb{p[2], p[1], p[0]};
}

// Where the simulated camera's picture has which colour, in fractions of its size:
// the bars across the top, black then white across the bottom quarter.
struct Probe {
    // The x values are odd sixteenths, the middle of bars an eighth wide: 1/16 of 320 is pixel 20,
    // in a bar covering 0 to 39. Sampling in the middle keeps clear of edges blurred by chroma
    // subsampling or JPEG.
    double x, y;
    Rgb colour;
    const char* what;
};
// The colours are chosen to expose mistakes. With red and blue swapped, yellow would read as cyan;
// with the picture upside down, the two probes at 0.9 would land among the bars at the top.
constexpr Probe kProbes[] = {
    {1.0 / 16, 0.3, {255, 255, 255}, "white bar at the top left"},
    {3.0 / 16, 0.3, {255, 255, 0}, "yellow bar"},
    {5.0 / 16, 0.3, {0, 255, 255}, "cyan bar"},
    {9.0 / 16, 0.3, {255, 0, 255}, "magenta bar"},
    {11.0 / 16, 0.3, {255, 0, 0}, "red bar"},
    {13.0 / 16, 0.3, {0, 0, 255}, "blue bar"},
    {15.0 / 16, 0.3, {0, 0, 0}, "black bar at the top right"},
    {0.25, 0.9, {0, 0, 0}, "black at the bottom left"},
    {0.75, 0.9, {255, 255, 255}, "white at the bottom right"},
};

// The allowance of 40 per channel absorbs colour conversion and JPEG loss. Probe colours that
// differ do so by 255 in some channel, so no reading can be near two of them.
bool Near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

std::string Text(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Must name the same node as the configuration of the test that unplugs it through SetPresent.
constexpr char kDevice[] = "/dev/video40";

class V4l2MediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SIM_CAMERA();
        GstMediaServices::InitGStreamer();
    }
    // Returns void because ASSERT_ macros need that. A failure here is recorded as fatal but
    // leaves just this helper, not the test that called it.
    void Install(const QByteArray& config) {
        std::string error;
        ASSERT_TRUE(sim_.Install(config, error)) << error;
    }
    // The camera, built by name as the preview control builds it, connected throughout.
    PreviewGraph Connected(const QString& name = QStringLiteral("Sim Cam")) {
        // A missing camera is reported with EXPECT_, since a function that returns a value cannot
        // use ASSERT_. Callers therefore assert `g.camera` themselves before touching the pins or
        // running the graph.
        PreviewGraph g = AddFilters(name);
        EXPECT_TRUE(g.camera) << "\"" << name.toStdString() << "\" is not among the filters";
        if (!g.camera) return g;
        g.capture->Connect(*g.xformIn);
        g.xformOut->Connect(*g.vmrIn);
        return g;
    }
    // Succeeds at `frames` or more, because the counter may pass the mark between two polls.
    // Returns false after `ms` milliseconds, so the result has to be checked.
    static bool WaitForFrames(const PreviewGraph& g, uint64_t frames, int ms = 8000) {
        return WaitUntil([&] { return g.Manager()->FramesRendered() >= frames; }, ms);
    }

    SimCamera sim_;
};

TEST_F(V4l2MediaTest, DeviceMonitorListsTheCamerasByCardName) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\n"
        "device=/dev/video41\ncard=Second Cam\nformat=MJPG 1280x720@30\n");
    std::map<QString, QString> listed;
    for (const VideoDevice& device : GstVideoDevices::List()) listed[device.name] = device.path;
    // Indexing the map adds an empty path for a name that was not listed, which turns a missing
    // camera into a failed comparison.
    EXPECT_EQ(listed[QStringLiteral("Sim Cam")], QStringLiteral("/dev/video40"));
    EXPECT_EQ(listed[QStringLiteral("Second Cam")], QStringLiteral("/dev/video41"));
    // The same names are the registered capture filters a graph is built from.
    auto services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                       std::make_shared<WidgetMediaWindows>(),
                                                       std::make_shared<CameraMemory>());
    auto graph = services->CreateFilgraphManager();
    EXPECT_TRUE(AddFilter(*graph, QStringLiteral("Second Cam")));
    // A device that is gone is no longer listed.
    SimCamera::SetPresent("/dev/video41", false);
    // Without this the entries of the first listing would stay in the map and the unplugged camera
    // would still be counted.
    listed.clear();
    for (const VideoDevice& device : GstVideoDevices::List()) listed[device.name] = device.path;
    EXPECT_EQ(listed.count(QStringLiteral("Second Cam")), 0u);
    EXPECT_EQ(listed.count(QStringLiteral("Sim Cam")), 1u);
}

struct DefaultCase {
    const char* name;
    const char* formats;
    const char* streamed;  // what the device was set to when it started streaming
};

// Names the case in test listings.
void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.name;
}

class V4l2DefaultFormatTest : public V4l2MediaTest,
                              public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(V4l2DefaultFormatTest, TheDeviceStreamsTheDefaultFormat) {
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\n") + GetParam().formats);
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    g.graph->Run();
    ASSERT_TRUE(WaitForFrames(g, 2)) << sim_.Asked().join(" | ").toStdString();
    // Compared with a list of one entry, so a device that was started twice, perhaps in another
    // format first, fails as well.
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")),
              QStringList{QString::fromUtf8(GetParam().streamed)})
        << sim_.Asked().join(" | ").toStdString();
    g.graph->Stop();
}

// The expected interval is the inverse of the rate. In the first case 1280x720 reaches 25 fps only
// as MJPG, and the lower of its rates 30 and 25 gives 1/25. In the second, 2592x1944 is passed
// over and both formats offer 1920x1080 at 30, so YUYV gives 1/30. In the third, 1280x720 at 5
// wins over 640x480 at 15, giving 1/5.
INSTANTIATE_TEST_SUITE_P(Tables, V4l2DefaultFormatTest,
                         ::testing::Values(
                             // The largest size at 25 fps or more, at its lowest such rate; MJPEG
                             // is taken when raw video is not fast enough at that size.
                             DefaultCase{"LargestFastSizeAtItsLowestRate",
                                         "format=YUYV 640x480@30,15 1280x720@10\n"
                                         "format=MJPG 1280x720@30,25 640x480@30\n",
                                         "STREAMON MJPG 1280x720 1/25"},
                             // Raw over MJPEG at equal size; nothing above 1920x1080.
                             DefaultCase{"RawOverMjpegUpToFullHd",
                                         "format=MJPG 2592x1944@30 1920x1080@30 1280x720@60\n"
                                         "format=YUYV 1920x1080@30,5 1280x720@30\n",
                                         "STREAMON YUYV 1920x1080 1/30"},
                             // Nothing at 25 fps: the largest size at its fastest rate.
                             DefaultCase{"NothingFastEnough",
                                         "format=YUYV 640x480@15,10 1280x720@5,2\n",
                                         "STREAMON YUYV 1280x720 1/5"}));

class V4l2PictureTest : public V4l2MediaTest, public ::testing::WithParamInterface<const char*> {};

// Checks the same probes on two outputs, the image handed out by GetCurrentImage and the pixels
// the widget paints, since either can be flipped or swapped without the other.
TEST_P(V4l2PictureTest, FramesComeOutRightWayUpAndNotColourSwapped) {
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=") + GetParam() +
            " 320x240@30\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    // The preview's video window, shown in an owner as the control places it.
    auto window = std::dynamic_pointer_cast<IVideoWindow>(g.graph);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    // The window gets the camera's own size, so a probe has the same pixel coordinates in the
    // grabbed image and in the painted widget.
    window->SetWidth(320);
    window->SetHeight(240);
    // Clears the bits 0x00CC0000 of the style and leaves the others as they were.
    window->SetWindowStyle(window->WindowStyle() & 0xFF33FFFF);
    window->SetOwner(&owner);
    window->SetVisible(true);
    g.graph->Run();
    VideoWindowWidget* widget = WidgetGraphWindow::WidgetOf(g.Manager()->VideoWindow());
    ASSERT_TRUE(widget);
    // Waits for painted frames rather than rendered ones, because the widget's own pixels are
    // compared below.
    ASSERT_TRUE(WaitUntil([&] { return widget->PaintedFrames() >= 2; }, 8000));

    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    // One 32-bit value per pixel plus ten for the 40-byte header, 307240 bytes altogether.
    // GetCurrentImage is given the size in bytes, not in elements.
    std::vector<int32_t> dib(320 * 240 + 10);
    int32_t size = static_cast<int32_t>(dib.size() * 4);
    video->GetCurrentImage(size, dib.data());
    const QImage shown = widget->Grab();
    for (const Probe& p : kProbes) {
        const int x = int(p.x * 320), y = int(p.y * 240);
        const Rgb grabbed = PixelAt(dib, 320, 240, x, y);
        EXPECT_TRUE(Near(grabbed, p.colour))
            << "grabbed frame: " << p.what << " is " << Text(grabbed);
        const QColor c = shown.pixelColor(x, y);
        const Rgb painted{c.red(), c.green(), c.blue()};
        EXPECT_TRUE(Near(painted, p.colour)) << "preview: " << p.what << " is " << Text(painted);
    }
    // `owner` is declared after `g` and so is destroyed before it. The window is hidden and taken
    // off its owner while both still exist.
    window->SetVisible(false);
    window->SetOwner(nullptr);
    g.graph->Stop();
}

INSTANTIATE_TEST_SUITE_P(Formats, V4l2PictureTest, ::testing::Values("YUYV", "MJPG"));

TEST_F(V4l2MediaTest, CapturePinPagesListTheDeviceFormatsAndTheChosenOneReachesTheDevice) {
    Install(
        "device=/dev/video40\ncard=Sim Cam\n"
        "format=YUYV 640x480@30,15 320x240@30\nformat=MJPG 1280x720@30 640x480@30\n");
    PreviewGraph g = AddFilters(QStringLiteral("Sim Cam"));
    ASSERT_TRUE(g.camera);
    // As the preview control builds: connect, show the capture pin's pages, reconnect.
    g.capture->Connect(*g.xformIn);
    auto pages = g.services->CreatePinPropertyPages();
    pages->SetPin(g.capture);
    QStringList listed;
    // Queued before Show, which does not return until the dialog closes. The timer fires in the
    // dialog's own event loop, where the lambda reads the rows, picks one and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PinFormatDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QListWidget* list = dialog->FormatList();
        for (int row = 0; row < list->count(); ++row) listed += list->item(row)->text();
        const auto found = list->findItems(
            QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.front());
        dialog->accept();
    });
    QWidget owner;
    pages->Show(&owner);
    // Row order is not part of the check. Sorting is by text, which is why 1280 comes before 320
    // in the expected list.
    listed.sort();
    EXPECT_EQ(listed,
              QStringList({QStringLiteral("1280 \u00D7 720, 30 fps \u2014 MJPEG"),
                           QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)"),
                           QStringLiteral("640 \u00D7 480, 15 fps \u2014 uncompressed (YUYV)"),
                           QStringLiteral("640 \u00D7 480, 30 fps \u2014 MJPEG"),
                           QStringLiteral("640 \u00D7 480, 30 fps \u2014 uncompressed (YUYV)")}));
    // The format chosen in the dialog is taken up by connecting the capture pin again. The
    // renderer is linked after that, so the whole chain is built on the new format.
    g.capture->Disconnect();
    g.capture->Connect(*g.xformIn);
    g.xformOut->Connect(*g.vmrIn);
    g.graph->Run();
    ASSERT_TRUE(WaitForFrames(g, 2));
    // The default here would be MJPG 1280x720, the largest size at 25 fps or more, so this entry
    // can only come from the choice made in the dialog.
    EXPECT_EQ(sim_.Asked(QStringLiteral("STREAMON")), QStringList{"STREAMON YUYV 320x240 1/30"});
    g.graph->Stop();
}

struct SimRecording {
    const char* name;
    const char* format;
    bool copy;  // the camera's own JPEG frames kept
};

void PrintTo(const SimRecording& c, std::ostream* os) {
    *os << c.name;
}

class V4l2RecordingTest : public V4l2MediaTest,
                          public ::testing::WithParamInterface<SimRecording> {};

// A second and a half recorded from the camera, with the test microphone: the file
// decodes from start to end with the camera's size, rate and frames, the sound along them.
TEST_P(V4l2RecordingTest, TheFileDecodesWholeWithTheCamerasSizeRateAndFrames) {
    const SimRecording& c = GetParam();
    Install(QByteArray("device=/dev/video40\ncard=Sim Cam\nformat=") + c.format + " 320x240@30\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    g.graph->Run();
    // Recording starts on a camera that is already delivering, so its start-up time does not eat
    // into the 1.5 seconds.
    ASSERT_TRUE(WaitForFrames(g, 3));
    QTemporaryDir dir;
    RecordingOptions options;
    options.path = dir.filePath(c.copy ? QStringLiteral("a.mkv") : QStringLiteral("a.mp4"));
    options.copy = c.copy;
    options.testMicrophone = TestMicrophoneSpec{};
    options.duration = std::chrono::milliseconds(1500);
    g.Manager()->StartRecording(options);
    ASSERT_TRUE(WaitUntil([&] { return g.Manager()->Recorder()->DurationReached(); }, 15000));
    // The recording is closed before the graph stops, and its result is what the decoded file is
    // compared with.
    const std::optional<RecordingResult> result = g.Manager()->StopRecording();
    g.graph->Stop();
    ASSERT_TRUE(result && result->finished);
    EXPECT_EQ(result->copy, c.copy);
    // 1.5 s at 30 fps taken (under AddressSanitizer the encoder may let some go).
    EXPECT_NEAR(double(result->frames + result->dropped), 45.0, 1.0);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_EQ(result->dropped, 0u);
#endif
    constexpr GstClockTime kFrame = GST_SECOND / 30;
    EXPECT_NEAR(double(result->duration.count()), 1.5 * GST_SECOND, double(kFrame));

    const DecodedFile file = DecodeFile(options.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    // `frames` leaves out the dropped ones, which are counted apart, so it must equal what the
    // file decodes to exactly.
    EXPECT_EQ(uint64_t(file.videoFrames), result->frames);
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    EXPECT_DOUBLE_EQ(file.fps, 30.0);
    EXPECT_LE(file.firstVideo, GST_MSECOND);
    // A frame's timestamp marks its start, so the last one lies a frame before the end: about
    // 1.467 s in a recording of 1.5 s, give or take one frame.
    EXPECT_NEAR(double(file.lastVideo), double(result->duration.count() - kFrame), double(kFrame));
    ExpectSoundAlongTheVideo(file, GstClockTime(result->duration.count()), kFrame);
}

// MJPG appears twice, once encoded anew and once with the camera's frames copied, as the two take
// different routes into the file.
INSTANTIATE_TEST_SUITE_P(Formats, V4l2RecordingTest,
                         ::testing::Values(SimRecording{"Yuyv", "YUYV", false},
                                           SimRecording{"Mjpg", "MJPG", false},
                                           SimRecording{"MjpgOwnStream", "MJPG", true}),
                         [](const ::testing::TestParamInfo<SimRecording>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(V4l2MediaTest, UnpluggedWhileRunningFailsOnceAndGetStateReportsIt) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@60\nunplug-after=20\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    QSignalSpy failed(g.Manager(), &FilgraphManager::DeviceFailed);
    g.graph->Run();
    ASSERT_TRUE(WaitUntil([&] { return failed.count() > 0; }, 8000));
    EXPECT_TRUE(sim_.Asked().contains(QStringLiteral("UNPLUG /dev/video40")));
    // The reason says what happened, not GStreamer's "Could not read from resource.".
    EXPECT_EQ(failed[0][1].toString(), QStringLiteral("The camera was disconnected."));
    int32_t state = -1;
    try {
        g.graph->GetState(0, state);
        // Reached only if GetState returns normally. ADD_FAILURE records the failure without
        // throwing, so the catch below sees nothing but the error from GetState.
        ADD_FAILURE() << "GetState did not raise";
    } catch (const RaisedError& error) {
        EXPECT_EQ(error.Description(), QStringLiteral("The camera was disconnected."));
    }
    // Nothing more comes after the one report, however long it runs on.
    WaitUntil([] { return false; }, 300);
    // The wait above has a condition that never holds. It serves to run the event loop for 300 ms,
    // so that a second report would have arrived by now.
    EXPECT_EQ(failed.count(), 1);
    g.graph->Stop();
}

TEST_F(V4l2MediaTest, StartsStopsAndUnplugsGiveBackEveryDescriptorOfTheDevice) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@60\n");
    // A camera that runs, then is stopped or unplugged, and its graph let go.
    auto cycle = [&](bool unplug) {
        PreviewGraph g = Connected();
        ASSERT_TRUE(g.camera);
        QSignalSpy failed(g.Manager(), &FilgraphManager::DeviceFailed);
        g.graph->Run();
        ASSERT_TRUE(WaitForFrames(g, 2));
        if (unplug) {
            SimCamera::SetPresent(kDevice, false);
            ASSERT_TRUE(WaitUntil([&] { return failed.count() > 0; }, 8000));
        }
        g.graph->Stop();
        // Drops the graph, its filters and the services, then lets pending events run, so that
        // deferred deletions have closed their descriptors before anything is counted.
        g = PreviewGraph{};
        testsupport::ProcessPendingEvents();
        if (unplug) SimCamera::SetPresent(kDevice, true);
    };
    // One cycle of each kind before the baseline, so that whatever the libraries open once and
    // keep is already in the count.
    cycle(false);
    cycle(true);
    const int before = testsupport::OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        // Unplugs when i is 3, 7, 11, 15 and 19. With the one before the baseline that makes the
        // six UNPLUG entries expected below.
        cycle(i % 4 == 3);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(testsupport::OpenDescriptors(), before);
    EXPECT_EQ(sim_.Asked(QStringLiteral("UNPLUG")).size(), 6);
    // The simulator takes new devices only while nobody holds one of its own open.
    std::string error;
    EXPECT_TRUE(sim_.Install("device=/dev/video41\ncard=Other Cam\n", error)) << error;
}

TEST_F(V4l2MediaTest, BusyDeviceFailsTheStartWithinTheWaitBound) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\nbusy=1\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    QElapsedTimer timer;
    timer.start();
    bool raised = false;
    try {
        g.graph->Run();
        int32_t state = -1;
        // The refusal may surface from Run or from a later GetState, so both sit in the try block.
        // Reaching the running state ends the loop with `raised` still false, which fails the
        // test.
        while (timer.elapsed() < GstFilgraphManager::kStartTimeout.count() + 2000) {
            if (g.graph->GetState(40, state) == hr::S_OK && state == State_Running) break;
        }
    } catch (const RaisedError& error) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_LT(timer.elapsed(), 5000);
    // The device refuses the buffer request, a step that comes before streaming, so no STREAMON
    // may appear in the log.
    EXPECT_TRUE(sim_.Asked(QStringLiteral("STREAMON")).isEmpty());
    EXPECT_TRUE(sim_.Asked().contains(QStringLiteral("REQBUFS busy")));
    g.graph->Stop();
}

TEST_F(V4l2MediaTest, StallWhileRunningIsNoticedWithoutAnyoneAsking) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@30\nstall-after=10\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    QSignalSpy failed(g.Manager(), &FilgraphManager::DeviceFailed);
    g.graph->Run();
    ASSERT_TRUE(WaitForFrames(g, 10));
    // Only the event loop runs: no GetState, no frame grab.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WaitUntil([&] { return failed.count() > 0; },
                          int(GstFilgraphManager::kStallTimeout.count()) + 3000));
    // The wait above allows 3000 ms past the stall timeout but this allows 1500, so a late report
    // shows up as a timing failure and not as a missing one.
    EXPECT_LT(timer.elapsed(), GstFilgraphManager::kStallTimeout.count() + 1500);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][1].toString(), QStringLiteral("The camera stopped sending pictures."));
    int32_t state = -1;
    EXPECT_THROW(g.graph->GetState(0, state), RaisedError);
    g.graph->Stop();
}

// The capture filters of every listed camera of the card name `name` ("Name", "Name (2)",
// ...), in a fresh graph (as at a new start of the program).
std::vector<std::shared_ptr<GstCaptureFilter>> CamerasNamed(const QString& name,
                                                            PreviewGraph& keep) {
    keep.services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{},
                                                       std::make_shared<WidgetMediaWindows>(),
                                                       std::make_shared<CameraMemory>());
    keep.graph = keep.services->CreateFilgraphManager();
    std::vector<std::shared_ptr<GstCaptureFilter>> filters;
    for (const RegFilterInfoPtr& reg : keep.graph->RegFilterCollection()) {
        // The suffix must begin with a space and a bracket, so "Twin Cam (2)" matches "Twin Cam"
        // but "Twin Cam 2" does not.
        if (reg->Name() == name || reg->Name().startsWith(name + QStringLiteral(" (")))
            filters.push_back(std::dynamic_pointer_cast<GstCaptureFilter>(reg->Filter()));
    }
    // In the order of their device nodes.
    std::erase(filters, nullptr);
    // The comparison dereferences both filters, so entries the cast turned into null have to be
    // erased first. Paths compare as text, which puts /dev/video40 ahead of /dev/video41.
    std::sort(filters.begin(), filters.end(),
              [](const auto& a, const auto& b) { return a->DevicePath() < b->DevicePath(); });
    return filters;
}

TEST_F(V4l2MediaTest, IdenticalCamerasKeepTheirOwnFormatsAndOneKeepsItsOwnOnAnotherPort) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // Remembered formats go to a temporary directory, away from the user's own settings. The guard
    // below also runs when an ASSERT_ returns early, and before the directory is removed, being
    // declared after it.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("io.github.quensel.Test"));
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setOrganizationName(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    const QByteArray formats = "format=YUYV 640x480@30 320x240@30\n";
    const QString twin = QStringLiteral("Twin Cam");
    Install(
        "device=/dev/video40\ncard=Twin Cam\nusb=046d:0825\nserial=AAA\n"
        "port=pci-0000:00:14.0-usb-0:1:1.0\n" +
        formats +
        "device=/dev/video41\ncard=Twin Cam\nusb=046d:0825\nserial=BBB\n"
        "port=pci-0000:00:14.0-usb-0:2:1.0\n" +
        formats);
    // YUY2 is GStreamer's name for the layout V4L2 calls YUYV, so these two match the sizes and
    // rate in `formats`. The larger is the default.
    const CaptureFormat big{false, QStringLiteral("YUY2"), 640, 480, 30, 1};
    const CaptureFormat small{false, QStringLiteral("YUY2"), 320, 240, 30, 1};
    {
        PreviewGraph g;
        auto cameras = CamerasNamed(twin, g);
        ASSERT_EQ(cameras.size(), 2u);
        ASSERT_TRUE(cameras[0] && cameras[1]);
        EXPECT_EQ(cameras[0]->Memory().identity, "usb:046d:0825 serial:AAA");
        EXPECT_EQ(cameras[1]->Memory().identity, "usb:046d:0825 serial:BBB");
        // Both start with the default; then each is given a format of its own.
        EXPECT_EQ(cameras[0]->CurrentFormat(), big);
        EXPECT_EQ(cameras[1]->CurrentFormat(), big);
        QString error;
        // Stored under the second camera's identity alone. The next block builds a new graph to
        // see it read back, with the first camera still at its default.
        ASSERT_TRUE(CameraMemory::RememberFormat(cameras[1]->Memory(), small, error))
            << error.toStdString();
    }
    {
        PreviewGraph g;
        auto cameras = CamerasNamed(twin, g);
        ASSERT_EQ(cameras.size(), 2u);
        EXPECT_EQ(cameras[0]->CurrentFormat(), big);
        EXPECT_EQ(cameras[1]->CurrentFormat(), small);
    }
    // Camera BBB alone, on the other port and another device node: still its own format.
    Install(
        "device=/dev/video42\ncard=Twin Cam\nusb=046d:0825\nserial=BBB\n"
        "port=pci-0000:00:14.0-usb-0:1:1.0\n" +
        formats);
    {
        PreviewGraph g;
        auto cameras = CamerasNamed(twin, g);
        ASSERT_EQ(cameras.size(), 1u);
        // This port belonged to camera AAA, which had the larger format. Getting the smaller one
        // shows that the serial number decides when there is one.
        EXPECT_EQ(cameras[0]->CurrentFormat(), small);
    }
    // Two cameras without serial numbers are told apart by their ports.
    Install(
        "device=/dev/video40\ncard=Twin Cam\nusb=046d:0825\n"
        "port=pci-0000:00:14.0-usb-0:1:1.0\n" +
        formats +
        "device=/dev/video41\ncard=Twin Cam\nusb=046d:0825\n"
        "port=pci-0000:00:14.0-usb-0:2:1.0\n" +
        formats);
    {
        PreviewGraph g;
        auto cameras = CamerasNamed(twin, g);
        ASSERT_EQ(cameras.size(), 2u);
        EXPECT_EQ(cameras[0]->Memory().identity, "usb:046d:0825 port:pci-0000:00:14.0-usb-0:1:1.0");
        EXPECT_EQ(cameras[1]->Memory().identity, "usb:046d:0825 port:pci-0000:00:14.0-usb-0:2:1.0");
        QString error;
        ASSERT_TRUE(CameraMemory::RememberFormat(cameras[0]->Memory(), small, error))
            << error.toStdString();
    }
    {
        PreviewGraph g;
        auto cameras = CamerasNamed(twin, g);
        ASSERT_EQ(cameras.size(), 2u);
        EXPECT_EQ(cameras[0]->CurrentFormat(), small);
        // Camera BBB was remembered with the small format on this very port, but under its serial
        // number. The port identity has nothing stored, so the default applies.
        EXPECT_EQ(cameras[1]->CurrentFormat(), big);
    }
}

TEST_F(V4l2MediaTest, TwoBufferDeviceKeepsStreamingThroughSnaps) {
    Install("device=/dev/video40\ncard=Sim Cam\nformat=YUYV 320x240@120\nbuffers=2\n");
    PreviewGraph g = Connected();
    ASSERT_TRUE(g.camera);
    QSignalSpy failed(g.Manager(), &FilgraphManager::DeviceFailed);
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(g.graph);
    g.graph->Run();
    std::vector<int32_t> dib(320 * 240 + 10);
    int snaps = 0;
    const bool streamed = WaitUntil(
        [&] {
            // The condition also does the work: snap n waits for frame 12 * n, so the twentieth is
            // due at frame 228. Streaming must then go on to frame 300, past the last snap.
            if (snaps < 20 && g.Manager()->FramesRendered() >= uint64_t(snaps) * 12) {
                int32_t size = static_cast<int32_t>(dib.size() * 4);
                video->GetCurrentImage(size, dib.data());
                ++snaps;
            }
            return g.Manager()->FramesRendered() >= 300 && snaps == 20;
        },
        15000);
    EXPECT_TRUE(streamed) << g.Manager()->FramesRendered() << " frames, " << snaps << " snaps";
    EXPECT_EQ(failed.count(), 0);
    const QStringList asked = sim_.Asked(QStringLiteral("REQBUFS"));
    // Fatal, because `back()` below may not be called on an empty list.
    ASSERT_FALSE(asked.isEmpty());
    // The last buffer request in the log ends in the count 2, which shows the stream really ran on
    // two buffers.
    EXPECT_TRUE(asked.back().endsWith(QLatin1String(" 2"))) << asked.join(" | ").toStdString();
    g.graph->Stop();
}

}  // namespace
