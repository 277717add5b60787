// CPU time per frame of the live preview against a GStreamer pipeline doing the same work.
//
// The preview: a test camera (videotestsrc, 30 fps) through the "AVI Decompressor" and the
// "Video Renderer" of the media layer, shown in a video window of the size the main window
// gives it (322 pixels wide, the height by the video's aspect ratio, a one-pixel border).
// The reference: the same source (and, for MJPEG, the same encoder and decoder), then
// videoscale to the size inside the border and videoconvert to BGRx, into a sink that
// shows as much as the preview does: on Qt's offscreen platform (the default) a fakesink,
// on an X server (QT_QPA_PLATFORM=xcb, under xvfb-run, say) ximagesink. Both run in this
// process; each round measures one and then the other over the same number of frames (in
// turns first and second), and the figure is the median of the per-round ratios of
// process CPU time (all threads) per frame.
//
// Usage: preview_bench [frames [rounds]]   (default 90 frames, 5 rounds)

#include <gst/gst.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/media/MediaGraph.h"
#include "preview/widgets/WidgetGraphWindow.h"
#include "preview/widgets/WidgetMediaWindows.h"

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

struct Case {
    int width;
    int height;
    bool mjpeg;
};

// The video window as the main window places it, and the picture inside its border.
constexpr int kWindowWidth = 322;
int WindowHeight(const Case& c) {
    return static_cast<int>(static_cast<double>(kWindowWidth) * c.height / c.width + 0.5);
}

double RunReference(const Case& c, int count) {
    const QString source =
        c.mjpeg ? QStringLiteral(
                      "video/x-raw,format=I420,width=%1,height=%2,framerate=30/1 ! "
                      "jpegenc ! jpegdec")
                : QStringLiteral("video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1");
    const QByteArray description =
        (QStringLiteral("videotestsrc is-live=true pattern=smpte ! ") +
         source.arg(c.width).arg(c.height) +
         QStringLiteral(" ! videoscale ! videoconvert ! video/x-raw,format=BGRx,width=%1,height=%2"
                        " ! %3 name=sink sync=false")
             .arg(kWindowWidth - 2)
             .arg(WindowHeight(c) - 2)
             .arg(QGuiApplication::platformName() == QLatin1String("xcb")
                      ? QStringLiteral("ximagesink")
                      : QStringLiteral("fakesink")))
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

double RunPreview(const Case& c, int count, uint64_t& painted) {
    TestCameraSpec camera;
    camera.name = QStringLiteral("Bench Camera");
    camera.width = c.width;
    camera.height = c.height;
    camera.format = c.mjpeg ? TestCameraSpec::Format::Mjpeg : TestCameraSpec::Format::Yuy2;
    camera.pattern = QStringLiteral("smpte");
    GstMediaServices services({camera}, std::make_shared<WidgetMediaWindows>());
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
    window->SetWidth(kWindowWidth);
    window->SetHeight(WindowHeight(c));
    window->SetWindowStyle(window->WindowStyle() & 0xFFB3FFFF);  // a border, no caption
    window->SetOwner(&owner);
    window->SetVisible(true);

    auto* manager = dynamic_cast<GstFilgraphManager*>(graph.get());
    graph->Run();
    const double perFrame = Measure([&] { return manager->FramesRendered(); }, count);
    const VideoWindowWidget* widget = WidgetGraphWindow::WidgetOf(manager->VideoWindow());
    painted = widget ? widget->PaintedFrames() : 0;
    graph->Stop();
    window->SetVisible(false);
    window->SetOwner(nullptr);
    return perFrame;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    GstMediaServices::InitGStreamer();
    const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 90;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::printf("Live preview CPU time per frame (%d frames at 30 fps, %d rounds, on %s)\n", frames,
                rounds, qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %-9s %14s %14s %8s %9s\n", "camera", "window", "reference ms", "preview ms",
                "ratio", "painted");
    bool ok = true;
    const Case cases[] = {
        {640, 480, false}, {1280, 720, false}, {1920, 1080, false}, {1280, 720, true}};
    for (const Case& c : cases) {
        std::vector<double> ratios, references, previews;
        uint64_t painted = 0;
        uint64_t frameCount = 0;
        for (int round = 0; round < rounds; ++round) {
            double reference = 0;
            double preview = 0;
            uint64_t roundPainted = 0;
            if (round % 2 == 0) {
                reference = RunReference(c, frames);
                preview = RunPreview(c, frames, roundPainted);
            } else {
                preview = RunPreview(c, frames, roundPainted);
                reference = RunReference(c, frames);
            }
            if (reference <= 0 || preview <= 0) {
                ok = false;
                break;
            }
            ratios.push_back(preview / reference);
            references.push_back(reference);
            previews.push_back(preview);
            painted += roundPainted;
            frameCount += static_cast<uint64_t>(frames + kWarmUpFrames);
        }
        const QString camera = QStringLiteral("%1x%2 %3")
                                   .arg(c.width)
                                   .arg(c.height)
                                   .arg(c.mjpeg ? QStringLiteral("MJPEG") : QStringLiteral("YUY2"));
        const QString window = QStringLiteral("%1x%2").arg(kWindowWidth).arg(WindowHeight(c));
        if (ratios.empty()) {
            std::printf("%s: the run did not deliver its frames\n", qPrintable(camera));
            continue;
        }
        std::printf("%-16s %-9s %14.3f %14.3f %8.3f %5llu/%llu\n", qPrintable(camera),
                    qPrintable(window), Median(references) * 1e3, Median(previews) * 1e3,
                    Median(ratios), static_cast<unsigned long long>(painted),
                    static_cast<unsigned long long>(frameCount));
    }
    std::printf("ratio: median of the per-round ratios; goal at most 1.10 at every size\n");
    return ok ? 0 : 1;
}
