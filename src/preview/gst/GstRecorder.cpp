#include "GstRecorder.h"

#include <gst/audio/audio.h>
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
// The sound waiting for its encoder, or for the frames of its time, at most.
constexpr guint64 kQueuedSound = 2 * GST_SECOND;
// The sound's time stamps may be this far from where its samples fall before a gap is
// filled, or an overlap cut: far below a frame's time.
constexpr GstClockTime kSoundTolerance = 5 * GST_MSECOND;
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
    int64_t limit = -1;  // the duration asked for, in ns; -1 none
    int64_t asked = 0;   // when the recording was asked for, in the graph
    // The recording's origin: the time in the graph of the first frame that left the queue
    // for the encoder (the frames before it the queue let go of are not in the file).
    std::atomic<int64_t> start{-1};
    std::atomic<int64_t> newest{-1};     // the end of the latest frame taken, in the graph's time
    std::atomic<int64_t> heard{-1};      // the end of the latest sound heard, in the graph's time
    std::atomic<int64_t> soundStop{-1};  // the sound ends here, from the first frame; -1 not yet
    std::atomic<bool> closing{false};    // the recording ends: the sound waits for no frame
    std::atomic<bool> ended{false};      // the duration is reached
    std::atomic<uint64_t> taken{0};      // frames that entered the queue
    std::atomic<uint64_t> passed{0};     // frames that left it for the encoder
    std::atomic<bool> dropTold{false};
    std::mutex mutex;
    // Told when the end of the stream reached the file, and when the frames taken moved
    // on (the first one, a later one, the end of the duration, the recording's end).
    std::condition_variable done;
    bool eos = false;  // the end of the stream reached the file

    void Moved() {
        { std::lock_guard lock(mutex); }
        done.notify_all();
    }
    // The end of the latest frame taken, from the origin: where the file's video ends, as
    // the queue lets go of its oldest frames only.
    int64_t Last() const {
        const int64_t origin = start;
        const int64_t end = newest;
        return origin >= 0 && end > origin ? end - origin : 0;
    }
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

// Whether a frame at `pts` in the graph lies beyond the duration asked for; the first one
// that does ends the recording.
bool Beyond(GstRecorder::Shared& s, int64_t start, GstClockTime pts) {
    if (s.limit < 0 || start < 0 || static_cast<int64_t>(pts) - start < s.limit) return false;
    s.ended = true;
    s.Moved();
    return true;
}

// A frame enters the queue before the encoder. Its time in the file is set only where it
// leaves the queue: the queue lets go of its oldest frames when the encoder falls behind,
// the first ones too when the encoder is slow to start.
GstPadProbeReturn TakeFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstRecorder::Shared& s = *SharedOf(data);
    if (s.ended || s.failure->Failed()) return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || Beyond(s, s.start, pts)) return GST_PAD_PROBE_DROP;
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    s.newest = static_cast<int64_t>(pts + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0));
    ++s.taken;
    s.Moved();
    return GST_PAD_PROBE_OK;
}

// A frame leaves the queue for the encoder: the first one is the recording's origin, which
// the video's and the sound's timestamps are moved back by, so that both tracks start at
// the same moment of the scene whatever the queue let go of before.
GstPadProbeReturn PassFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstRecorder::Shared& s = *SharedOf(data);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    int64_t start = s.start.load();
    if (start < 0) {
        start = static_cast<int64_t>(pts);
        s.start = start;
    }
    if (Beyond(s, start, pts)) {
        // Taken before the origin was known, when a short duration was asked for: not the
        // recording's, which ends where this frame starts.
        --s.taken;
        int64_t end = s.newest.load();
        while (end > static_cast<int64_t>(pts) &&
               !s.newest.compare_exchange_weak(end, static_cast<int64_t>(pts))) {
        }
        return GST_PAD_PROBE_DROP;
    }
    Rebase(info, pts - static_cast<GstClockTime>(start));
    ++s.passed;
    s.Moved();
    return GST_PAD_PROBE_OK;
}

// Cuts the raw sound buffer of a probe to the part within [from, to) of the graph's time
// (`to` -1: no end). False when nothing of it is in there (the probe drops it then).
bool ClipSound(GstPad* pad, GstPadProbeInfo* info, int64_t from, int64_t to) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration)) return false;
    const int64_t begin = static_cast<int64_t>(pts);
    const int64_t end = begin + static_cast<int64_t>(duration);
    if (end <= from || (to >= 0 && begin >= to)) return false;
    if (begin >= from && (to < 0 || end <= to)) return true;
    // Only the buffers at the ends are cut, into a part of their own memory.
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    GstAudioInfo format;
    if (!caps || !gst_audio_info_from_caps(&format, caps.get())) return false;
    GstSegment within;
    gst_segment_init(&within, GST_FORMAT_TIME);
    within.start = static_cast<guint64>(from);
    within.stop = to >= 0 ? static_cast<guint64>(to) : GST_CLOCK_TIME_NONE;
    // The cut takes a reference of its own, and gives back the part or nothing.
    GstBuffer* part = gst_audio_buffer_clip(
        gst_buffer_ref(buffer), &within, GST_AUDIO_INFO_RATE(&format), GST_AUDIO_INFO_BPF(&format));
    if (!part) return false;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = part;
    return true;
}

// The sound as the microphone gives it, before it waits for its encoder: how far it
// goes is what the end of the recording waits for.
GstPadProbeReturn HearSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_DROP;
    SharedOf(data)->heard = static_cast<int64_t>(pts + duration);
    return GST_PAD_PROBE_OK;
}

// The test microphone's click: where a whole multiple of the interval of the graph's time
// falls within its sound (silence otherwise), ten periods of its tone at half the full
// scale start, at most half an interval long. It clicks where a test camera of the same
// interval flashes.
struct Clicks {
    GstClockTime interval;
    int frequency;
};

constexpr int kClickRate = 48000;  // the test microphone's samples a second, mono, 16 bits

GstPadProbeReturn Click(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const Clicks& clicks = *static_cast<Clicks*>(data);
    // The silence is sound like any other, as a real microphone's is.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
    const GstClockTime length =
        std::min<GstClockTime>(10 * GST_SECOND / clicks.frequency, clicks.interval / 2);
    // The click that sounds at the buffer's start, or the next one.
    GstClockTime at = pts / clicks.interval * clicks.interval;
    if (pts >= at + length) at += clicks.interval;
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (GST_CLOCK_TIME_IS_VALID(duration) && pts + duration <= at) return GST_PAD_PROBE_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    auto* samples = reinterpret_cast<int16_t*>(map.data);
    const size_t count = map.size / sizeof(int16_t);
    // The first sample at or after the click's start.
    size_t first = 0;
    if (at > pts) first = gst_util_uint64_scale_int_ceil(at - pts, kClickRate, GST_SECOND);
    for (size_t i = first; i < count; ++i) {
        const GstClockTime t = pts + gst_util_uint64_scale_int(i, GST_SECOND, kClickRate);
        if (t >= at + length) break;
        const double phase = 2 * M_PI * clicks.frequency * double(t - at) / GST_SECOND;
        samples[i] = static_cast<int16_t>(std::lround(16383 * std::sin(phase)));
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// The sound on its way to the encoder keeps to the frames taken: it starts at the first
// frame's time exactly and goes no further than the latest frame, so that the file holds
// as much sound as video. A frame reaches the recording later after its time than the
// sound does, the camera's own path being longer: the sound waits here for it (in the
// queue before, which holds seconds). Sound that starts after the first frame is put on
// the same time line; the gap before it is filled with silence next.
GstPadProbeReturn TakeSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstRecorder::Shared& s = *SharedOf(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        // The time line of the sound from here on starts at 0, the first frame's time.
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&segment);
        gst_event_unref(event);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
        return GST_PAD_PROBE_DROP;
    const int64_t end = static_cast<int64_t>(pts + duration);
    {
        // Looked at now and then as well: a failure of the branch is not told here.
        constexpr std::chrono::milliseconds kLook{20};
        std::unique_lock lock(s.mutex);
        while (!s.closing && !s.ended && !s.failure->Failed() && (s.start < 0 || end > s.newest))
            s.done.wait_for(lock, kLook);
    }
    const int64_t start = s.start.load();
    if (start < 0 || s.failure->Failed()) return GST_PAD_PROBE_DROP;
    const int64_t stop = s.soundStop >= 0 ? s.soundStop.load() : s.limit;
    if (!ClipSound(pad, info, start, stop >= 0 ? start + stop : -1)) return GST_PAD_PROBE_DROP;
    Rebase(info,
           GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)) - static_cast<GstClockTime>(start));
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
    GstElement* sourceOut = nullptr;  // the source or what follows it, whose sound is taken
    if (options.testMicrophone) {
        source = Make("audiotestsrc");
        const TestMicrophoneSpec& spec = *options.testMicrophone;
        gst_util_set_object_arg(G_OBJECT(source), "wave", "silence");
        g_object_set(source, "is-live", TRUE, nullptr);
        GstElement* format = Make("capsfilter");
        GstCapsPtr mono(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                            G_TYPE_INT, kClickRate, "channels", G_TYPE_INT, 1,
                                            "layout", G_TYPE_STRING, "interleaved", nullptr));
        g_object_set(format, "caps", mono.get(), nullptr);
        gst_element_link(source, format);
        GstPadPtr made(gst_element_get_static_pad(format, "src"));
        auto clicks = std::make_unique<Clicks>(
            Clicks{GstClockTime(spec.intervalMs) * GST_MSECOND, spec.frequency});
        gst_pad_add_probe(
            made.get(), GST_PAD_PROBE_TYPE_BUFFER, &Click, clicks.release(),
            [](gpointer d) { std::unique_ptr<Clicks> owned(static_cast<Clicks*>(d)); });
        sourceOut = format;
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
        sourceOut = pulse;
    }
    GstElement* convert = Make("audioconvert");
    GstElement* resample = Make("audioresample");
    GstElement* queue = Make("queue");
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", kQueuedSound,
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    // Gaps in the sound (before its start, or sound let go by the queue) are filled with
    // silence, so that the sound keeps its place beside the video: the file's sound track
    // has no time line of its own but plays its samples one after the other from 0.
    GstElement* gaps = Make("audiorate");
    g_object_set(gaps, "tolerance", guint64{kSoundTolerance}, nullptr);
    GstElement* encoder = Make("opusenc");
    g_object_set(encoder, "bitrate", 96000, nullptr);
    if (!gst_element_link_many(sourceOut, convert, resample, queue, gaps, encoder, nullptr))
        throw RaisedError::FromHResult(hr::E_FAIL, kSource,
                                       QStringLiteral("The sound cannot be joined."));
    GstPadPtr in(gst_element_get_static_pad(convert, "sink"));
    AddProbe(in.get(), GST_PAD_PROBE_TYPE_BUFFER, &HearSound, shared_);
    GstPadPtr queued(gst_element_get_static_pad(queue, "src"));
    AddProbe(queued.get(),
             static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                          GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
             &TakeSound, shared_);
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
        // waited for, a little; what it heard after it is cut off.
        constexpr std::chrono::milliseconds kSoundWait{1000};
        constexpr std::chrono::milliseconds kLook{10};
        const auto until = std::chrono::steady_clock::now() + kSoundWait;
        std::unique_lock lock(shared_->mutex);
        while (shared_->start >= 0 && shared_->heard < shared_->newest &&
               !shared_->failure->Failed() && std::chrono::steady_clock::now() < until)
            shared_->done.wait_for(lock, kLook);
        lock.unlock();
        shared_->soundStop = shared_->Last();
        Close();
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

void GstRecorder::Close() {
    shared_->closing = true;
    shared_->Moved();
}

void GstRecorder::TearDown() {
    done_ = true;
    // The sound waits for frames no longer: its thread stops with the branch.
    Close();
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
               static_cast<double>(shared_->Last()) / 1e9,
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
    result.duration = std::chrono::nanoseconds(shared_->Last());
    result.finished = finished;
    return result;
}

bool GstRecorder::DurationReached() const {
    return shared_->ended;
}

std::chrono::nanoseconds GstRecorder::Elapsed() const {
    return std::chrono::nanoseconds(shared_->Last());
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
