// The preview control over the real GStreamer services with built-in test cameras.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "common/RaisedError.h"
#include "imaging/Picture.h"
#include "imaging/PictureDrawing.h"
#include "preview/BorderShape.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ColourBars.h"
#include "support/Wait.h"

namespace {

// The program's services, remembering the graph made last so a test can look at it.
class RecordingServices : public MediaServices {
  public:
    // The services are the real ones; this class forwards every request to inner_ and only keeps a
    // note of the graph that passes through.
    explicit RecordingServices(std::vector<TestCameraSpec> cameras)
        : inner_(std::move(cameras), std::make_shared<WidgetMediaWindows>()) {}
    FilgraphManagerPtr CreateFilgraphManager() override {
        FilgraphManagerPtr graph = inner_.CreateFilgraphManager();
        // Noted before the graph is handed over, so a handler that runs while StartCamera is still
        // at work can already reach it through last.
        last = graph;
        return graph;
    }
    std::unique_ptr<DeviceEnumerator> CreateDeviceEnumerator() override {
        return inner_.CreateDeviceEnumerator();
    }
    std::unique_ptr<FilterPropertyPages> CreateFilterPropertyPages() override {
        return inner_.CreateFilterPropertyPages();
    }
    std::unique_ptr<PinPropertyPages> CreatePinPropertyPages() override {
        return inner_.CreatePinPropertyPages();
    }
    // Weak, so that remembering a graph does not keep it alive: a test can check with expired()
    // that everyone else has let go of it.
    std::weak_ptr<FilgraphManager> last;

  private:
    GstMediaServices inner_;
};

using testsupport::WaitUntil;

TestCameraSpec Camera(const QString& args) {
    QString error;
    auto camera = GstMediaServices::ParseTestCameraSpec(args, error);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to give
    // one. A bad spec is recorded as a failure and the test goes on with a default camera.
    EXPECT_TRUE(camera) << error.toStdString();
    return camera.value_or(TestCameraSpec{});
}

class DSPreviewGstTest : public ::testing::TestWithParam<const char*> {
  protected:
    void Make(std::vector<TestCameraSpec> cameras) {
        services = std::make_shared<RecordingServices>(std::move(cameras));
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        // The host owns the control as its child widget. services is declared before host, so it
        // is destroyed after it and outlives the control.
        control = new DSPreview(services, host.get());
        control->setGeometry(10, 10, 320, 300);
        // The geometry has to be set before this call: with an empty bag the saved height comes
        // from the control's present height, at 15 twips a pixel.
        control->ReadProperties(PropertyBag());  // SavedHeight: 300 px, 4500 twips
        QObject::connect(control, &DSPreview::ShowPinProps, control, [this](PinInfoPtr pin) {
            events << QStringLiteral("ShowPinProps ") + pin->Name();
        });
        QObject::connect(control, &DSPreview::AspectChanged, control, [this](double ratio) {
            events << QStringLiteral("AspectChanged %1").arg(ratio);
        });
        host->show();
    }
    // The quotes keep a name with a comma, such as "Cam, test", in one piece. extra brings its own
    // leading comma: "Flaky" with ",fail-after=10" gives
    // name="Flaky",format=yuy2,pattern=smpte,fail-after=10.
    QString CameraArgs(const QString& name, const QString& extra = {}) const {
        return QStringLiteral("name=\"%1\",format=%2,pattern=smpte%3").arg(name, GetParam(), extra);
    }
    bool Running() {
        return WaitUntil([&] { return control->State() == State_Running; });
    }

    std::shared_ptr<RecordingServices> services;
    std::unique_ptr<QWidget> host;
    DSPreview* control = nullptr;
    QStringList events;
};

TEST_P(DSPreviewGstTest, StartRunsAndSnapGivesTheFrameTheRightWayUp) {
    Make({Camera(CameraArgs("Cam, test"))});
    ASSERT_TRUE(control->StartCamera("Cam, test"));
    EXPECT_EQ(control->Error, 0);
    // No events are processed between the start and this check, so both signals must have been
    // emitted, in this order, before StartCamera returned. The ratio is height over width, 480 /
    // 640.
    EXPECT_EQ(events, (QStringList{"ShowPinProps Capture", "AspectChanged 0.75"}));
    EXPECT_DOUBLE_EQ(control->AspectRatio(), 0.75);
    // The width stays 320 and the height follows the ratio: 320 * 0.75 = 240, down from 300.
    EXPECT_EQ(control->height(), 240);
    ASSERT_NE(control->CaptureFilter(), nullptr);
    EXPECT_EQ(control->CaptureFilter()->Name(), "Cam, test");
    ASSERT_TRUE(Running());

    PicturePtr picture = control->Snap();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 640);
    EXPECT_EQ(picture->Height(), 480);
    control->StopCamera();
    const QImage image = PictureDrawing::ToImage(*picture);  // still valid without the camera
    ASSERT_EQ(image.size(), QSize(640, 480));
    EXPECT_TRUE(testsupport::ShowsColourBars(
        [&](int x, int y) {
            const QRgb p = image.pixel(x, y);
            return testsupport::Rgb{qRed(p), qGreen(p), qBlue(p)};
        },
        640, 480));
}

TEST_P(DSPreviewGstTest, PauseResumeAndStopRestoringTheHeight) {
    Make({Camera(CameraArgs("Cam"))});
    ASSERT_TRUE(control->StartCamera("Cam"));
    ASSERT_TRUE(Running());
    // Holding a strong reference keeps the graph alive past StopCamera, so that its state can
    // still be asked for at the end.
    auto graph = services->last.lock();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->Owner(), control);
    EXPECT_TRUE(graph->Visible());
    EXPECT_EQ(graph->Width(), 320);
    EXPECT_EQ(graph->Height(), 240);
    EXPECT_TRUE(control->Border()->isHidden());

    // A marker value: pausing must leave Error as it finds it, while resuming sets it back to 0.
    control->Error = 12;
    EXPECT_TRUE(control->PauseCamera());
    EXPECT_EQ(control->State(), State_Paused);
    EXPECT_EQ(control->Error, 12);
    EXPECT_TRUE(control->ResumeCamera());
    EXPECT_EQ(control->State(), State_Running);
    EXPECT_EQ(control->Error, 0);

    control->StopCamera();
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), State_Stopped);
    EXPECT_EQ(control->height(), 300);
    EXPECT_FALSE(control->Border()->isHidden());
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    EXPECT_FALSE(graph->Visible());
    EXPECT_EQ(graph->Owner(), nullptr);
    // Starts at a value that is no valid state, so a GetState that wrote nothing could not pass
    // for a stopped graph.
    int32_t state = -1;
    graph->GetState(0, state);
    EXPECT_EQ(state, State_Stopped);
}

TEST_P(DSPreviewGstTest, DestroyingTheControlStopsTheCamera) {
    Make({Camera(CameraArgs("Cam"))});
    ASSERT_TRUE(control->StartCamera("Cam"));
    ASSERT_TRUE(Running());
    // Locked before the delete, since afterwards the weak pointer might have nothing left to give.
    std::shared_ptr<FilgraphManager> graph = services->last.lock();
    delete control;
    control = nullptr;
    int32_t state = -1;
    graph->GetState(0, state);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(graph->Owner(), nullptr);
    EXPECT_FALSE(graph->Visible());
    // The test's own reference goes first; if last has then expired, the destroyed control left no
    // other owner behind.
    graph.reset();
    EXPECT_TRUE(services->last.expired());
}

TEST_P(DSPreviewGstTest, FailingCameraIsReportedAndTheControlStopsAndRestarts) {
    Make({Camera(CameraArgs("Flaky", ",fail-after=10")), Camera(CameraArgs("Steady"))});
    QSignalSpy failed(control, &DSPreview::DeviceFailed);
    ASSERT_TRUE(control->StartCamera("Flaky"));
    ASSERT_TRUE(WaitUntil([&] { return failed.count() > 0; }));
    // One failure is reported once, not again for each later symptom.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].value<HRESULT>(), hr::E_FAIL);
    EXPECT_FALSE(failed[0][1].toString().isEmpty());

    control->StopCamera();
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), State_Stopped);
    ASSERT_TRUE(control->StartCamera("Steady"));
    EXPECT_TRUE(Running());
    EXPECT_NE(control->Snap(), nullptr);
    control->StopCamera();
    // The failing camera can be started again too.
    ASSERT_TRUE(control->StartCamera("Flaky"));
    // The spy counts across all starts: one failure from the first run, none from Steady, and one
    // from this run make 2.
    EXPECT_TRUE(WaitUntil([&] { return failed.count() == 2; }));
    control->StopCamera();
}

TEST_P(DSPreviewGstTest, UnknownCameraAnswers1) {
    Make({Camera(CameraArgs("Cam"))});
    // The trailing space makes this a different name, as names are not trimmed; only case is
    // ignored.
    EXPECT_FALSE(control->StartCamera("cam "));
    EXPECT_EQ(control->Error, 1);
    // The lookup fails before any pin is shown or any size is known, so the host hears nothing.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(control->StartCamera("CAM"));  // names compare case-insensitively
    control->StopCamera();
}

// Each TEST_P above runs once per format, which reaches the camera through GetParam() in
// CameraArgs.
INSTANTIATE_TEST_SUITE_P(Formats, DSPreviewGstTest, ::testing::Values("yuy2", "mjpeg", "bgrx"));

// A camera that starts but never delivers a picture: the host hears the reason, and the
// control's state query raises that same reason, not a later one.
TEST(DSPreviewGstSilentCameraTest, HostHearsThatTheCameraDeliveredNoPicture) {
    auto services = std::make_shared<RecordingServices>(
        std::vector<TestCameraSpec>{Camera(QStringLiteral("name=Silent,size=160x120"))});
    QWidget host;
    host.resize(400, 300);
    auto* control = new DSPreview(services, &host);
    control->setGeometry(0, 0, 320, 240);
    control->ReadProperties(PropertyBag());
    // This signal comes during StartCamera, when the capture filter exists but no picture has been
    // waited for yet, so the probe and the timeouts are in place in time.
    QObject::connect(control, &DSPreview::ShowPinProps, control, [&](PinInfoPtr) {
        // The camera runs, but no picture of it gets past its pin.
        auto camera = std::dynamic_pointer_cast<GstCaptureFilter>(control->CaptureFilter());
        ASSERT_TRUE(camera);
        // Only buffers are dropped. Caps and other events still pass, so the pins connect and the
        // start succeeds.
        gst_pad_add_probe(
            camera->PinList().at(0)->Pad(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr,
            nullptr);
        // The lock lasts for this statement only; the raw pointer stays good because the control
        // holds the graph during its start.
        auto* graph = dynamic_cast<GstFilgraphManager*>(services->last.lock().get());
        ASSERT_TRUE(graph);
        graph->SetTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(100));
    });
    QSignalSpy failed(control, &DSPreview::DeviceFailed);
    host.show();
    ASSERT_TRUE(control->StartCamera(QStringLiteral("Silent")));
    ASSERT_TRUE(WaitUntil([&] { return failed.count() > 0; }));
    EXPECT_EQ(failed[0][1].toString(), "The camera delivered no picture.");
    // A plain try block, as both the number and the text of the error are checked.
    try {
        control->State();
        ADD_FAILURE() << "the state of a failed camera was given";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), hr::E_FAIL);
        EXPECT_EQ(e.Description(), "The camera delivered no picture.");
    }
    control->StopCamera();
    // Stopping clears the failure, so the same query that raised a moment ago now answers.
    EXPECT_EQ(control->State(), State_Stopped);
    // Neither the raised error nor the stop reported the failure to the host a second time.
    EXPECT_EQ(failed.count(), 1);
}

}  // namespace
