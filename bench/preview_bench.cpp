// CPU time per frame of the live preview against a bare GStreamer reference.
//
// The preview: a test camera (videotestsrc, YUY2, 30 fps) through the "AVI Decompressor"
// and the "Video Renderer" of the media layer, painting into a 322 x 242 video window
// on Qt's offscreen platform. The reference: the same source with videoconvert to BGRx
// into a fakesink. Both run in this process, one after the other, over the same number
// of frames; the figure is process CPU time (all threads) per frame.
//
// Usage: preview_bench [frames]   (default 150, after 30 frames of warm-up)

#include <gst/gst.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "preview/media/GstFilgraphManager.h"
#include "preview/media/GstHandles.h"
#include "preview/media/GstMediaServices.h"
#include "preview/media/MediaGraph.h"

namespace {

constexpr int kWarmUpFrames = 30;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Lets the event loop run until `frames()` reaches `target` (or 60 s pass).
bool RunUntil(const std::function<uint64_t()>& frames, uint64_t target) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (frames() >= target) loop.quit();
    });
    QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
    poll.start(20);
    return loop.exec() == 0;
}

// CPU seconds per frame over `count` frames after the warm-up.
double Measure(const std::function<uint64_t()>& frames, int count) {
    if (!RunUntil(frames, kWarmUpFrames)) return -1.0;
    const uint64_t startFrames = frames();
    const double startCpu = CpuSeconds();
    if (!RunUntil(frames, startFrames + count)) return -1.0;
    const double cpu = CpuSeconds() - startCpu;
    return cpu / static_cast<double>(frames() - startFrames);
}

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    static_cast<std::atomic<uint64_t>*>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

double RunReference(int width, int height, int count) {
    const QByteArray description =
        QStringLiteral(
            "videotestsrc is-live=true pattern=smpte ! "
            "video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1 ! videoconvert ! "
            "video/x-raw,format=BGRx ! fakesink name=sink sync=false")
            .arg(width)
            .arg(height)
            .toUtf8();
    GError* error = nullptr;
    GstElementPtr pipeline = RefObject(gst_parse_launch(description.constData(), &error));
    GErrorPtr errorOwner(error);
    if (!pipeline) return -1.0;
    std::atomic<uint64_t> counter{0};
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    GstPadPtr pad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &CountBuffer, &counter, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const double perFrame = Measure([&] { return counter.load(); }, count);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return perFrame;
}

FilterInfoPtr AddFilter(IMediaControl& graph, const QString& name) {
    for (const auto& reg : graph.RegFilterCollection()) {
        if (reg->Name() == name) return reg->Filter();
    }
    return nullptr;
}

PinInfoPtr FindPin(const FilterInfoPtr& filter, const QString& name) {
    for (const auto& pin : filter->Pins()) {
        if (pin->Name() == name) return pin;
    }
    return nullptr;
}

double RunPreview(int width, int height, int count, uint64_t& painted) {
    TestCameraSpec camera;
    camera.name = QStringLiteral("Bench Camera");
    camera.width = width;
    camera.height = height;
    camera.pattern = QStringLiteral("smpte");
    GstMediaServices services({camera});
    FilgraphManagerPtr graph = services.CreateFilgraphManager();
    auto source = AddFilter(*graph, camera.name);
    auto decompressor = AddFilter(*graph, QStringLiteral("AVI Decompressor"));
    auto renderer = AddFilter(*graph, QStringLiteral("Video Renderer"));
    FindPin(source, QStringLiteral("Capture"))
        ->Connect(*FindPin(decompressor, QStringLiteral("XForm In")));
    FindPin(decompressor, QStringLiteral("XForm Out"))
        ->Connect(*FindPin(renderer, QStringLiteral("VMR Input0")));

    QWidget owner;
    owner.resize(340, 260);
    owner.show();
    auto window = std::dynamic_pointer_cast<IVideoWindow>(graph);
    window->SetLeft(0);
    window->SetTop(0);
    window->SetWidth(322);
    window->SetHeight(242);
    window->SetWindowStyle(window->WindowStyle() & 0xFFB3FFFF);
    window->SetOwner(&owner);
    window->SetVisible(true);

    auto* manager = dynamic_cast<GstFilgraphManager*>(graph.get());
    graph->Run();
    const double perFrame = Measure([&] { return manager->FramesRendered(); }, count);
    painted = manager->VideoWindow() ? manager->VideoWindow()->PaintedFrames() : 0;
    graph->Stop();
    window->SetVisible(false);
    window->SetOwner(nullptr);
    return perFrame;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    GstMediaServices::InitGStreamer();
    const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 150;

    std::printf("Live preview CPU time per frame (%d frames at 30 fps, window 322x242)\n", frames);
    std::printf("%-10s %14s %14s %8s %9s\n", "size", "reference ms", "preview ms", "ratio",
                "painted");
    bool ok = true;
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const double reference = RunReference(w, h, frames);
        uint64_t painted = 0;
        const double preview = RunPreview(w, h, frames, painted);
        if (reference <= 0 || preview <= 0) {
            std::printf("%dx%d: the run did not deliver its frames\n", w, h);
            ok = false;
            continue;
        }
        std::printf("%4dx%-5d %14.3f %14.3f %8.2f %9llu\n", w, h, reference * 1e3, preview * 1e3,
                    preview / reference, static_cast<unsigned long long>(painted));
    }
    std::printf("Goal: ratio at most 1.30\n");
    return ok ? 0 : 1;
}
