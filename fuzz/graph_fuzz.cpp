// The graph description builder, through StartCamera, over the scripted media layer:
// any camera name (spliced into the filter list, "|" and "~" included), any registered
// filters and pins, any video size and any one failing media call. A start either
// succeeds, or fails with a code and no graph kept, or raises; a stop that succeeds
// and the control going both let the graph go. With the standard filters registered, an ordinary
// camera name starts.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QWidget>

#include "FuzzSupport.h"
#include "common/HResult.h"
#include "common/RaisedError.h"
#include "fakes/ScriptedMediaServices.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"

namespace {

// Entries for Text to pick from: names that differ only in case ("Capture", "capture"), the two
// separators alone, the empty string and a blank, which random bytes would seldom spell.
const char* const kWords[] = {"Capture",
                              "XForm In",
                              "XForm Out",
                              "VMR Input0",
                              "AVI Decompressor",
                              "Video Renderer",
                              "Cam",
                              "capture",
                              "~",
                              "|",
                              "",
                              " "};
// Names of the media calls that FailOn can be told to break. They are matched as text, so an entry
// has to be spelled as the scripted layer spells the call.
const char* const kCalls[] = {"RegFilterCollection",
                              "Filter",
                              "Pins",
                              "Connect",
                              "Disconnect",
                              "Run",
                              "GetState",
                              "VideoWidth",
                              "VideoHeight",
                              "Name",
                              "Left",
                              "Width",
                              "Height",
                              "Owner",
                              "Visible",
                              "Get WindowStyle"};

// Half the time a word from the table, otherwise up to 24 bytes of input read as UTF-8. The result
// may be empty, and bytes that are not valid UTF-8 become replacement characters.
QString Text(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return QString::fromLatin1(input.PickValueInArray(kWords));
    return QString::fromUtf8(input.ConsumeRandomLengthString(24));
}

// The last reference may go only when pending events are handled, so the event loop gets up to
// three passes. It stops at the first pass that finds no graph; one still there after the third
// counts as kept.
bool GraphGone(ScriptedMediaServices& services) {
    for (int i = 0; i < 3 && services.LastGraph(); ++i) QCoreApplication::processEvents();
    return services.LastGraph() == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication();
    FuzzedDataProvider input(data, size);
    auto services = std::make_shared<ScriptedMediaServices>();
    MediaScript& script = services->Script();

    // The values are drawn from the input one after another, so moving a draw changes what every
    // saved input stands for.
    const QString camera = Text(input);
    const bool standard = input.ConsumeBool();
    if (standard) {
        script.AddCamera(camera);
        script.AddStandardFilters();
    }
    // Extra filters may repeat a standard name or the camera's own, so a run that has any is not
    // required to start.
    const int extra = input.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < extra; ++i) {
        const QString name = Text(input);
        QStringList pins;
        const int pinCount = input.ConsumeIntegralInRange(0, 3);
        for (int p = 0; p < pinCount; ++p) pins << Text(input);
        script.AddRegisteredFilter(name, pins);
    }
    const bool failing = input.ConsumeBool();
    if (failing) {
        script.FailOn(QString::fromLatin1(input.PickValueInArray(kCalls)), hr::E_FAIL,
                      input.ConsumeIntegralInRange(0, 4), input.ConsumeIntegralInRange(-1, 2));
    }
    script.SetVideoSize(input.ConsumeIntegralInRange(0, 4096),
                        input.ConsumeIntegralInRange(0, 4096));

    // The host is the control's parent and deletes it, so preview must not be used after
    // host.reset().
    auto host = std::make_unique<QWidget>();
    host->resize(800, 600);
    auto* preview = new DSPreview(services, host.get());
    preview->setGeometry(0, 0, 320, 240);
    preview->ReadProperties(PropertyBag());
    host->show();

    bool started = false;
    bool raised = false;
    // Only RaisedError is an accepted way out; any other exception leaves the function and ends
    // the run as a crash.
    try {
        started = preview->StartCamera(camera);
    } catch (const RaisedError&) {
        raised = true;
    }
    // A start that raised is exempt here: Error and the graph are checked only when StartCamera
    // returned false.
    if (!started && !raised) {
        if (preview->Error == 0) qFatal("a failed start left Error 0");
        if (!GraphGone(*services)) qFatal("a failed start kept its graph");
    }
    // Names for which the start is guaranteed. A separator would split the filter list, and a name
    // equal to a standard filter's in any case, such as "video renderer", would clash with it.
    const bool ordinary = !camera.isEmpty() && !camera.contains(QLatin1Char('|')) &&
                          !camera.contains(QLatin1Char('~')) &&
                          camera.toUpper() != QLatin1String("AVI DECOMPRESSOR") &&
                          camera.toUpper() != QLatin1String("VIDEO RENDERER");
    // The size range includes 0, and a video without width or height need not start.
    const bool fullSize = script.VideoWidth() > 0 && script.VideoHeight() > 0;
    if (standard && extra == 0 && !failing && ordinary && fullSize && !started)
        qFatal("the standard graph did not start for \"%s\" (Error %d)", qPrintable(camera),
               preview->Error);
    // Stopping is tried after failed and raised starts too. If it raises, the graph may stay for
    // now, but not beyond the end of the control.
    bool stopped = true;
    try {
        preview->StopCamera();
    } catch (const RaisedError&) {
        stopped = false;
    }
    if (stopped && !GraphGone(*services)) qFatal("the graph outlived StopCamera");
    host.reset();
    if (!GraphGone(*services)) qFatal("the graph outlived its control");
    return 0;
}
