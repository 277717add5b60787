#include "GstRecorder.h"

#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "common/RaisedError.h"
#include "common/SafeSave.h"

namespace {

// What a recording came to, told at its end (QT_LOGGING_RULES="quensel.recording.info=true"):
// how many frames it took and dropped, and how long after it was asked for its first
// frame was captured; the benchmarks read it.
Q_LOGGING_CATEGORY(lcRecording, "quensel.recording", QtWarningMsg)

const QString kSource = QStringLiteral("Recording");
// The leaky queue holds half a second of frames before it drops the oldest: enough for
// the encoder's start, not so much that the camera's own buffers run short.
constexpr double kQueuedSeconds = 0.5;
// The sound waiting for its encoder, at most.
constexpr guint64 kQueuedSound = 2 * GST_SECOND;
// MP4 fragments, and Matroska clusters, of about a second: a file cut short plays up to
// its last whole one.
constexpr guint kFragmentMs = 1000;

const char* PackageOf(const char* factory) {
    if (std::strcmp(factory, "x264enc") == 0) return "gstreamer1.0-plugins-ugly";
    if (std::strcmp(factory, "pulsesrc") == 0) return "gstreamer1.0-pulseaudio";
    if (std::strcmp(factory, "mp4mux") == 0 || std::strcmp(factory, "matroskamux") == 0)
        return "gstreamer1.0-plugins-good";
    return "gstreamer1.0-plugins-base";
}

// The pipeline's running time now: the time its frames are stamped with.
GstClockTime RunningTimeOf(GstElement* pipeline) {
    GstClockTime now = 0;
    if (GstClock* clock = gst_element_get_clock(pipeline)) {
        now = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline);
        gst_object_unref(clock);
    }
    return now;
}

}  // namespace

// What the branch's pad probes share with the recorder, on the streaming threads.
struct GstRecorder::Shared {
    std::shared_ptr<GraphFailure> failure;
    int64_t limit = -1;                // the duration asked for, in ns; -1 none
    int64_t asked = 0;                 // when the recording was asked for, in the graph
    std::atomic<int64_t> start{-1};    // the first frame's time in the graph
    std::atomic<int64_t> last{0};      // the end of the latest frame, from the first
    std::atomic<int64_t> soundEnd{0};  // the end of the latest sound taken, likewise
    std::atomic<bool> ended{false};    // the duration is reached
    std::atomic<uint64_t> taken{0};    // frames that entered the queue
    std::atomic<uint64_t> passed{0};   // frames that left it for the encoder
    std::atomic<bool> dropTold{false};
    std::mutex mutex;
    std::condition_variable done;
    bool eos = false;  // the end of the stream reached the file
};

namespace {

using SharedPtr = std::shared_ptr<GstRecorder::Shared>;

SharedPtr& SharedOf(gpointer data) {
    return *static_cast<SharedPtr*>(data);
}

void AddProbe(GstPad* pad, GstPadProbeType type, GstPadProbeCallback callback,
              const SharedPtr& shared) {
    // The probe holds its own reference, let go of with the probe.
    auto data = std::make_unique<SharedPtr>(shared);
    gst_pad_add_probe(pad, type, callback, data.release(), [](gpointer d) {
        std::unique_ptr<SharedPtr> owned(static_cast<SharedPtr*>(d));
    });
}

// A buffer's timestamps moved back by the recording's start.
void Rebase(GstPadProbeInfo* info, GstClockTime at) {
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) = at;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
}

GstPadProbeReturn TakeFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstRecorder::Shared& s = *SharedOf(data);
    if (s.ended || s.failure->Failed()) return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_DROP;
    int64_t start = s.start.load();
    if (start < 0) {
        start = static_cast<int64_t>(pts);
        s.start = start;
    }
    if (static_cast<int64_t>(pts) < start) return GST_PAD_PROBE_DROP;
    const int64_t at = static_cast<int64_t>(pts) - start;
    if (s.limit >= 0 && at >= s.limit) {
        s.ended = true;
        return GST_PAD_PROBE_DROP;
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    Rebase(info, static_cast<GstClockTime>(at));
    s.last = at + (GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<int64_t>(duration) : 0);
    ++s.taken;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TakeSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstRecorder::Shared& s = *SharedOf(data);
    const int64_t start = s.start.load();
    // Sound before the first frame is not kept.
    if (start < 0 || s.failure->Failed()) return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_DROP;
    const int64_t end =
        static_cast<int64_t>(pts) + (GST_CLOCK_TIME_IS_VALID(duration) ? int64_t(duration) : 0);
    if (end <= start) return GST_PAD_PROBE_DROP;
    const int64_t at = std::max<int64_t>(0, static_cast<int64_t>(pts) - start);
    if (s.limit >= 0 && at >= s.limit) return GST_PAD_PROBE_DROP;
    Rebase(info, static_cast<GstClockTime>(at));
    s.soundEnd = end - start;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn PassFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    ++SharedOf(data)->passed;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn SeeEnd(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        GstRecorder::Shared& s = *SharedOf(data);
        std::lock_guard lock(s.mutex);
        s.eos = true;
        s.done.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn KeepCameraAsIs(GstPad*, GstPadProbeInfo* info, gpointer) {
    // The branch joining the running graph must not make the camera negotiate anew.
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
               ? GST_PAD_PROBE_DROP
               : GST_PAD_PROBE_OK;
}

void TellDrop(GstElement*, gpointer data) {
    // The leaky queue is full: the encoder falls behind, and frames go from here on.
    GstRecorder::Shared& s = *SharedOf(data);
    if (!s.dropTold.exchange(true))
        qWarning(
            "Recording: the encoder falls behind the camera; frames are dropped from the "
            "recording (the preview goes on)");
}

}  // namespace

GstRecorder::GstRecorder(GstElement* pipeline, GstElement* tee, const GstCaps* caps,
                         const RecordingOptions& options, std::shared_ptr<GraphFailure> failure)
    : pipeline_(pipeline),
      tee_(static_cast<GstElement*>(gst_object_ref(tee))),
      shared_(std::make_shared<Shared>()),
      path_(options.path) {
    shared_->asked = static_cast<int64_t>(RunningTimeOf(pipeline_));
    shared_->failure = std::move(failure);
    if (options.duration) shared_->limit = options.duration->count();
    copy_ = options.copy && gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg");
    try {
        bin_ = RefObject(gst_bin_new(kBinName));
        GstElement* mux = Make(copy_ ? "matroskamux" : "mp4mux");
        if (copy_) {
            g_object_set(mux, "max-cluster-duration", gint64{kFragmentMs} * GST_MSECOND,
                         "min-cluster-duration", gint64{kFragmentMs} * GST_MSECOND, nullptr);
        } else {
            // Fragments, with the header first: every whole fragment written plays.
            g_object_set(mux, "fragment-duration", kFragmentMs, nullptr);
        }
        GstElement* sink = Make("fdsink");
        BuildVideo(caps, options, mux);
        BuildSound(options, mux);
        if (!gst_element_link(mux, sink))
            throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                           QStringLiteral("The file writer cannot be joined."));
        GstPadPtr sinkPad(gst_element_get_static_pad(sink, "sink"));
        AddProbe(sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SeeEnd, shared_);

        // The file last, so that nothing is left when an element is missing.
        QString reason;
        if (path_.isEmpty() && !options.folder.isEmpty()) {
            fd_ = SafeSave::CreateNumbered(options.folder, options.stem,
                                           QLatin1String(copy_ ? ".mkv" : ".mp4"), path_, &reason);
        } else {
            fd_ = SafeSave::CreateNew(path_, &reason);
        }
        if (fd_ < 0)
            throw RaisedError::FromHResult(
                hr::E_FAIL, kSource, QStringLiteral("Cannot create \"%1\": %2").arg(path_, reason));
        // The branch joins a running graph: its sink must not wait for a preroll.
        g_object_set(sink, "fd", fd_, "sync", FALSE, "async", FALSE, nullptr);

        // The pipeline takes a reference of its own; the recorder keeps its one.
        gst_bin_add(GST_BIN(pipeline_), bin_.get());
        if (gst_element_sync_state_with_parent(bin_.get()) == FALSE)
            throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                           QStringLiteral("The recording cannot start."));
        teePad_.reset(gst_element_request_pad_simple(tee_.get(), "src_%u"));
        gst_pad_add_probe(teePad_.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &KeepCameraAsIs,
                          nullptr, nullptr);
        GstPadPtr entry(gst_element_get_static_pad(bin_.get(), "video"));
        if (GST_PAD_LINK_FAILED(
                gst_pad_link_full(teePad_.get(), entry.get(), GST_PAD_LINK_CHECK_NOTHING)))
            throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                           QStringLiteral("The recording cannot be joined."));
    } catch (...) {
        TearDown();
        if (fd_ >= 0) ::unlink(QFile::encodeName(path_).constData());
        throw;
    }
}

GstRecorder::~GstRecorder() {
    if (!done_) TearDown();
}

GstElement* GstRecorder::Make(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw RaisedError::FromHResult(
            hr::E_FAIL, kSource,
            QStringLiteral("GStreamer's element \"%1\" is missing (Debian package %2).")
                .arg(QLatin1String(factory), QLatin1String(PackageOf(factory))));
    gst_bin_add(GST_BIN(bin_.get()), element);
    return element;
}

void GstRecorder::BuildVideo(const GstCaps* caps, const RecordingOptions&, GstElement* mux) {
    gint num = 30;
    gint den = 1;
    gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den);
    const double fps = den > 0 && num > 0 ? double(num) / den : 30.0;
    GstElement* queue = Make("queue");
    const guint queued = std::max(3u, static_cast<guint>(std::lround(fps * kQueuedSeconds)));
    g_object_set(queue, "max-size-buffers", queued, "max-size-bytes", 0u, "max-size-time",
                 guint64{0}, nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    auto data = std::make_unique<SharedPtr>(shared_);
    g_signal_connect_data(
        queue, "overrun", G_CALLBACK(&TellDrop), data.release(),
        [](gpointer d, GClosure*) { std::unique_ptr<SharedPtr> owned(static_cast<SharedPtr*>(d)); },
        GConnectFlags{});
    GstPadPtr in(gst_element_get_static_pad(queue, "sink"));
    AddProbe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, &TakeFrame, shared_);
    GstPadPtr out(gst_element_get_static_pad(queue, "src"));
    AddProbe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, &PassFrame, shared_);
    gst_element_add_pad(bin_.get(), gst_ghost_pad_new("video", in.get()));

    GstElement* last = queue;
    if (!copy_) {
        // Every player decodes 4:2:0; left to itself the encoder would keep a camera's 4:2:2.
        GstElement* convert = Make("videoconvert");
        GstElement* format = Make("capsfilter");
        GstCapsPtr i420(gst_caps_from_string("video/x-raw,format=I420"));
        g_object_set(format, "caps", i420.get(), nullptr);
        GstElement* encoder = Make("x264enc");
        const guint keyInterval = std::max(1u, static_cast<guint>(std::lround(fps)));
        // Real time: no look-ahead and no frames held back; a key frame every second.
        gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
        g_object_set(encoder, "quantizer", 23u, "key-int-max", keyInterval, nullptr);
        gst_element_link_many(queue, convert, format, encoder, nullptr);
        last = encoder;
    }
    GstPadPtr muxPad(gst_element_request_pad_simple(mux, "video_%u"));
    GstPadPtr lastPad(gst_element_get_static_pad(last, "src"));
    if (!muxPad || GST_PAD_LINK_FAILED(gst_pad_link(lastPad.get(), muxPad.get())))
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The video cannot go into the file."));
}

void GstRecorder::BuildSound(const RecordingOptions& options, GstElement* mux) {
    if (!options.sound) return;
    GstElement* source = nullptr;
    if (options.testMicrophone) {
        source = Make("audiotestsrc");
        const TestMicrophoneSpec& spec = *options.testMicrophone;
        gst_util_set_object_arg(G_OBJECT(source), "wave", "ticks");
        g_object_set(source, "is-live", TRUE, "freq", double(spec.frequency), "tick-interval",
                     guint64(spec.intervalMs) * GST_MSECOND, "volume", 0.5, nullptr);
        // A live test source counts its time from its own start: it starts now.
        g_object_set(source, "timestamp-offset", gint64(RunningTimeOf(pipeline_)), nullptr);
    } else {
        // PulseAudio's default source; PipeWire serves it through its PulseAudio server.
        GstElement* pulse = gst_element_factory_make("pulsesrc", nullptr);
        if (!pulse) {
            soundNote_ = QStringLiteral(
                "The recording has no sound: GStreamer's PulseAudio source is missing (Debian "
                "package gstreamer1.0-pulseaudio).");
            return;
        }
        GstElementPtr owned = RefObject(pulse);
        g_object_set(pulse, "client-name", "Quensel", nullptr);
        if (gst_element_set_state(pulse, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(pulse, GST_STATE_NULL);
            soundNote_ = QStringLiteral(
                "The recording has no sound: no microphone is reachable (the desktop's sound "
                "server does not answer).");
            return;
        }
        gst_bin_add(GST_BIN(bin_.get()), owned.release());
        source = pulse;
    }
    GstElement* convert = Make("audioconvert");
    GstElement* resample = Make("audioresample");
    GstElement* queue = Make("queue");
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", kQueuedSound,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    GstElement* encoder = Make("opusenc");
    g_object_set(encoder, "bitrate", 96000, nullptr);
    if (!gst_element_link_many(source, convert, resample, queue, encoder, nullptr))
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The sound cannot be joined."));
    GstPadPtr in(gst_element_get_static_pad(convert, "sink"));
    AddProbe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, &TakeSound, shared_);
    GstPadPtr muxPad(gst_element_request_pad_simple(mux, "audio_%u"));
    GstPadPtr out(gst_element_get_static_pad(encoder, "src"));
    if (!muxPad || GST_PAD_LINK_FAILED(gst_pad_link(out.get(), muxPad.get())))
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The sound cannot go into the file."));
    audioSource_ = source;
    sound_ = true;
}

RecordingResult GstRecorder::Finish(std::chrono::milliseconds bound) {
    if (done_) return Result(false);
    // The branch leaves the tee (a frame on its way still arrives), then the end of the
    // stream goes through the branch alone.
    GstPadPtr entry(gst_element_get_static_pad(bin_.get(), "video"));
    if (teePad_) {
        gst_pad_unlink(teePad_.get(), entry.get());
        gst_element_release_request_pad(tee_.get(), teePad_.get());
        teePad_.reset();
    }
    gst_pad_send_event(entry.get(), gst_event_new_eos());
    if (audioSource_) {
        // The sound ends with the video: what the microphone still has of its time is
        // waited for, a little.
        constexpr std::chrono::milliseconds kSoundWait{1000};
        constexpr std::chrono::milliseconds kLook{10};
        const auto until = std::chrono::steady_clock::now() + kSoundWait;
        std::unique_lock lock(shared_->mutex);
        while (shared_->soundEnd < shared_->last && !shared_->failure->Failed() &&
               std::chrono::steady_clock::now() < until)
            shared_->done.wait_for(lock, kLook);
        lock.unlock();
        gst_element_send_event(audioSource_, gst_event_new_eos());
    }
    bool ended = false;
    {
        // A failure of the branch is not signalled here; it is looked at now and then.
        constexpr std::chrono::milliseconds kLook{50};
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::unique_lock lock(shared_->mutex);
        while (!shared_->eos && !shared_->failure->Failed()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            shared_->done.wait_until(lock, std::min(deadline, now + kLook));
        }
        ended = shared_->eos;
    }
    const bool finished = ended && !shared_->failure->Failed();
    if (!finished)
        qWarning("Recording: \"%s\" was not finalised; what was written plays",
                 qUtf8Printable(path_));
    TearDown();
    return Result(finished);
}

RecordingResult GstRecorder::Abort() {
    TearDown();
    return Result(false);
}

void GstRecorder::TearDown() {
    done_ = true;
    if (teePad_) {
        if (bin_) {
            GstPadPtr entry(gst_element_get_static_pad(bin_.get(), "video"));
            if (entry) gst_pad_unlink(teePad_.get(), entry.get());
        }
        gst_element_release_request_pad(tee_.get(), teePad_.get());
        teePad_.reset();
    }
    if (bin_) {
        gst_element_set_locked_state(bin_.get(), TRUE);
        gst_element_set_state(bin_.get(), GST_STATE_NULL);
        GstObject* parent = gst_object_get_parent(GST_OBJECT(bin_.get()));
        if (parent) {
            gst_bin_remove(GST_BIN(parent), bin_.get());
            gst_object_unref(parent);
        }
        bin_.reset();
        audioSource_ = nullptr;
    }
    if (fd_ >= 0) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    const uint64_t taken = shared_->taken;
    const uint64_t passed = shared_->passed;
    if (taken > passed)
        qWarning("Recording: %llu of %llu frames were dropped because the encoder fell behind",
                 static_cast<unsigned long long>(taken - passed),
                 static_cast<unsigned long long>(taken));
    if (const std::optional<std::chrono::nanoseconds> delay = FirstFrameDelay())
        qCInfo(lcRecording,
               "Recording: %llu frames taken, %llu dropped, over %.3f s; the first frame %.1f ms "
               "after the recording was asked for",
               static_cast<unsigned long long>(taken),
               static_cast<unsigned long long>(taken > passed ? taken - passed : 0),
               static_cast<double>(shared_->last.load()) / 1e9,
               static_cast<double>(delay->count()) / 1e6);
}

RecordingResult GstRecorder::Result(bool finished) const {
    RecordingResult result;
    result.path = path_;
    result.copy = copy_;
    result.sound = sound_;
    result.frames = shared_->passed;
    const uint64_t taken = shared_->taken;
    result.dropped = taken > result.frames ? taken - result.frames : 0;
    result.duration = std::chrono::nanoseconds(shared_->last.load());
    result.finished = finished;
    return result;
}

bool GstRecorder::DurationReached() const {
    return shared_->ended;
}

std::chrono::nanoseconds GstRecorder::Elapsed() const {
    return std::chrono::nanoseconds(shared_->last.load());
}

uint64_t GstRecorder::FramesTaken() const {
    return shared_->taken;
}

std::optional<std::chrono::nanoseconds> GstRecorder::FirstFrameDelay() const {
    const int64_t start = shared_->start;
    if (start < 0) return std::nullopt;
    return std::chrono::nanoseconds(start - shared_->asked);
}

QString GstRecorder::ReasonOf(const GError* error, const char* debug) {
    if (!error) return QStringLiteral("Unknown stream error");
    if (error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT)
            return QString::fromLocal8Bit(std::strerror(ENOSPC));
        // A write error ends its details with the system's reason.
        if (error->code == GST_RESOURCE_ERROR_WRITE && debug) {
            const QString details = QString::fromUtf8(debug);
            const qsizetype colon = details.lastIndexOf(QLatin1String(": "));
            if (colon >= 0) return details.mid(colon + 2).trimmed();
        }
    }
    return QString::fromUtf8(error->message);
}
