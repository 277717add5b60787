/*
 * Records a camera to a file, from building its graph to finishing the recording. Stop signals are
 * blocked first, then HeadlessSnap builds the graph, and the run waits for a first picture before
 * it starts the recorder. From then on one loop polls for a signal, a camera failure, a recording
 * failure and the end of the duration. Once recording, the recording is stopped before the graph,
 * so that the file can be finished.
 */
#include "HeadlessRecord.h"

#include <signal.h>

#include <chrono>
#include <ctime>

#include "HeadlessSnap.h"
#include "common/RaisedError.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/GstRecorder.h"

namespace {

using Clock = std::chrono::steady_clock;
// How often the run looks at the camera and the recording while waiting for a signal.
constexpr std::chrono::milliseconds kLook{20};

// SIGINT and SIGTERM are taken by the run (sigtimedwait) rather than ending the process;
// blocked before any streaming thread starts, so that none of them gets them.
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    // A signal that is still pending here takes effect under the restored mask.
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits up to `wait` for one; true when it came.
    bool Wait(std::chrono::milliseconds wait) const {
        // Splits the milliseconds into seconds and nanoseconds: 1500 ms gives 1 s and 500000000
        // ns, and the 20 ms of kLook give 0 s and 20000000 ns.
        timespec timeout{static_cast<time_t>(wait.count() / 1000),
                         static_cast<long>(wait.count() % 1000) * 1000000L};
        // sigtimedwait gives the signal's number, or -1 when the time runs out, which counts as no
        // signal.
        return sigtimedwait(&set_, nullptr, &timeout) > 0;
    }

  private:
    sigset_t set_{};
    sigset_t old_{};
};

}  // namespace

HeadlessRecord::HeadlessRecord(std::shared_ptr<GstMediaServices> media, CommandLine line,
                               QString settingsPath)
    : media_(std::move(media)), line_(std::move(line)), settingsPath_(std::move(settingsPath)) {}

int HeadlessRecord::Run(std::FILE* errors) {
    errors_ = errors;
    // Must come before BuildCamera, since new threads inherit the signal mask of the thread that
    // creates them. Declared first, it is also destroyed last, after the graph has gone.
    const StopSignals signals;
    QString camera;
    QString message;
    HeadlessSnap snap(media_, line_.snap, settingsPath_);
    FilgraphManagerPtr graph = snap.BuildCamera(camera, message, errors);
    // Counting frames and recording are reached through the concrete class, not the general graph
    // interface. A null graph gives a null manager.
    auto* manager = dynamic_cast<GstFilgraphManager*>(graph.get());
    if (!graph || !manager) {
        Warn(message);
        return CommandLine::kExitFailure;
    }
    const CommandLine::RecordRequest& request = line_.record;
    auto cameraFailed = [&](const RaisedError& error) {
        Warn(QStringLiteral("camera \"%1\" failed: %2").arg(camera, error.Description()));
        return CommandLine::kExitFailure;
    };
    try {
        graph->Run();
        // The recording starts with the camera's first picture.
        const auto deadline = Clock::now() + line_.snap.timeout;
        // Three things end this wait besides a picture: a camera failure, raised by GetState, a
        // stop signal and the deadline. No recording has been started yet, so stopping the graph
        // is enough, and even a signal gives the failure code.
        while (manager->FramesRendered() == 0) {
            int32_t state = 0;
            graph->GetState(0, state);  // raises when the camera has failed
            if (signals.Wait(kLook)) {
                graph->Stop();
                return CommandLine::kExitFailure;
            }
            if (Clock::now() >= deadline) {
                Warn(QStringLiteral("camera \"%1\" timed out: no picture within %2 s")
                         .arg(camera)
                         .arg(line_.snap.timeout.count() / 1000.0));
                graph->Stop();
                return CommandLine::kExitFailure;
            }
        }
        RecordingOptions options;
        options.path = request.file;
        options.sound = request.sound;
        options.copy = request.copy;
        options.testMicrophone = line_.testMicrophone;
        // Adding 0.5 rounds to the nearest nanosecond: 2.5 seconds become 2500000000. Without a
        // duration the recording runs until a signal or a failure.
        if (request.seconds)
            options.duration =
                std::chrono::nanoseconds(static_cast<int64_t>(*request.seconds * 1e9 + 0.5));
        // Caught separately so that a recording that cannot start is not reported as a camera
        // failure.
        try {
            manager->StartRecording(options);
        } catch (const RaisedError& error) {
            Warn(QStringLiteral("cannot record: %1").arg(error.Description()));
            graph->Stop();
            return CommandLine::kExitFailure;
        }
        const GstRecorder* recorder = manager->Recorder();
        if (!recorder->SoundNote().isEmpty()) Warn(recorder->SoundNote());
        // Copying was requested but the recorder is not doing it; the run goes on with encoded
        // video and only says so.
        if (request.copy && !recorder->Copy())
            Warn(QStringLiteral("camera \"%1\" does not stream MJPEG; its video is encoded as "
                                "H.264")
                     .arg(camera));
        for (;;) {
            if (signals.Wait(kLook)) break;
            int32_t state = 0;
            try {
                graph->GetState(0, state);
            } catch (const RaisedError& error) {
                // The file is finished with what the camera delivered.
                manager->StopRecording();
                graph->Stop();
                return cameraFailed(error);
            }
            // This check comes before the duration check, which uses Recorder() and so needs a
            // recording that is still running.
            if (manager->EndFailedRecording() || !manager->IsRecording()) {
                Warn(manager->LastRecordingFailure());
                graph->Stop();
                return CommandLine::kExitFailure;
            }
            if (manager->Recorder()->DurationReached()) break;
        }
        // Reached by a signal or by the end of the duration; both count as a normal end.
        const std::optional<RecordingResult> result = manager->StopRecording();
        graph->Stop();
        if (!result || !result->finished) {
            Warn(QStringLiteral("the recording \"%1\" could not be finished; what was written "
                                "plays")
                     .arg(request.file));
            return CommandLine::kExitFailure;
        }
        // Dropped frames are reported but do not change the exit code. With 3 dropped and 597
        // recorded, the message says 3 of 600.
        if (result->dropped > 0)
            Warn(QStringLiteral("%1 of %2 frames were dropped: the encoder fell behind")
                     .arg(result->dropped)
                     .arg(result->dropped + result->frames));
        return CommandLine::kExitOk;
    } catch (const RaisedError& error) {
        // Errors raised outside the inner handlers end here, such as a camera failing before its
        // first picture.
        graph->Stop();
        return cameraFailed(error);
    }
}

void HeadlessRecord::Warn(const QString& message) const {
    const QByteArray bytes =
        (QStringLiteral("quensel: ") + message + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), errors_);
    std::fflush(errors_);
}
