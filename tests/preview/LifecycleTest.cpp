// Starting, stopping, pausing and resuming a camera; the state waits; raised media
// errors; the device failure signal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <chrono>

#include "PreviewFixture.h"
#include "common/RaisedError.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// The camera name the start tests use. It also appears in the script's call names, as in "Pins
// Test Cam", so the two must be changed together.
const QString kCam = QStringLiteral("Test Cam");

// With no camera the queries give neutral answers and leave Error alone, while Snap returns null
// and sets 200. The empty log shows that none of them reached the media services.
TEST_F(PreviewFixture, NewControlHasNoCamera) {
    EXPECT_EQ(control->State(), 0);
    EXPECT_EQ(control->AspectRatio(), 0.0);
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->Snap(), nullptr);
    EXPECT_EQ(control->Error, 200);
    EXPECT_EQ(Script().CallLog(), QStringList());
}

TEST_F(PreviewFixture, CompleteStartRunsWithError0) {
    // A leftover code, so the 0 below can only have been written by the start itself.
    control->Error = 77;
    ASSERT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), 2);
    ASSERT_NE(control->CaptureFilter(), nullptr);
    EXPECT_EQ(control->CaptureFilter()->Name(), kCam);
    EXPECT_FALSE(BorderShown());
    auto graph = Graph();
    EXPECT_EQ(graph->Owner(), control);
    EXPECT_TRUE(graph->Visible());
    EXPECT_FALSE(graph->FullScreenMode());
}

TEST_F(PreviewFixture, SecondStartAnswers500AndTouchesNothing) {
    ASSERT_TRUE(control->StartCamera(kCam));
    const int heightBefore = control->height();
    // Drops the first start's calls, so whatever the log holds afterwards comes from the refused
    // second start.
    Script().ClearLog();
    EXPECT_FALSE(control->StartCamera(kCam));
    EXPECT_EQ(control->Error, 500);
    EXPECT_EQ(Script().CallLog(), QStringList());
    EXPECT_EQ(control->height(), heightBefore);
    EXPECT_EQ(control->State(), 2);
    EXPECT_EQ(services->GraphsCreated(), 1);
}

// A camera that is not found is answered with false and Error 1, not with a raised error, and the
// graph made for the attempt is let go.
TEST_F(PreviewFixture, FailedBuildLeavesNoCameraAndAllowsAnotherStart) {
    EXPECT_FALSE(control->StartCamera("Nobody"));
    EXPECT_EQ(control->Error, 1);
    EXPECT_EQ(Graph(), nullptr);
    control->StopCamera();  // nothing to stop: the code stays
    EXPECT_EQ(control->Error, 1);
    EXPECT_TRUE(BorderShown());
    EXPECT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->Error, 0);
}

TEST_F(PreviewFixture, StopTearsDownInOrderAndRestoresTheLook) {
    // The ratio is 720 / 1280 = 0.5625, which makes a control 320 px wide 180 px high, so the way
    // back to 240 can be seen.
    Script().SetVideoSize(1280, 720);
    ASSERT_TRUE(control->StartCamera(kCam));
    ASSERT_EQ(control->height(), 180);
    control->Error = 42;
    Script().ClearLog();
    control->StopCamera();
    // The order matters: the graph is told to stop, the stop is waited for, and only then is the
    // video window hidden and separated from its owner.
    const QStringList expected{"Stop", "GetState 40", "Visible=false", "Owner=0"};
    EXPECT_EQ(Script().CallLog(), expected);
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), 0);
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    EXPECT_EQ(Graph(), nullptr);  // released
    // Height() and SavedOuterHeight() count in twips and height() in pixels, 15 twips to a pixel
    // here, so 240 px are 3600.
    EXPECT_FLOAT_EQ(control->Height(), control->SavedOuterHeight());
    EXPECT_EQ(control->height(), 240);
    EXPECT_TRUE(BorderShown());
    EXPECT_DOUBLE_EQ(control->AspectRatio(), 0.5625);  // the last camera's ratio stays
}

// Stopping brings back the look the border style asks for, and with style 0 that is no border.
TEST_F(PreviewFixture, StopWithoutBorderKeepsTheBorderHidden) {
    control->SetBorderStyle(0);
    ASSERT_TRUE(control->StartCamera(kCam));
    control->StopCamera();
    EXPECT_FALSE(BorderShown());
}

TEST_F(PreviewFixture, StopWaitsThroughChangesUnderWay) {
    ASSERT_TRUE(control->StartCamera(kCam));
    Script().ClearLog();
    for (int i = 0; i < 3; ++i) Script().QueueState(hr::VFW_S_STATE_INTERMEDIATE, 0);
    // A success code alone must not end the wait: the state that comes with it is 1, not the 0 of
    // a stopped graph.
    Script().QueueState(hr::S_OK, 1);  // settled, but not stopped yet
    control->StopCamera();
    // Three answers of a change under way, one settled in the wrong state, and the script's
    // default answer that ends the wait make five queries.
    EXPECT_EQ(Script().Count("GetState 40"), 5);
    // The count without the argument gives the same five, so no state query was made with another
    // argument.
    EXPECT_EQ(Script().Count("GetState"), 5);
}

// E_FAIL from the state query while pausing gives 300, while resuming 400; while
// stopping the teardown goes on and Error is 0.
struct StateFailureCase {
    // Chooses the call in Invoke and also serves as the name of the test case.
    const char* member;
    int16_t error;
    bool result;
    // The log entry of this member's state query: stopping logs "GetState 40", pausing and
    // resuming "GetState 16".
    const char* waitCall;
};

class StateFailureTest : public PreviewFixture,
                         public ::testing::WithParamInterface<StateFailureCase> {};

// Any name but the two tested here stops the camera. StopCamera gives no result, so false is
// returned for it, and the table expects false there.
bool Invoke(DSPreview& control, const std::string& member) {
    if (member == "PauseCamera") return control.PauseCamera();
    if (member == "ResumeCamera") return control.ResumeCamera();
    control.StopCamera();
    return false;
}

TEST_P(StateFailureTest, FailureOfTheStateQuery) {
    const StateFailureCase& c = GetParam();
    ASSERT_TRUE(control->StartCamera(kCam));
    control->Error = 9;
    // The first answer sends the wait round once more and the second ends it, which makes the two
    // queries counted below.
    Script().QueueState(hr::VFW_S_STATE_INTERMEDIATE, 1);
    Script().QueueState(hr::E_FAIL, 0);
    // Clears the recorded calls only. The two answers just queued stay in line for the call under
    // test.
    Script().ClearLog();
    EXPECT_EQ(Invoke(*control, c.member), c.result);
    EXPECT_EQ(control->Error, c.error);
    EXPECT_EQ(Script().Count(c.waitCall), 2);
}

// These cases serve every test of StateFailureTest, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(
    Members, StateFailureTest,
    ::testing::Values(StateFailureCase{"PauseCamera", 300, false, "GetState 16"},
                      StateFailureCase{"ResumeCamera", 400, false, "GetState 16"},
                      StateFailureCase{"StopCamera", 0, false, "GetState 40"}),
    [](const auto& info) { return std::string(info.param.member); });

// A graph that never settles: each wait ends at its overall bound as E_FAIL would end it.
TEST_P(StateFailureTest, WaitPastItsBoundFailsLikeEFail) {
    const StateFailureCase& c = GetParam();
    ASSERT_TRUE(control->StartCamera(kCam));
    // The short limit and the endless answers are set after the start, so only the wait of the
    // member under test meets them.
    control->SetStateWaitLimit(150ms);
    Script().SetStateDefault(MediaScript::StateAnswer{hr::VFW_S_STATE_INTERMEDIATE, 0});
    Script().SetIntermediateBlocks(true);
    control->Error = 9;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Invoke(*control, c.member), c.result);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(control->Error, c.error);
    // The lower bound shows that the wait used its full limit instead of giving up at the first
    // answer. The upper one is wide, so a slow machine does not fail the test.
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 5s);
}

TEST_F(PreviewFixture, PauseThenResume) {
    ASSERT_TRUE(control->StartCamera(kCam));
    control->Error = 33;
    Script().ClearLog();
    // One answer of a change under way, so the pause has to ask twice: the second query gets the
    // script's default answer.
    Script().QueueState(hr::VFW_S_STATE_INTERMEDIATE, 1);
    EXPECT_TRUE(control->PauseCamera());
    EXPECT_EQ(Script().CallLog(), (QStringList{"Pause", "GetState 16", "GetState 16"}));
    EXPECT_EQ(control->State(), 1);
    EXPECT_EQ(control->Error, 33);  // a successful pause leaves Error alone
    Script().ClearLog();
    EXPECT_TRUE(control->ResumeCamera());
    // The graph answers "change under way" right after Run, as a camera's graph does
    // until its first picture is through; the resume waits for it to settle.
    EXPECT_EQ(Script().CallLog(), (QStringList{"Run", "GetState 16", "GetState 16"}));
    EXPECT_EQ(control->State(), 2);
    // Unlike the pause, a successful resume writes Error: the 33 is now 0.
    EXPECT_EQ(control->Error, 0);
}

TEST_F(PreviewFixture, PauseResumeAndSnapWithoutCameraGive200) {
    EXPECT_FALSE(control->PauseCamera());
    EXPECT_EQ(control->Error, 200);
    // Reset in between, so the second 200 must come from ResumeCamera and is not left over from
    // the pause.
    control->Error = 0;
    EXPECT_FALSE(control->ResumeCamera());
    EXPECT_EQ(control->Error, 200);
    EXPECT_TRUE(Script().CallLog().isEmpty());
}

TEST_F(PreviewFixture, OtherStateQueryFailuresAreRaised) {
    ASSERT_TRUE(control->StartCamera(kCam));
    // Only E_FAIL is turned into a code such as 300. Another failing status leaves the member as a
    // raised error with its own number.
    Script().QueueState(hr::E_UNEXPECTED, 0);
    try {
        control->PauseCamera();
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), hr::E_UNEXPECTED);
    }
    // A stop that ends with a raised error has released nothing.
    Script().QueueState(hr::E_UNEXPECTED, 0);
    // The error leaves StopCamera before the teardown, so the control still holds its graph. That
    // is why the next start is refused with 500, until a stop whose state query succeeds releases
    // it.
    EXPECT_THROW(control->StopCamera(), RaisedError);
    EXPECT_NE(Graph(), nullptr);
    EXPECT_FALSE(control->StartCamera(kCam));
    EXPECT_EQ(control->Error, 500);
    control->StopCamera();
    EXPECT_EQ(Graph(), nullptr);
}

// A media call that fails during a start raises its status; the control then holds no
// graph, shows its border at its saved height, and starts the next camera at once.
class StartFailureTest : public PreviewFixture,
                         public ::testing::WithParamInterface<const char*> {};

// Runs once for each media call listed below. Whichever call fails, the control must end in the
// same state as if no start had been tried.
TEST_P(StartFailureTest, RaisedErrorLeavesTheControlReady) {
    const HRESULT status = hr::VFW_E_CANNOT_CONNECT;
    // The failure is used up by the first start: the second one goes through the same calls and
    // succeeds.
    Script().FailOn(QString::fromLatin1(GetParam()), status, 0, 1);
    try {
        control->StartCamera(kCam);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), status);
    }
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    EXPECT_EQ(control->State(), 0);
    EXPECT_TRUE(BorderShown());
    // Holds for late failures too, such as "Run", where the start had got as far as the video
    // window before it failed.
    EXPECT_EQ(control->height(), 240);
    EXPECT_FALSE(control->PauseCamera());
    EXPECT_EQ(control->Error, 200);

    EXPECT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), 2);
}

// Each value names a call as the script records it, from making the graph to running it, so a
// start is broken off at many different stages.
INSTANTIATE_TEST_SUITE_P(Calls, StartFailureTest,
                         ::testing::Values("CreateFilgraphManager", "RegFilterCollection",
                                           "Name AVI Decompressor", "Filter Video Renderer",
                                           "Pins Test Cam", "Connect Capture->XForm In",
                                           "Disconnect Capture", "Connect XForm Out->VMR Input0",
                                           "VideoWidth", "VideoHeight", "Height", "Width",
                                           "Get WindowStyle", "Owner", "Visible", "Run"),
                         [](const auto& info) {
                             // Test names in gtest may hold only letters, digits and underscores.
                             // "Connect Capture->XForm In" becomes "Connect_Capture__XForm_In".
                             std::string name = info.param;
                             for (char& ch : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, and char may be signed.
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST_F(PreviewFixture, ZeroVideoWidthIsRaisedAndLeavesTheControlReady) {
    struct Case {
        int32_t height;
        int32_t number;
    };
    // The ratio divides height by width: 480 by 0 raises number 11, while 0 by 0 raises kOverflow.
    // The loop also shows that the first failed start does not hinder the second.
    for (const Case c : {Case{480, 11}, Case{0, RaisedError::kOverflow}}) {
        Script().SetVideoSize(0, c.height);
        try {
            control->StartCamera(kCam);
            ADD_FAILURE() << "no error raised";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), c.number);
        }
        EXPECT_EQ(Graph(), nullptr);
        // The error comes before the ratio is announced, so the host never hears of a size that
        // makes no sense.
        EXPECT_EQ(Script().Count("AspectChanged"), 0);
    }
    Script().SetVideoSize(640, 480);
    EXPECT_TRUE(control->StartCamera(kCam));
}

TEST_F(PreviewFixture, HandlerErrorInPinPropertiesLeavesTheControlReady) {
    bool fail = true;
    QObject::connect(control, &DSPreview::ShowPinProps, [&](PinInfoPtr) {
        // The handler runs inside StartCamera, so its error passes out through StartCamera, which
        // must let go of the half-built graph on the way.
        if (fail) throw RaisedError::FromHResult(hr::E_FAIL, "host");
    });
    EXPECT_THROW(control->StartCamera(kCam), RaisedError);
    EXPECT_EQ(Graph(), nullptr);
    fail = false;
    EXPECT_TRUE(control->StartCamera(kCam));
}

TEST_F(PreviewFixture, DeviceFailureIsForwardedOnceFromTheEventLoop) {
    ASSERT_TRUE(control->StartCamera(kCam));
    QSignalSpy spy(control, &DSPreview::DeviceFailed);
    Graph()->FailDevice(hr::E_FAIL, "unplugged");
    EXPECT_EQ(spy.count(), 0);  // never inside a call on the graph
    ASSERT_TRUE(testsupport::WaitUntil([&] { return spy.count() > 0; }));
    // Gives a second delivery the chance to arrive before the exact count is checked.
    testsupport::ProcessPendingEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<HRESULT>(), hr::E_FAIL);
    EXPECT_EQ(spy[0][1].toString(), "unplugged");
}

// The host stops the camera inside its handler: the graph it lets go of is the one
// signalling, and lives until the signal is over; then it goes.
TEST_F(PreviewFixture, GraphReleasedWhileItSignalsItsFailureLivesToTheEndOfTheSignal) {
    ASSERT_TRUE(control->StartCamera(kCam));
    // Weak, because a strong reference in the test would itself keep the graph alive and hide what
    // is being tested.
    std::weak_ptr<ScriptedGraph> graph = Graph();
    int seen = 0;
    bool aliveAfterStop = false;
    QObject::connect(control, &DSPreview::DeviceFailed, control, [&](HRESULT, const QString&) {
        ++seen;
        control->StopCamera();
        // Taken inside the handler, right after the control let go, while the graph is still in
        // the middle of its signal.
        aliveAfterStop = !graph.expired();
    });
    graph.lock()->FailDevice(hr::E_FAIL, "unplugged");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return seen > 0; }));
    EXPECT_TRUE(aliveAfterStop);
    // Once the signal is over nothing may hold the graph any longer.
    EXPECT_TRUE(graph.expired());
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(control->Error, 0);
    EXPECT_EQ(control->State(), 0);
    ASSERT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->State(), 2);
}

// The host lets go of the whole control inside its handler.
TEST_F(PreviewFixture, ControlDeletedInItsDeviceFailedHandler) {
    ASSERT_TRUE(control->StartCamera(kCam));
    std::weak_ptr<ScriptedGraph> graph = Graph();
    bool handled = false;
    // The host, not the control, is the context of this connection, because the handler deletes
    // the control while it runs.
    QObject::connect(control, &DSPreview::DeviceFailed, host.get(), [&](HRESULT, const QString&) {
        handled = true;
        delete control;
        // Clears the fixture's pointer, which would otherwise point to the deleted control.
        control = nullptr;
    });
    graph.lock()->FailDevice(hr::E_FAIL, "unplugged");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return handled; }));
    testsupport::ProcessPendingEvents();
    EXPECT_TRUE(graph.expired());
}

TEST_F(PreviewFixture, DeviceFailureOfAStoppedCameraIsNotForwarded) {
    QSignalSpy spy(control, &DSPreview::DeviceFailed);
    // Stopped before the queued signal is delivered, and stopped before the failure.
    ASSERT_TRUE(control->StartCamera(kCam));
    // The failure is only queued here. No event loop runs before StopCamera, so the signal finds
    // the camera already stopped.
    Graph()->FailDevice(hr::E_FAIL, "queued");
    control->StopCamera();
    ASSERT_TRUE(control->StartCamera(kCam));
    // A strong reference keeps the graph after the control has released it, so that it can still
    // fail afterwards.
    std::shared_ptr<ScriptedGraph> old = Graph();
    control->StopCamera();
    old->FailDevice(hr::E_FAIL, "late");
    // Lets both failures be delivered if they are going to be; without it a count of 0 would prove
    // nothing.
    testsupport::ProcessPendingEvents();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(PreviewFixture, FailedDeviceLeavesTheControlStoppable) {
    ASSERT_TRUE(control->StartCamera(kCam));
    QSignalSpy spy(control, &DSPreview::DeviceFailed);
    Graph()->FailDevice(hr::E_FAIL, "read error");
    // The graph knows of its failure at once, before the queued signal reaches the host. State()
    // raises it, whereas PauseCamera turns it into false and code 300.
    EXPECT_THROW(control->State(), RaisedError);  // the state cannot be had
    EXPECT_FALSE(control->PauseCamera());
    EXPECT_EQ(control->Error, 300);
    control->StopCamera();
    EXPECT_EQ(control->Error, 0);
    EXPECT_TRUE(GraphReleased());
    testsupport::ProcessPendingEvents();
    EXPECT_EQ(spy.count(), 0);  // stopped before the signal came
}

TEST_F(PreviewFixture, DestroyingTheControlStopsTheCamera) {
    ASSERT_TRUE(control->StartCamera(kCam));
    Script().ClearLog();
    delete control;
    control = nullptr;
    // The same four calls in the same order as an explicit StopCamera.
    EXPECT_EQ(Script().CallLog(), (QStringList{"Stop", "GetState 40", "Visible=false", "Owner=0"}));
    EXPECT_EQ(Graph(), nullptr);
}

TEST_F(PreviewFixture, DestroyingTheControlWhoseStopFailsStillLetsGo) {
    ASSERT_TRUE(control->StartCamera(kCam));
    // The destructor has to keep this error to itself, since an exception leaving a destructor
    // ends the program, and must still release the graph.
    Script().FailOn("Stop", hr::E_UNEXPECTED);
    delete control;
    control = nullptr;
    EXPECT_EQ(Graph(), nullptr);
}

}  // namespace

namespace {

// Host code runs inside a start: a host that stops the camera in either event handler
// ends the start with a raised error and no camera, and the next start works.
class StopInsideHandlerTest : public PreviewFixture,
                              public ::testing::WithParamInterface<const char*> {};

// The handler runs while StartCamera is under way, so on its return the start finds its camera
// gone. It must notice this and raise E_UNEXPECTED instead of running a released graph.
TEST_P(StopInsideHandlerTest, EndsTheStartWithAnErrorAndNoCamera) {
    const std::string event = GetParam();
    bool stopInside = true;
    auto stop = [&] {
        if (stopInside) control->StopCamera();
    };
    if (event == "ShowPinProps") {
        QObject::connect(control, &DSPreview::ShowPinProps, control, [&](PinInfoPtr) { stop(); });
    } else {
        QObject::connect(control, &DSPreview::AspectChanged, control, [&](double) { stop(); });
    }
    try {
        control->StartCamera(kCam);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), hr::E_UNEXPECTED);
    }
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_EQ(Script().Count("Run"), 0);
    EXPECT_EQ(control->State(), 0);
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    // For AspectChanged the size is already known when the host stops, yet the control still ends
    // at its saved height.
    EXPECT_EQ(control->height(), 240);
    EXPECT_TRUE(BorderShown());

    // The handlers stay connected, so the flag is what lets the next start go through.
    stopInside = false;
    EXPECT_TRUE(control->StartCamera(kCam));
    EXPECT_EQ(control->State(), 2);
    EXPECT_EQ(Graph()->Owner(), control);
}

INSTANTIATE_TEST_SUITE_P(Events, StopInsideHandlerTest,
                         ::testing::Values("ShowPinProps", "AspectChanged"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

namespace {

// A host that starts a camera as soon as a property change is notified, while the
// properties are still being read: the height kept for StopCamera is the one the
// control had, not the camera's.
TEST_F(PreviewFixture, CameraStartedInsidePropertyChangedKeepsTheSavedHeight) {
    Script().SetVideoSize(1280, 720);  // the running camera makes the control 180 px high
    // A new control, so that the handler is in place before its properties are read.
    auto* preview = new DSPreview(services, host.get());
    preview->setGeometry(0, 0, 320, 240);
    bool started = false;
    QObject::connect(preview, &DSPreview::PropertyChanged, preview, [&](const QString&) {
        // The notice can come more than once. After a successful start the flag keeps later ones
        // from starting again.
        if (!started) started = preview->StartCamera(kCam);
    });
    preview->ReadProperties(PropertyBag());
    ASSERT_TRUE(started);
    EXPECT_EQ(preview->height(), 180);
    // 240 px are 3600 twips. Had the height been saved after the start, it would be 180 px, or
    // 2700, and the stop would restore the wrong size.
    EXPECT_FLOAT_EQ(preview->SavedOuterHeight(), 3600.0f);
    preview->StopCamera();
    EXPECT_EQ(preview->height(), 240);
}

}  // namespace
