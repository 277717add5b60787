// The time from "Start recording" to the first frame in the file, in frame periods.
//
// Both ends are on the graph's clock (its running time, the time its frames are stamped
// with): the start is the moment the recording is asked for (the recorder notes it as it
// is called), the first frame is the capture time of the file's first frame: the time the
// recorder moved its timestamps back by plus that frame's time in the file, as GStreamer
// decodes the file. So the figure is how much of the scene after the start the file
// misses; below zero, the file begins with a frame captured just before the start.
//
// A test camera (live, 30 fps unless told) runs through the media layer's graph as in the
// window; each round starts a recording at a random moment of the frame period, lets it
// take a few frames, stops it and decodes the file. Printed per case: the median and the
// largest delay over the rounds, and how long the call that starts the recording takes.
//
// Usage: record_start_bench [rounds]   (default 12)

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/RaisedError.h"
#include "media/MediaTestSupport.h"
#include "media/RecordingFile.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/GstRecorder.h"

namespace {

struct Case {
    const char* name;
    const char* camera;  // the test camera's keys
    bool copy;
    bool sound;  // the test microphone
    int fps;
};

struct Figures {
    std::vector<double> delays;  // frame periods
    std::vector<double> calls;   // ms
    int failed = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

Figures Run(const Case& c, int rounds, std::mt19937& random) {
    Figures figures;
    QString error;
    const std::optional<TestCameraSpec> camera = GstMediaServices::ParseTestCameraSpec(
        QStringLiteral("name=Bench,%1,fps=%2").arg(QLatin1String(c.camera)).arg(c.fps), error);
    if (!camera) {
        std::fprintf(stderr, "record_start_bench: %s\n", qPrintable(error));
        figures.failed = rounds;
        return figures;
    }
    GstMediaServices services({*camera});
    FilgraphManagerPtr graph = services.CreateFilgraphManager();
    auto* manager = dynamic_cast<GstFilgraphManager*>(graph.get());
    mediatest::ConnectCamera(*graph, camera->name);
    graph->Run();
    const double periodMs = 1000.0 / c.fps;
    // A second of frames first, so that the camera runs as it does when a user records.
    if (!mediatest::WaitUntil(
            [&] { return manager->FramesRendered() >= static_cast<uint64_t>(c.fps); }, 10000)) {
        std::fprintf(stderr, "record_start_bench: %s: the camera shows no frames\n", c.name);
        figures.failed = rounds;
        return figures;
    }
    QTemporaryDir dir;
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    for (int round = 0; round < rounds; ++round) {
        // A start at any moment of a frame period.
        QElapsedTimer idle;
        idle.start();
        const auto pause = static_cast<qint64>(periodMs * (3 + phase(random)));
        mediatest::WaitUntil([&] { return idle.elapsed() >= pause; }, 1000);
        RecordingOptions options;
        options.path = dir.filePath(
            QStringLiteral("start%1.%2").arg(round).arg(QLatin1String(c.copy ? "mkv" : "mp4")));
        options.copy = c.copy;
        options.sound = c.sound;
        if (c.sound) options.testMicrophone = TestMicrophoneSpec{};
        QElapsedTimer call;
        call.start();
        try {
            manager->StartRecording(options);
        } catch (const RaisedError& e) {
            std::fprintf(stderr, "record_start_bench: %s: %s\n", c.name,
                         qPrintable(e.Description()));
            ++figures.failed;
            continue;
        }
        const double callMs = static_cast<double>(call.nsecsElapsed()) / 1e6;
        // The first frame in the file is known once it has left the queue for the encoder.
        const bool took = mediatest::WaitUntil(
            [&] {
                return manager->Recorder()->FramesTaken() >= 5 &&
                       manager->Recorder()->FirstFrameDelay();
            },
            5000);
        const std::optional<std::chrono::nanoseconds> delay =
            manager->Recorder()->FirstFrameDelay();
        const std::optional<RecordingResult> result = manager->StopRecording();
        const mediatest::DecodedFile file = mediatest::DecodeFile(options.path);
        if (!took || !delay || !result || !result->finished || !file.decoded ||
            !GST_CLOCK_TIME_IS_VALID(file.firstVideo)) {
            std::fprintf(stderr, "record_start_bench: %s: round %d gave no whole file %s\n", c.name,
                         round, qPrintable(file.error));
            ++figures.failed;
            continue;
        }
        const double ms =
            static_cast<double>(delay->count() + static_cast<int64_t>(file.firstVideo)) / 1e6;
        figures.delays.push_back(ms / periodMs);
        figures.calls.push_back(callMs);
    }
    graph->Stop();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    GstMediaServices::InitGStreamer();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const Case cases[] = {
        {"1280x720 YUY2 H.264", "size=1280x720,format=yuy2", false, false, 30},
        {"1280x720 YUY2 H.264+sound", "size=1280x720,format=yuy2", false, true, 30},
        {"1280x720 MJPEG H.264", "size=1280x720,format=mjpeg", false, false, 30},
        {"1280x720 MJPEG copy", "size=1280x720,format=mjpeg", true, false, 30},
        {"640x480 YUY2 H.264 60fps", "size=640x480,format=yuy2", false, false, 60},
    };
    std::printf(
        "Start of a recording: from the moment it is asked for to the capture time of the "
        "file's first frame,\non the graph's clock, in frame periods (%d starts a case)\n",
        rounds);
    std::printf("%-26s %8s %8s %8s %14s\n", "case", "median", "largest", "smallest",
                "start call ms");
    std::mt19937 random(20261216);
    bool ok = true;
    double worst = 0;
    for (const Case& c : cases) {
        const Figures f = Run(c, rounds, random);
        if (f.failed > 0 || f.delays.empty()) {
            ok = false;
            std::printf("%-26s failed in %d of %d starts\n", c.name, f.failed, rounds);
            continue;
        }
        const double largest = *std::max_element(f.delays.begin(), f.delays.end());
        worst = std::max(worst, largest);
        std::printf("%-26s %8.2f %8.2f %8.2f %14.1f\n", c.name, Median(f.delays), largest,
                    *std::min_element(f.delays.begin(), f.delays.end()), Median(f.calls));
    }
    std::printf("goal: at most 2 frame periods at every start (largest here: %.2f)\n", worst);
    return ok ? 0 : 1;
}
