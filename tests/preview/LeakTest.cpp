// Cameras started and stopped again and again, started in vain and failing while they
// run, leave nothing behind: no GStreamer object, no descriptor, no memory worth naming.
// GStreamer's leak tracer counts the objects; it is switched on before GStreamer starts.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/RaisedError.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/GstRecorder.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ProcessUsage.h"
#include "support/Wait.h"

namespace {

// GStreamer's leak tracer, asked which objects were made since a checkpoint and are
// still alive.
class LeakTracer {
  public:
    LeakTracer() {
        GList* tracers = gst_tracing_get_active_tracers();
        for (GList* item = tracers; item; item = item->next) {
            if (!tracer_ && g_str_equal(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer"))
                tracer_ = static_cast<GstObject*>(gst_object_ref(item->data));
        }
        g_list_free_full(tracers, gst_object_unref);
    }
    ~LeakTracer() {
        if (!tracer_) return;
        StopTracking();
        gst_object_unref(tracer_);
    }
    bool Active() const { return tracer_ != nullptr; }

    // From now on the tracer notes the objects made and let go.
    void StartTracking() { g_signal_emit_by_name(tracer_, "activity-start-tracking"); }
    // The tracer forgets what it noted, and the memory its notes took.
    void StopTracking() { g_signal_emit_by_name(tracer_, "activity-stop-tracking"); }

    // The objects made since tracking started and still alive, counted by type.
    std::map<std::string, int> MadeAndAlive() const {
        // Everything made since the checkpoint, whether it lives or not, by address.
        std::set<std::string> made;
        GstStructure* checkpoint = nullptr;
        g_signal_emit_by_name(tracer_, "activity-get-checkpoint", &checkpoint);
        GstStructurePtr checkpointOwner(checkpoint);
        const GValue* createdList =
            checkpoint ? gst_structure_get_value(checkpoint, "objects-created-list") : nullptr;
        for (guint i = 0; createdList && i < gst_value_list_get_size(createdList); ++i) {
            const GstStructure* entry =
                gst_value_get_structure(gst_value_list_get_value(createdList, i));
            if (const gchar* address = gst_structure_get_string(entry, "address"))
                made.insert(address);
        }
        // Every object alive now. The list holds the objects without a reference of its
        // own (the tracer hands them over as if they had leaked), so it is only read
        // and never freed: freeing it would drop references it does not hold.
        std::map<std::string, int> counts;
        GstStructure* live = nullptr;
        g_signal_emit_by_name(tracer_, "get-live-objects", &live);
        const GValue* liveList =
            live ? gst_structure_get_value(live, "live-objects-list") : nullptr;
        for (guint i = 0; liveList && i < gst_value_list_get_size(liveList); ++i) {
            const GstStructure* entry =
                gst_value_get_structure(gst_value_list_get_value(liveList, i));
            const GValue* object = gst_structure_get_value(entry, "object");
            if (!object) continue;
            const gpointer pointer = G_VALUE_HOLDS_OBJECT(object)
                                         ? static_cast<gpointer>(g_value_get_object(object))
                                         : g_value_get_boxed(object);
            GCharPtr address(g_strdup_printf("%p", pointer));
            if (made.count(address.get())) ++counts[G_VALUE_TYPE_NAME(object)];
        }
        return counts;
    }

  private:
    GstObject* tracer_ = nullptr;
};

std::string Describe(const std::map<std::string, int>& counts, int cycles) {
    std::string text;
    for (const auto& [type, count] : counts) {
        text += "  " + type + ": " + std::to_string(count) + " (" +
                std::to_string(static_cast<double>(count) / cycles) + " a cycle)\n";
    }
    return text;
}

TestCameraSpec Camera(const QString& spec) {
    QString error;
    auto camera = GstMediaServices::ParseTestCameraSpec(spec, error);
    EXPECT_TRUE(camera) << error.toStdString();
    return camera.value_or(TestCameraSpec{});
}

class LeakTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Only this program starts GStreamer, so the tracer is in from the first object.
        setenv("GST_TRACERS", "leaks(stack-traces-flags=none)", 0);
        GstMediaServices::InitGStreamer();
    }

    void SetUp() override {
        services = std::make_shared<GstMediaServices>(
            std::vector<TestCameraSpec>{
                Camera(QStringLiteral("name=Raw,size=160x120,format=yuy2,fps=60")),
                Camera(QStringLiteral("name=Jpeg,size=160x120,format=mjpeg,fps=60")),
                Camera(QStringLiteral("name=Flaky,size=160x120,format=yuy2,fps=60,fail-after=3")),
            },
            std::make_shared<WidgetMediaWindows>());
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        control = new DSPreview(services, host.get());
        control->setGeometry(0, 0, 320, 240);
        control->ReadProperties(PropertyBag());
        QObject::connect(control, &DSPreview::ShowPinProps, control, [this](PinInfoPtr) {
            if (stopIn == Handler::PinProps) control->StopCamera();
        });
        QObject::connect(control, &DSPreview::AspectChanged, control, [this](double) {
            if (stopIn == Handler::Aspect) control->StopCamera();
        });
        QObject::connect(control, &DSPreview::DeviceFailed, control,
                         [this](HRESULT, const QString&) {
                             ++failures;
                             if (stopIn == Handler::DeviceFailed) control->StopCamera();
                         });
        host->show();
    }

    void TearDown() override {
        host.reset();
        testsupport::ProcessPendingEvents();
    }

    enum class Handler { None, PinProps, Aspect, DeviceFailed };

    void RunAndStop(const QString& name, bool snap) {
        ASSERT_TRUE(control->StartCamera(name));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return control->State() == State_Running; }));
        if (snap) {
            ASSERT_NE(control->Snap(), nullptr);
        }
        control->StopCamera();
    }

    // A start that ends without a camera, one way or another.
    void FailToStart(int kind) {
        switch (kind % 4) {
            case 0:  // no such camera
                EXPECT_FALSE(control->StartCamera(QStringLiteral("Nobody")));
                EXPECT_EQ(control->Error, 1);
                break;
            case 1:  // the camera is added, the filter after it is not found
                EXPECT_FALSE(control->StartCamera(QStringLiteral("Raw|Nothing")));
                EXPECT_EQ(control->Error, 2);
                break;
            case 2:  // the host stops while the pins are being connected
                stopIn = Handler::PinProps;
                EXPECT_THROW(control->StartCamera(QStringLiteral("Jpeg")), RaisedError);
                break;
            case 3:  // the host stops once the size is known
                stopIn = Handler::Aspect;
                EXPECT_THROW(control->StartCamera(QStringLiteral("Raw")), RaisedError);
                break;
        }
        stopIn = Handler::None;
        EXPECT_EQ(control->State(), State_Stopped);
    }

    // The camera fails while it runs; every other time the host stops it in its handler.
    void FailWhileRunning(int kind) {
        stopIn = kind % 2 ? Handler::DeviceFailed : Handler::None;
        const int before = failures;
        ASSERT_TRUE(control->StartCamera(QStringLiteral("Flaky")));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return failures > before; }));
        control->StopCamera();
        stopIn = Handler::None;
    }

    std::shared_ptr<GstMediaServices> services;
    std::unique_ptr<QWidget> host;
    DSPreview* control = nullptr;
    Handler stopIn = Handler::None;
    int failures = 0;
};

TEST_F(LeakTest, CamerasStartedStoppedAndFailedLeaveNothingBehind) {
    LeakTracer tracer;
    ASSERT_TRUE(tracer.Active()) << "GStreamer's leak tracer is not available";

    // Once through every road first, so that plugins, caches and the window system's
    // own objects are there before counting starts.
    RunAndStop(QStringLiteral("Raw"), true);
    RunAndStop(QStringLiteral("Jpeg"), true);
    for (int kind = 0; kind < 4; ++kind) FailToStart(kind);
    for (int kind = 0; kind < 2; ++kind) FailWhileRunning(kind);
    testsupport::ProcessPendingEvents();

    tracer.StartTracking();
    const int descriptorsBefore = testsupport::OpenDescriptors();
    const double residentBefore = testsupport::ResidentMegabytes();

    constexpr int kRuns = 50;
    constexpr int kFailedStarts = 20;
    constexpr int kDeviceFailures = 20;
    for (int i = 0; i < kRuns; ++i) {
        RunAndStop(i % 2 ? QStringLiteral("Jpeg") : QStringLiteral("Raw"), i % 10 == 0);
        if (HasFatalFailure()) return;
    }
    for (int i = 0; i < kFailedStarts; ++i) FailToStart(i);
    for (int i = 0; i < kDeviceFailures; ++i) {
        FailWhileRunning(i);
        if (HasFatalFailure()) return;
    }
    testsupport::ProcessPendingEvents();

    const auto leftBehind = tracer.MadeAndAlive();
    tracer.StopTracking();
    const int descriptorsAfter = testsupport::OpenDescriptors();
    const double residentAfter = testsupport::ResidentMegabytes();
    const int cycles = kRuns + kFailedStarts + kDeviceFailures;
    std::printf("descriptors %d -> %d, resident %.1f -> %.1f MB over %d cycles\n",
                descriptorsBefore, descriptorsAfter, residentBefore, residentAfter, cycles);

    EXPECT_EQ(Describe(leftBehind, cycles), "");
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LT(residentAfter - residentBefore, 10.0);
}

// Recordings started and stopped on a running camera, encoded and copied, with and
// without sound, give back every object and descriptor they took.
TEST_F(LeakTest, RecordingsStartedAndStoppedLeaveNothingBehind) {
    LeakTracer tracer;
    ASSERT_TRUE(tracer.Active()) << "GStreamer's leak tracer is not available";
    QTemporaryDir dir;
    int made = 0;
    auto record = [&](bool copy, bool sound) {
        auto capture = std::dynamic_pointer_cast<GstCaptureFilter>(control->CaptureFilter());
        ASSERT_TRUE(capture);
        GstFilgraphManager* graph = capture->Graph();
        RecordingOptions options;
        options.path = dir.filePath(QStringLiteral("%1.rec").arg(made++));
        options.copy = copy;
        options.sound = sound;
        options.testMicrophone = TestMicrophoneSpec{};
        graph->StartRecording(options);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return graph->Recorder()->FramesTaken() > 2; }));
        const std::optional<RecordingResult> result = graph->StopRecording();
        ASSERT_TRUE(result && result->finished);
    };
    // Once through each road first.
    ASSERT_TRUE(control->StartCamera(QStringLiteral("Jpeg")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return control->State() == State_Running; }));
    record(false, true);
    record(true, true);
    record(false, false);
    control->StopCamera();
    testsupport::ProcessPendingEvents();

    // Counted from a stopped camera to a stopped camera.
    tracer.StartTracking();
    const int descriptorsBefore = testsupport::OpenDescriptors();
    ASSERT_TRUE(control->StartCamera(QStringLiteral("Jpeg")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return control->State() == State_Running; }));
    constexpr int kCycles = 100;
    for (int i = 0; i < kCycles; ++i) {
        record(i % 2 == 1, i % 3 != 0);
        if (HasFatalFailure()) return;
    }
    // The camera's latest frame is let go with the camera.
    control->StopCamera();
    testsupport::ProcessPendingEvents();
    const auto leftBehind = tracer.MadeAndAlive();
    tracer.StopTracking();
    const int descriptorsAfter = testsupport::OpenDescriptors();
    EXPECT_EQ(Describe(leftBehind, kCycles), "");
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
}

}  // namespace
