/*
 * Builds small graphs from two test cameras, a decompressor and a renderer, and checks which
 * connections are refused, how the picture size follows the connected camera and how property
 * pages act on a running graph. Filters are added by name, then joined from Capture to XForm In
 * and from XForm Out to VMR Input0 before the graph runs. A refusal arrives as a thrown
 * RaisedError, which FailureOf turns into a status to compare.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "MediaTestSupport.h"
#include "common/RaisedError.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/CameraControlsDialog.h"
#include "preview/widgets/WidgetMediaWindows.h"

using namespace mediatest;

namespace {

// The tests tell the cameras apart by size: Jpeg is set to 320x240, while Raw names no size and is
// expected to give 640x480.
std::shared_ptr<GstMediaServices> TwoCameras() {
    QString error;
    auto cameras = GstMediaServices::ParseTestCameraArgs(
        {"--test-camera=name=Raw,format=yuy2,pattern=smpte",
         "--test-camera=name=Jpeg,format=mjpeg,size=320x240,pattern=smpte"},
        error);
    return std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>());
}

// Gives S_OK when the call returns normally, so one comparison catches both a wrong status and a
// missing failure. Exceptions of unrelated types pass through and fail the test.
HRESULT FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return hr::S_OK;
}

TEST(GstGraphRules, ConnectionsThatCannotBeMadeRaiseTheirStatus) {
    auto services = TwoCameras();
    auto graph = services->CreateFilgraphManager();
    auto raw = AddFilter(*graph, "Raw");
    auto jpeg = AddFilter(*graph, "Jpeg");
    auto decompressor = AddFilter(*graph, "AVI Decompressor");
    auto renderer = AddFilter(*graph, "Video Renderer");
    auto capture = FindPin(raw, "Capture");
    auto xformIn = FindPin(decompressor, "XForm In");
    auto xformOut = FindPin(decompressor, "XForm Out");
    auto vmrIn = FindPin(renderer, "VMR Input0");

    // Nothing to give before the decompressor has an input.
    EXPECT_EQ(FailureOf([&] { xformOut->Connect(*vmrIn); }), hr::VFW_E_NOT_CONNECTED);
    // Two outputs, or two inputs, do not join.
    EXPECT_EQ(FailureOf([&] { capture->Connect(*xformOut); }), hr::VFW_E_CANNOT_CONNECT);
    // A camera straight into the renderer: MJPEG is not raw video.
    EXPECT_EQ(FailureOf([&] { FindPin(jpeg, "Capture")->Connect(*vmrIn); }),
              hr::VFW_E_NO_ACCEPTABLE_TYPES);

    // From here the decompressor's only input is taken, so the second camera is refused for that
    // reason and not for its format.
    capture->Connect(*xformIn);
    EXPECT_EQ(FailureOf([&] { FindPin(jpeg, "Capture")->Connect(*xformIn); }),
              hr::VFW_E_ALREADY_CONNECTED);
    // A pin of another graph is not in this one.
    auto other = services->CreateFilgraphManager();
    // Both graphs come from the same services object, so what counts is the graph a pin belongs
    // to.
    auto otherRenderer = AddFilter(*other, "Video Renderer");
    EXPECT_EQ(FailureOf([&] { xformOut->Connect(*FindPin(otherRenderer, "VMR Input0")); }),
              hr::VFW_E_NOT_IN_GRAPH);

    xformOut->Connect(*vmrIn);
    graph->Run();
    ASSERT_TRUE(WaitForState(*graph, State_Running, 10000));
    EXPECT_EQ(FailureOf([&] { capture->Disconnect(); }), hr::VFW_E_WRONG_STATE);
    // The Disconnect refused while running is accepted once the graph has stopped.
    graph->Stop();
    // Disconnecting a pin twice is harmless.
    capture->Disconnect();
    EXPECT_NO_THROW(capture->Disconnect());
}

TEST(GstGraphRules, AnMjpegCameraReplacesARawOneOnTheSameDecompressor) {
    auto services = TwoCameras();
    auto graph = services->CreateFilgraphManager();
    auto raw = AddFilter(*graph, "Raw");
    auto jpeg = AddFilter(*graph, "Jpeg");
    auto decompressor = AddFilter(*graph, "AVI Decompressor");
    auto renderer = AddFilter(*graph, "Video Renderer");
    FindPin(raw, "Capture")->Connect(*FindPin(decompressor, "XForm In"));
    FindPin(decompressor, "XForm Out")->Connect(*FindPin(renderer, "VMR Input0"));
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(graph);
    EXPECT_EQ(video->VideoWidth(), 640);

    // The input must be freed first, as a taken pin refuses a second camera. The link from
    // decompressor to renderer stays, so the new size has to show through a connection made
    // earlier.
    FindPin(raw, "Capture")->Disconnect();
    FindPin(jpeg, "Capture")->Connect(*FindPin(decompressor, "XForm In"));
    EXPECT_EQ(video->VideoWidth(), 320);
    EXPECT_EQ(video->VideoHeight(), 240);
    // The raw camera stays in the graph unconnected and idle; it does not make the
    // running graph fail.
    graph->Run();
    // Counted in 32-bit units, one a pixel plus 40. The header needs only 40 bytes, so there is
    // some room to spare.
    std::vector<int32_t> dib(320 * 240 + 40);
    int32_t size = static_cast<int32_t>(dib.size() * 4);
    // The size goes in as the buffer's capacity, 76840 * 4 = 307360 bytes, and comes back as the
    // bytes of the image, 307240.
    video->GetCurrentImage(size, dib.data());
    EXPECT_EQ(size, 40 + 320 * 240 * 4);
    EXPECT_TRUE(WaitForState(*graph, State_Running, 10000));
    // Asked again so that a graph which reached the running state and then dropped out of it can
    // be noticed.
    EXPECT_TRUE(WaitForState(*graph, State_Running, 200));
    graph->Stop();
}

TEST(GstGraphRules, CameraPagesChangeTheTestPatternLive) {
    auto services = TwoCameras();
    auto graph = services->CreateFilgraphManager();
    auto raw = AddFilter(*graph, "Raw");
    auto decompressor = AddFilter(*graph, "AVI Decompressor");
    auto renderer = AddFilter(*graph, "Video Renderer");
    FindPin(raw, "Capture")->Connect(*FindPin(decompressor, "XForm In"));
    FindPin(decompressor, "XForm Out")->Connect(*FindPin(renderer, "VMR Input0"));
    graph->Run();
    ASSERT_TRUE(WaitForState(*graph, State_Running, 10000));

    auto pages = services->CreateFilterPropertyPages();
    EXPECT_EQ(FailureOf([&] { pages->SetFilter(decompressor); }), hr::E_NOINTERFACE);
    pages->SetFilter(raw);
    // Show blocks in a modal dialog, so the work on that dialog is queued beforehand and runs in
    // its event loop. Queued after Show, it would never get its turn while the dialog is open.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CameraControlsDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* pattern = dialog->findChild<QComboBox*>("pattern");
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->currentText(), "smpte");
        pattern->setCurrentText("red");
        // Closing by reject must not take the change back: the pattern acts as soon as it is
        // chosen.
        dialog->reject();
    });
    pages->Show(nullptr);

    // Frames made after the change are red all over.
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(graph);
    std::vector<int32_t> dib(640 * 480 + 40);
    // Each call fetches a new image, with the size set afresh because the call writes to it.
    // Pixels follow the 40-byte header as blue, green, red and a fourth byte: (10, 10) starts at
    // 40 + 6410 * 4 = 25680.
    auto redAt = [&](int x, int y) {
        int32_t size = static_cast<int32_t>(dib.size() * 4);
        video->GetCurrentImage(size, dib.data());
        const auto* p = reinterpret_cast<const uint8_t*>(dib.data()) + 40 + (y * 640 + x) * 4;
        return p[2] > 200 && p[1] < 50 && p[0] < 50;
    };
    // Frames made before the change may still arrive, hence the polling. The two points lie far
    // apart, so a single red bar of the old pattern cannot pass for a red frame.
    EXPECT_TRUE(WaitUntil([&] { return redAt(10, 10) && redAt(600, 400); }, 5000));
    graph->Stop();

    auto pinPages = services->CreatePinPropertyPages();
    EXPECT_EQ(FailureOf([&] { pinPages->SetPin(FindPin(decompressor, "XForm Out")); }),
              hr::E_NOINTERFACE);
}

}  // namespace
