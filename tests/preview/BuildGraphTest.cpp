// The graph builder, seen through StartCamera: which filters are taken, the result
// codes (Error = code + 1), the capture filter and the pin-properties event.
#include <gtest/gtest.h>

#include "PreviewFixture.h"
#include "fakes/ScriptedFilter.h"

namespace {

using Registry = std::vector<MediaScript::RegisteredFilter>;

// The graph joins Capture to XForm In (connection 0), then XForm Out to VMR Input0 (connection 1),
// so removing or renaming one of these pins in a case selects the connection that fails.
const QStringList kDecompressorPins{"XForm In", "XForm Out"};
const QStringList kRendererPins{"VMR Input0"};

// Each case holds a filter registry and a camera name, with what StartCamera must leave behind for
// them.
struct BuildCase {
    const char* title;
    Registry registered;
    QString camera;
    // 0 is success. A missing filter element n gives n + 1, so the renderer, element 2, gives 3. A
    // failed connection n gives 100 + n + 1, so connection 1 gives 102.
    int16_t error;
    // Includes filters added before a later step failed, and cameras that were instanced but
    // lacked the required pin.
    QStringList filtersAdded;  // registered filters instanced, in order
    // The event follows connection 0, so a failure there (101) gives none, while a failure at
    // connection 1 (102) comes after it has been raised.
    int pinPropsEvents;
};

// A registry in which only the camera varies. With the default pins a start under the same camera
// name succeeds.
Registry Standard(const QString& camera, const QStringList& cameraPins = {"Capture"}) {
    return {{camera, cameraPins},
            {"AVI Decompressor", kDecompressorPins},
            {"Video Renderer", kRendererPins}};
}

// Names with separators behave as if "~Capture" were appended and the text then split at '|' into
// elements and at '~' into filter and pin. "A|B" gives A, then B needing Capture, then
// decompressor and renderer. The connections still join elements 0 to 1 and 1 to 2, so connection
// 1 looks for VMR Input0 on the decompressor and fails with 102. "A~B" gives filter A needing pin
// B.
std::vector<BuildCase> BuildCases() {
    return {
        {"complete graph",
         Standard("Cam"),
         "Cam",
         0,
         {"Cam", "AVI Decompressor", "Video Renderer"},
         1},
        {"camera not registered", Standard("Cam"), "Other", 1, {}, 0},
        {"empty camera name", Standard("Cam"), "", 1, {}, 0},
        {"camera without a Capture pin stays in the graph",
         Standard("Cam", {"Still"}),
         "Cam",
         1,
         {"Cam"},
         0},
        {"decompressor missing",
         {{"Cam", {"Capture"}}, {"Video Renderer", kRendererPins}},
         "Cam",
         2,
         {"Cam"},
         0},
        {"renderer missing",
         {{"Cam", {"Capture"}}, {"AVI Decompressor", kDecompressorPins}},
         "Cam",
         3,
         {"Cam", "AVI Decompressor"},
         0},
        {"names compared case-insensitively",
         {{"cAM", {"capture"}},
          {"avi decompressor", {"xform in", "XFORM OUT"}},
          {"VIDEO RENDERER", {"vmr input0"}}},
         "Cam",
         0,
         {"cAM", "avi decompressor", "VIDEO RENDERER"},
         1},
        {"a trailing blank is a different name",
         {{"Cam", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer ", kRendererPins}},
         "Cam",
         3,
         {"Cam", "AVI Decompressor"},
         0},
        {"a leading blank in the camera name matters", Standard("Cam"), " Cam", 1, {}, 0},
        {"input pin of connection 0 missing",
         {{"Cam", {"Capture"}},
          {"AVI Decompressor", {"XForm Out"}},
          {"Video Renderer", kRendererPins}},
         "Cam",
         101,
         {"Cam", "AVI Decompressor", "Video Renderer"},
         0},
        {"pins of connection 1 missing",
         {{"Cam", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", {"VMR Input1"}}},
         "Cam",
         102,
         {"Cam", "AVI Decompressor", "Video Renderer"},
         1},
        {"the first decompressor is taken even without the pin connection 0 needs",
         {{"Cam", {"Capture"}},
          {"AVI Decompressor", {"XForm Out"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "Cam",
         101,
         {"Cam", "AVI Decompressor", "Video Renderer"},
         0},
        {"a camera of that name without the pin is passed over for a later one",
         {{"Cam", {"Still"}},
          {"Cam", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "Cam",
         0,
         {"Cam", "Cam", "AVI Decompressor", "Video Renderer"},
         1},
        {"two cameras of one name: only the first is added",
         {{"Cam", {"Capture"}},
          {"Cam", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "Cam",
         0,
         {"Cam", "AVI Decompressor", "Video Renderer"},
         1},
        {"'~' in the name: the pin after it is the one required",
         {{"A~B", {"Capture"}},
          {"A", {"B", "Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A~B",
         0,
         {"A", "AVI Decompressor", "Video Renderer"},
         1},
        {"'~' in the name: the appended Capture is ignored",
         {{"A", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A~B",
         1,
         {"A"},
         0},
        {"'~' in the name: a filter called A~B is never found",
         {{"A~B", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A~B",
         1,
         {},
         0},
        {"'|' in the name makes four filter elements",
         {{"A", {"Capture"}},
          {"B", {"Capture", "XForm In", "XForm Out"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A|B",
         102,
         {"A", "B", "AVI Decompressor", "Video Renderer"},
         1},
        {"'|' in the name: the second part needs the Capture pin",
         {{"A", {"Capture"}},
          {"B", {"XForm In"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A|B",
         2,
         {"A", "B"},
         0},
        {"'|' in the name: element 3 is the renderer",
         {{"A", {"Capture"}}, {"B", {"Capture"}}, {"AVI Decompressor", kDecompressorPins}},
         "A|B",
         4,
         {"A", "B", "AVI Decompressor"},
         0},
        {"'||' in the name: the empty element names no filter",
         {{"A", {"Capture"}},
          {"", {"Capture"}},
          {"AVI Decompressor", kDecompressorPins},
          {"Video Renderer", kRendererPins}},
         "A||B",
         2,
         {"A"},
         0},
    };
}

// Test names in ctest show the case's title.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.title;
}

class BuildGraphTest : public PreviewFixture, public ::testing::WithParamInterface<BuildCase> {};

// Checks the return value, the Error property, the filters and the logged calls together, since a
// failed start must be consistent in all of them.
TEST_P(BuildGraphTest, ResultCodeFiltersAndEvent) {
    const BuildCase& c = GetParam();
    MediaScript& script = Script();
    // Replaces the fixture's script with an empty one, so its cameras cannot satisfy a case that
    // expects a missing filter. The reference stays valid because the object is assigned in place.
    script = MediaScript();
    // The registration order is kept, because the cases with duplicate names depend on which
    // filter is met first.
    for (const auto& r : c.registered) script.AddRegisteredFilter(r.name, r.pins);

    const bool started = control->StartCamera(c.camera);

    EXPECT_EQ(started, c.error == 0);
    EXPECT_EQ(control->Error, c.error);
    EXPECT_EQ(FiltersAdded(), c.filtersAdded);
    EXPECT_EQ(script.Count("ShowPinProps"), c.pinPropsEvents);
    // A successful start leaves State at 2 after a single Run.
    if (c.error == 0) {
        EXPECT_EQ(control->State(), 2);
        EXPECT_EQ(script.Count("Run"), 1);
    } else {
        // The partial graph is let go at once: nothing holds it, nothing runs.
        EXPECT_EQ(Graph(), nullptr);
        // A camera may already have been instanced when a later step failed, so the capture filter
        // has to be cleared along with the graph.
        EXPECT_EQ(control->CaptureFilter(), nullptr);
        EXPECT_EQ(control->State(), 0);
        EXPECT_EQ(script.Count("Run"), 0);
        EXPECT_EQ(script.Count("AspectChanged"), 0);
    }
}

// Named by index because the titles contain blanks and punctuation, which are not allowed in test
// names.
INSTANTIATE_TEST_SUITE_P(Cases, BuildGraphTest, ::testing::ValuesIn(BuildCases()),
                         [](const auto& info) { return std::to_string(info.index); });

// The whole conversation of a complete start, in order: filters one registered-filter
// walk each, the capture pin connected, the event, the same pair disconnected and
// connected again, the second connection, the size, the aspect event, the window,
// and Run last.
TEST_F(PreviewFixture, CompleteStartMakesItsCallsInOrder) {
    // Only the camera element requires a pin, so only its search is followed by a look at the
    // pins. Each connection then lists the pins of both its filters before joining them. The
    // height of 240 is 320 * 480 / 640, which needs the video size read first.
    ASSERT_TRUE(control->StartCamera(QString::fromLatin1(kCamera)));
    const QStringList expected{
        "CreateFilgraphManager",
        "RegFilterCollection",
        "Filter Test Cam",
        "Pins Test Cam",
        "RegFilterCollection",
        "Filter AVI Decompressor",
        "RegFilterCollection",
        "Filter Video Renderer",
        "Pins Test Cam",
        "Pins AVI Decompressor",
        "Connect Capture->XForm In",
        "ShowPinProps Capture",
        "Disconnect Capture",
        "Connect Capture->XForm In",
        "Pins AVI Decompressor",
        "Pins Video Renderer",
        "Connect XForm Out->VMR Input0",
        "VideoWidth",
        "VideoHeight",
        "Height=240",
        "AspectChanged 0.75",
        "FullScreenMode=false",
        "Left=0",
        "Top=0",
        "Width=320",
        "WindowStyle=0x06830000",
        "Owner=dspPreview",
        "Visible=true",
        "Run",
    };
    // The whole list is compared, so an extra, missing or moved call fails the test.
    EXPECT_EQ(Script().CallLog(), expected);
    EXPECT_EQ(control->Error, 0);
}

// The graph ends up with four filters: the camera without the pin, the camera with it, the
// decompressor and the renderer. Starting with "cam" also shows that the match ignores case.
TEST_F(PreviewFixture, CaptureFilterIsTheCameraInstance) {
    Script() = MediaScript();
    Script().AddRegisteredFilter("Cam", {"Still"});
    Script().AddRegisteredFilter("Cam", {"Capture"});
    Script().AddStandardFilters();
    ASSERT_TRUE(control->StartCamera("cam"));
    auto graph = Graph();
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(graph->Filters().size(), 4u);
    // The instance of the second registration, which has the pin, is the capture
    // filter; the first stays in the graph unconnected.
    EXPECT_EQ(control->CaptureFilter(), graph->Filters()[1]);
    // Registrations count from 0, so 1 is the camera registered second.
    EXPECT_EQ(graph->Filters()[1]->Registration(), 1);
    EXPECT_EQ(graph->Filters()[0]->ScriptedPins()[0]->Peer(), nullptr);
    // The reconnected pair is connected once started.
    auto capture = graph->Filters()[1]->ScriptedPins()[0];
    // Fatal, because the peer is dereferenced next.
    ASSERT_NE(capture->Peer(), nullptr);
    EXPECT_EQ(capture->Peer()->Name(), "XForm In");
}

// A camera name made of A, "|" and B: element 0 is A without a pin, so no capture filter
// is set; the fixed connection list joins only the first three filters.
TEST_F(PreviewFixture, BarInTheNameStartsWithoutCaptureFilter) {
    Script() = MediaScript();
    Script().AddRegisteredFilter("A", {"Capture"});
    Script().AddRegisteredFilter("B", {"Capture", "XForm In", "XForm Out"});
    // In a four-element graph the decompressor is element 2, the target of connection 1. Giving it
    // the renderer's input pin lets that connection succeed and the start complete.
    Script().AddRegisteredFilter("AVI Decompressor", {"VMR Input0"});
    Script().AddRegisteredFilter("Video Renderer", kRendererPins);
    ASSERT_TRUE(control->StartCamera("A|B"));
    EXPECT_EQ(control->CaptureFilter(), nullptr);
    // Connection 0 is made twice, before and after the event, and connection 1 once.
    EXPECT_EQ(Script().Count("Connect"), 3);
    // Nothing is logged between the last connection and the size query, so the renderer, element
    // 3, is never joined.
    EXPECT_EQ(Script().IndexOf("Connect XForm Out->VMR Input0"),
              Script().IndexOf("VideoWidth") - 1);
}

// The event's handler runs before the pair is reconnected: a format chosen there is
// what the second connection uses.
TEST_F(PreviewFixture, PinPropertiesHandlerRunsBetweenConnectAndReconnect) {
    std::shared_ptr<ScriptedPin> seenPeer;
    bool wasConnected = false;
    // The lambda captures locals by reference, which works because the signal is emitted inside
    // StartCamera, while they are still alive.
    QObject::connect(control, &DSPreview::ShowPinProps, [&](PinInfoPtr pin) {
        auto scripted = std::dynamic_pointer_cast<ScriptedPin>(pin);
        // Inside the lambda a fatal check leaves only the handler and the start goes on;
        // wasConnected then stays false and fails the check below.
        ASSERT_TRUE(scripted);
        wasConnected = scripted->Peer() != nullptr;
        // The video size is queried only after the reconnection, so a size set here decides the
        // ratio: 720 / 1280 = 0.5625 in place of the scripted camera's usual 0.75.
        Script().SetVideoSize(1280, 720);
    });
    ASSERT_TRUE(control->StartCamera(QString::fromLatin1(kCamera)));
    EXPECT_TRUE(wasConnected);
    EXPECT_DOUBLE_EQ(control->AspectRatio(), 0.5625);
}

}  // namespace
