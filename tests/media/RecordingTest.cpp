#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>

#include "MediaTestSupport.h"
#include "RecordingFile.h"
#include "common/RaisedError.h"
#include "common/SafeSave.h"
#include "preview/gst/GstFilgraphManager.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/gst/GstRecorder.h"

using namespace mediatest;
using namespace std::chrono_literals;

namespace {

// A running camera -> decompressor -> renderer graph of one test camera.
struct RunningCamera {
    // Declared before the graph made from it, and so destroyed after it.
    std::shared_ptr<GstMediaServices> services;
    FilgraphManagerPtr graph;
    // The same object as `graph`, seen as its concrete class; valid only as long as `graph` holds
    // it.
    GstFilgraphManager* manager = nullptr;

    explicit RunningCamera(const QString& spec) {
        QString error;
        auto camera = GstMediaServices::ParseTestCameraSpec(spec, error);
        EXPECT_TRUE(camera) << error.toStdString();
        services = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{*camera});
        graph = services->CreateFilgraphManager();
        manager = dynamic_cast<GstFilgraphManager*>(graph.get());
        ConnectCamera(*graph, camera->name);
        graph->Run();
        EXPECT_TRUE(WaitForState(*graph, State_Running, 10000));
        EXPECT_TRUE(WaitUntil([&] { return manager->FramesRendered() > 2; }, 10000));
    }
};

// The sound of a recording of `fps` frames a second runs along its video.
void ExpectSoundAlongTheVideo(const DecodedFile& file, const RecordingResult& result, int fps) {
    mediatest::ExpectSoundAlongTheVideo(file, static_cast<GstClockTime>(result.duration.count()),
                                        GST_SECOND / fps);
}

// `copy` is what is asked for, `expectCopy` what must come of it. They differ for a YUY2 camera
// asked to copy: it has no JPEG frames to keep, so its pictures are encoded.
struct RecordCase {
    const char* name;
    const char* format;
    bool copy;
    bool sound;
    bool expectCopy;  // the camera's own JPEG frames kept
};

class RecordingTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordingTest, FileDecodesWholeWithTheCamerasSizeAndFrames) {
    const RecordCase& c = GetParam();
    QTemporaryDir dir;
    RunningCamera camera(
        QStringLiteral("name=Rec,size=320x240,fps=30,format=%1").arg(QLatin1String(c.format)));
    RecordingOptions options;
    options.path = dir.filePath(c.expectCopy ? QStringLiteral("a.mkv") : QStringLiteral("a.mp4"));
    options.copy = c.copy;
    options.sound = c.sound;
    options.testMicrophone = TestMicrophoneSpec{};
    options.duration = 1500ms;
    camera.manager->StartRecording(options);
    ASSERT_TRUE(camera.manager->IsRecording());
    EXPECT_EQ(camera.manager->Recorder()->Copy(), c.expectCopy);
    const uint64_t shownBefore = camera.manager->FramesRendered();
    ASSERT_TRUE(WaitUntil([&] { return camera.manager->Recorder()->DurationReached(); }, 15000));
    // The preview went on all the while.
    EXPECT_GE(camera.manager->FramesRendered(), shownBefore + 40);
    const std::optional<RecordingResult> result = camera.manager->StopRecording();
    ASSERT_TRUE(result);
    EXPECT_FALSE(camera.manager->IsRecording());
    EXPECT_TRUE(result->finished);
    EXPECT_EQ(result->path, options.path);
    EXPECT_EQ(result->sound, c.sound);
#ifndef __SANITIZE_ADDRESS__
    // Real-time figures: under AddressSanitizer the encoder runs several times slower and
    // frames are dropped on the recording branch, so there only the file itself is checked.
    EXPECT_EQ(result->dropped, 0u);
    // 1.5 s at 30 fps.
    EXPECT_NEAR(static_cast<double>(result->frames), 45.0, 1.0);
    EXPECT_NEAR(std::chrono::duration<double>(result->duration).count(), 1.5, 0.07);
#endif

    const DecodedFile file = DecodeFile(options.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_EQ(static_cast<uint64_t>(file.videoFrames), result->frames);
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    EXPECT_DOUBLE_EQ(file.fps, 30.0);
    // The file starts with the first frame; the muxer may put that frame on the sound's
    // sample grid (one sample, 1/48000 s, has been seen), far below a frame period.
    EXPECT_LE(file.firstVideo, GST_MSECOND);
    EXPECT_NEAR(static_cast<double>(file.lastVideo) / GST_SECOND, 1.5 - 1.0 / 30, 0.07);
    if (c.sound) {
        EXPECT_GT(file.soundBuffers, 0);
        ExpectSoundAlongTheVideo(file, *result, 30);
    } else {
        EXPECT_EQ(file.soundBuffers, 0);
    }
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingTest,
    ::testing::Values(RecordCase{"yuy2_h264_sound", "yuy2", false, true, false},
                      RecordCase{"yuy2_h264_silent", "yuy2", false, false, false},
                      RecordCase{"bgrx_h264", "bgrx", false, false, false},
                      RecordCase{"mjpeg_h264", "mjpeg", false, true, false},
                      RecordCase{"mjpeg_copy", "mjpeg", true, true, true},
                      RecordCase{"yuy2_copy_asked_encodes", "yuy2", true, false, false}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The first element of the pipeline (searched through its bins) made by `factory`.
GstElementPtr FindElement(GstElement* pipeline, const char* factory) {
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    GstElementPtr found;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* made = gst_element_get_factory(element);
        if (made && std::strcmp(GST_OBJECT_NAME(made), factory) == 0) found = RefObject(element);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

// Holds the next item that passes a pad back, once armed, until Release(): as a slow
// element before the pad would.
class HeldPad {
  public:
    // A null `pad` holds nothing.
    HeldPad(GstPadPtr pad, GstPadProbeType type) : pad_(std::move(pad)) {
        if (pad_) probe_ = gst_pad_add_probe(pad_.get(), type, &Hold, this, nullptr);
    }
    ~HeldPad() {
        Release();
        if (pad_) gst_pad_remove_probe(pad_.get(), probe_);
    }
    HeldPad(const HeldPad&) = delete;
    HeldPad& operator=(const HeldPad&) = delete;

    // The next item will be held back; false when there is no pad.
    bool Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        return pad_ != nullptr;
    }
    // The next item is held back until Release(); true once it is.
    bool HoldNext() {
        return Arm() && WaitUntil(
                            [&] {
                                std::lock_guard lock(mutex_);
                                return holding_;
                            },
                            5000);
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
            holding_ = false;
        }
        released_.notify_all();
    }

  private:
    static GstPadProbeReturn Hold(GstPad*, GstPadProbeInfo*, gpointer data) {
        auto& self = *static_cast<HeldPad*>(data);
        std::unique_lock lock(self.mutex_);
        if (!self.armed_) return GST_PAD_PROBE_OK;
        self.armed_ = false;
        self.holding_ = true;
        self.released_.wait_for(lock, 5s, [&] { return !self.holding_; });
        return GST_PAD_PROBE_OK;
    }

    GstPadPtr pad_;
    gulong probe_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    bool armed_ = false;
    bool holding_ = false;
};

// Where the test camera's frames leave it for the rest of the graph. Held back there, a
// frame arrives late, as from a camera whose pictures take long to arrive: a recording
// asked for meanwhile starts with a frame taken before it was asked for, before the
// microphone was started.
GstPadPtr CameraOut(GstElement* pipeline) {
    GstElementPtr source = FindElement(pipeline, "videotestsrc");
    return GstPadPtr(source ? gst_element_get_static_pad(source.get(), "src") : nullptr);
}

// Where the recording's frames leave its queue for the encoder. Held back there at the
// start, as by an encoder that is slow to begin (x264 opening on a slow machine), the
// queue fills meanwhile and lets go of its oldest frames, the recording's first ones.
GstPadPtr RecordingQueueOut(GstElement* pipeline) {
    GstElementPtr bin(gst_bin_get_by_name(GST_BIN(pipeline), GstRecorder::kBinName));
    GstPadPtr entry(bin ? gst_element_get_static_pad(bin.get(), "video") : nullptr);
    GstPadPtr queueIn(entry ? gst_ghost_pad_get_target(GST_GHOST_PAD(entry.get())) : nullptr);
    GstElementPtr queue(queueIn ? gst_pad_get_parent_element(queueIn.get()) : nullptr);
    return GstPadPtr(queue ? gst_element_get_static_pad(queue.get(), "src") : nullptr);
}

struct AlignCase {
    const char* name;
    const char* format;
    bool copy;
    std::chrono::milliseconds lag;  // of the camera's frames when the recording starts
    // Frames taken before the encoder starts (0: at once); the queue before it holds half a
    // second, so a second's frames make it drop the first ones.
    uint64_t takenBeforeEncoder = 0;
};

class SoundAndVideoAlign : public ::testing::TestWithParam<AlignCase> {};

// The test camera flashes where the test microphone clicks, every half second. In the
// file each click is where a flash is (the flash is the frame whose time holds the
// click), and the sound runs from the first frame to the end of the last one, also when
// the recording's first frames are older than the microphone's first sound.
TEST_P(SoundAndVideoAlign, ClicksAreWhereTheFlashesAre) {
    const AlignCase& c = GetParam();
    constexpr int kFps = 30;
    constexpr GstClockTime kFrame = GST_SECOND / kFps;
    QTemporaryDir dir;
    RunningCamera camera(QStringLiteral("name=Rec,size=320x240,fps=30,flash=500,format=%1")
                             .arg(QLatin1String(c.format)));
    RecordingOptions options;
    options.path = dir.filePath(QStringLiteral("a.mkv"));
    options.copy = c.copy;
    options.testMicrophone = TestMicrophoneSpec{440, 500};
    options.duration = 2500ms;
    HeldPad lag(CameraOut(camera.manager->Pipeline()), GST_PAD_PROBE_TYPE_BUFFER);
    if (c.lag > 0ms || c.takenBeforeEncoder > 0) {
        ASSERT_TRUE(lag.HoldNext());
        QElapsedTimer held;
        held.start();
        WaitUntil([&] { return held.elapsed() >= c.lag.count(); }, int(c.lag.count()) + 1000);
    }
    camera.manager->StartRecording(options);
    // Armed while the camera's frames are held back, so that nothing has passed it yet.
    std::optional<HeldPad> slow;
    if (c.takenBeforeEncoder > 0) {
        slow.emplace(RecordingQueueOut(camera.manager->Pipeline()),
                     GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM);
        ASSERT_TRUE(slow->Arm());
    }
    lag.Release();
    if (slow) {
        ASSERT_TRUE(WaitUntil(
            [&] { return camera.manager->Recorder()->FramesTaken() >= c.takenBeforeEncoder; },
            10000));
        slow->Release();
    }
    ASSERT_TRUE(WaitUntil([&] { return camera.manager->Recorder()->DurationReached(); }, 15000));
    const std::optional<RecordingResult> result = camera.manager->StopRecording();
    ASSERT_TRUE(result && result->finished);
    EXPECT_EQ(result->copy, c.copy);

    const DecodedFile file = DecodeFile(options.path);
    ASSERT_TRUE(file.decoded) << file.error.toStdString();
    ExpectSoundAlongTheVideo(file, *result, kFps);
    auto text = [](const std::vector<GstClockTime>& times) {
        std::string list;
        for (GstClockTime t : times) list += std::to_string(t / GST_MSECOND) + " ";
        return list;
    };
    const std::string seen =
        "flashes at " + text(file.flashes) + "ms, clicks at " + text(file.clicks) + "ms";
    // Five flashes in 2.5 s, the clicks of the time the microphone heard. It is heard
    // from its start, which under AddressSanitizer on a loaded machine can come half a
    // second after the first frame: its first click is then unheard.
#ifdef __SANITIZE_ADDRESS__
    constexpr bool kMicrophoneMayStartLate = true;
#else
    constexpr bool kMicrophoneMayStartLate = false;
#endif
    EXPECT_GE(file.flashes.size(), 4u) << seen;
    EXPECT_GE(file.clicks.size(), c.lag > 0ms || kMicrophoneMayStartLate ? 3u : 4u) << seen;
    auto near = [&](GstClockTime at, const std::vector<GstClockTime>& times) {
        return std::any_of(times.begin(), times.end(),
                           [&](GstClockTime t) { return (at > t ? at - t : t - at) <= kFrame; });
    };
    for (GstClockTime click : file.clicks) {
        // A click after the last frame's start (the sound runs to that frame's end) may
        // have its flash in the next frame, past the recording's end.
        if (click > file.lastVideo) continue;
        EXPECT_TRUE(near(click, file.flashes))
            << "click at " << click / GST_MSECOND << " ms; " << seen;
    }
    for (GstClockTime flash : file.flashes) {
        if (!file.clicks.empty() && flash + kFrame >= file.clicks.front()) {
            EXPECT_TRUE(near(flash, file.clicks))
                << "flash at " << flash / GST_MSECOND << " ms; " << seen;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundAndVideoAlign,
    ::testing::Values(AlignCase{"yuy2_h264", "yuy2", false, 0ms},
                      AlignCase{"yuy2_h264_lagging", "yuy2", false, 300ms},
                      AlignCase{"mjpeg_h264_lagging", "mjpeg", false, 300ms},
                      AlignCase{"mjpeg_copy", "mjpeg", true, 0ms},
                      AlignCase{"mjpeg_copy_lagging", "mjpeg", true, 300ms},
                      AlignCase{"yuy2_h264_slow_start", "yuy2", false, 0ms, 25},
                      AlignCase{"mjpeg_h264_slow_start", "mjpeg", false, 300ms, 25},
                      AlignCase{"mjpeg_copy_slow_start", "mjpeg", true, 0ms, 25}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// Tries two refusals with the same path, b.mp4: first while a.mp4 is being recorded, then with the
// camera stopped. Neither may leave a file behind.
TEST(RecordingRules, NeedsARunningCameraAndOneRecordingAtATime) {
    QTemporaryDir dir;
    RunningCamera camera(QStringLiteral("name=Rec,size=320x240"));
    RecordingOptions options;
    options.sound = false;
    options.path = dir.filePath(QStringLiteral("a.mp4"));
    camera.manager->StartRecording(options);
    // Makes sure that a.mp4 holds some frames before the graph is stopped, or there would be
    // nothing to decode.
    ASSERT_TRUE(WaitUntil([&] { return camera.manager->Recorder()->FramesTaken() > 5; }, 10000));
    options.path = dir.filePath(QStringLiteral("b.mp4"));
    EXPECT_THROW(camera.manager->StartRecording(options), RaisedError);
    EXPECT_FALSE(QFile::exists(options.path));
    camera.graph->Stop();
    // Stopping the camera finished the recording first.
    EXPECT_FALSE(camera.manager->IsRecording());
    // Also shows that the refused second start left the first recording whole.
    EXPECT_TRUE(DecodeFile(dir.filePath(QStringLiteral("a.mp4"))).decoded);
    // No recording is running now and b.mp4 does not exist, so the stopped camera is the only
    // reason left to refuse.
    EXPECT_THROW(camera.manager->StartRecording(options), RaisedError);
    EXPECT_FALSE(QFile::exists(options.path));
}

TEST(RecordingRules, NeverReplacesAFileAndSaysWhyItCannotMakeOne) {
    QTemporaryDir dir;
    RunningCamera camera(QStringLiteral("name=Rec,size=320x240"));
    RecordingOptions options;
    options.sound = false;
    options.path = dir.filePath(QStringLiteral("taken.mp4"));
    {
        // The inner scope closes the file, so its text is on disk before the recorder meets the
        // name.
        QFile file(options.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    // Caught by hand instead of with EXPECT_THROW, because the error's text is checked as well.
    try {
        camera.manager->StartRecording(options);
        FAIL() << "an existing file was taken";
    } catch (const RaisedError& error) {
        EXPECT_TRUE(error.Description().contains(QStringLiteral("File exists")))
            << error.Description().toStdString();
    }
    // Reading the text back shows that the file was neither replaced nor emptied by the attempt.
    QFile file(options.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));

    options.path = dir.filePath(QStringLiteral("no/such/folder.mp4"));
    try {
        camera.manager->StartRecording(options);
        FAIL() << "a file in a missing folder";
    } catch (const RaisedError& error) {
        EXPECT_TRUE(error.Description().contains(QStringLiteral("No such file or directory")));
        EXPECT_TRUE(error.Description().contains(options.path));
    }
    EXPECT_FALSE(camera.manager->IsRecording());
}

// The file cannot grow (as on a full disk): the recording ends with the system's reason and
// the file's path, what was written plays, and the camera goes on.
TEST(RecordingFaults, WriteFailureEndsTheRecordingOnly) {
    QTemporaryDir dir;
    // Snow is random noise, which compresses badly, so the file soon reaches the size limit set
    // below.
    RunningCamera camera(QStringLiteral("name=Rec,size=320x240,pattern=snow"));
    QSignalSpy failed(camera.manager, &GstFilgraphManager::RecordingFailed);
    RecordingOptions options;
    options.sound = false;
    options.path = dir.filePath(QStringLiteral("full.mp4"));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, whose text is "File too large".
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, to 409600 bytes. The hard limit stays, so the process may
    // raise the soft one again afterwards.
    small.rlim_cur = 400 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    camera.manager->StartRecording(options);
    // Kept in a variable and asserted only after the old limit is back: a failed ASSERT returns at
    // once and would leave the small limit on for later tests.
    const bool told = WaitUntil([&] { return failed.count() > 0; }, 20000);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(told);
    EXPECT_FALSE(camera.manager->IsRecording());
    // The signal's second argument is the message; the manager must keep the same text for later
    // asking.
    const QString message = failed.front().at(1).toString();
    EXPECT_EQ(message, camera.manager->LastRecordingFailure());
    EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
    EXPECT_TRUE(message.contains(options.path)) << message.toStdString();
    // Counted after the failure, so ten more pictures prove that the preview outlived the
    // recording.
    const uint64_t shown = camera.manager->FramesRendered();
    EXPECT_TRUE(WaitUntil([&] { return camera.manager->FramesRendered() > shown + 10; }, 5000));
    int32_t state = 0;
    EXPECT_EQ(camera.graph->GetState(0, state), hr::S_OK);
    EXPECT_EQ(state, State_Running);
    // A clean end of the file is not demanded here, only that more than ten frames can be read
    // from it.
    const DecodedFile file = DecodeFile(options.path);
    EXPECT_GT(file.videoFrames, 10) << file.error.toStdString();
}

// The camera fails while recording: stopping it finishes the file, which plays to the
// last frame received.
TEST(RecordingFaults, CameraFailureLeavesAFileThatPlays) {
    QTemporaryDir dir;
    // The camera has already delivered frames before the recording starts, so the file is compared
    // with the recorder's count below, not with 40.
    RunningCamera camera(QStringLiteral("name=Rec,size=320x240,fail-after=40"));
    QSignalSpy deviceFailed(camera.graph.get(), &FilgraphManager::DeviceFailed);
    RecordingOptions options;
    options.testMicrophone = TestMicrophoneSpec{};
    options.path = dir.filePath(QStringLiteral("cut.mp4"));
    camera.manager->StartRecording(options);
    ASSERT_TRUE(WaitUntil([&] { return deviceFailed.count() > 0; }, 15000));
    // Read while the recording still exists, since Stop() ends it.
    const uint64_t taken = camera.manager->Recorder()->FramesTaken();
    camera.graph->Stop();
    EXPECT_FALSE(camera.manager->IsRecording());
    const DecodedFile file = DecodeFile(options.path);
    EXPECT_TRUE(file.decoded) << file.error.toStdString();
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(static_cast<uint64_t>(file.videoFrames), taken);
}

TEST(RecordingNames, NumberedNamesSkipTakenOnes) {
    QTemporaryDir dir;
    QString path;
    QString reason;
    for (const char* expected : {"Clip.mp4", "Clip (2).mp4", "Clip (3).mp4"}) {
        // The call creates the file and returns its open descriptor. Closing that leaves the file
        // in place, so the same request gets the next name in the following round; numbering
        // begins at 2.
        const int fd = SafeSave::CreateNumbered(dir.path(), QStringLiteral("Clip"),
                                                QStringLiteral(".mp4"), path, &reason);
        ASSERT_GE(fd, 0) << reason.toStdString();
        ::close(fd);
        EXPECT_EQ(path, dir.filePath(QLatin1String(expected)));
    }
    // A missing folder gives a negative result with the system's reason, not another try under a
    // new number.
    EXPECT_LT(SafeSave::CreateNumbered(dir.filePath(QStringLiteral("gone")), QStringLiteral("Clip"),
                                       QStringLiteral(".mp4"), path, &reason),
              0);
    EXPECT_EQ(reason, QStringLiteral("No such file or directory"));
}

}  // namespace
