#pragma once

#include <gst/gst.h>

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "GraphFailure.h"
#include "GstHandles.h"
#include "preview/media/RecordingOptions.h"

// The recording branch of a running camera graph: a bin joined to a tee of the graph
// while it runs, and taken out again at the end, without stopping the camera. Frames
// enter through a leaky queue, so the preview never waits for the encoder: when the
// encoder falls behind, frames are dropped here only, and counted. Raw frames are
// encoded as H.264 (x264) into MP4 written in fragments of about a second, so a file cut
// at any moment plays to its last whole fragment; an MJPEG camera's JPEG frames can be
// kept as they come, in Matroska. Sound comes from the default microphone of the
// desktop's sound server (or the test microphone), encoded as Opus. Both tracks start at
// the file's first frame, the first one that leaves the queue for the encoder (those the
// queue let go of before it are not in the file): their timestamps are moved back by its
// time.
class GstRecorder {
  public:
    // The name of the branch's bin in the graph's pipeline; errors posted from inside it
    // belong to the recording, not to the camera.
    static constexpr const char* kBinName = "quensel-recording";

    // Makes the file and the branch and joins it to `tee`, whose frames are `caps`.
    // `failure` is where errors of the branch are told (by the graph's bus handler).
    // Raises RaisedError when the file cannot be made or an element is missing.
    GstRecorder(GstElement* pipeline, GstElement* tee, const GstCaps* caps,
                const RecordingOptions& options, std::shared_ptr<GraphFailure> failure);
    ~GstRecorder();
    GstRecorder(const GstRecorder&) = delete;
    GstRecorder& operator=(const GstRecorder&) = delete;

    // Ends the recording in order: the branch leaves the tee, the end of the stream goes
    // through it (only it), and the file is finalised; waits up to `bound` for that.
    RecordingResult Finish(std::chrono::milliseconds bound);
    // Ends it at once (after a failure of the branch): what was written stays.
    RecordingResult Abort();

    const QString& Path() const { return path_; }
    bool Copy() const { return copy_; }
    bool Sound() const { return sound_; }
    // Why the recording has no sound ("" when it has, or none was asked for).
    const QString& SoundNote() const { return soundNote_; }
    // Whether the duration asked for is reached.
    bool DurationReached() const;
    // Time from the file's first frame to the end of the latest one passed to the encoder.
    std::chrono::nanoseconds Elapsed() const;
    uint64_t FramesTaken() const;
    // The capture time of the file's first frame less the moment the recording was asked
    // for, both in the graph's running time: the part of the scene after the start that
    // the file misses (below zero when that frame was taken before, on its way to the
    // tee). None before a first frame has left the queue for the encoder.
    std::optional<std::chrono::nanoseconds> FirstFrameDelay() const;

    // The reason of an error of the branch, from its GStreamer message: for a file that
    // cannot be written, the system's reason.
    static QString ReasonOf(const GError* error, const char* debug);

    // What the branch's pad probes share with the recorder (defined with them).
    struct Shared;

  private:
    GstElement* Make(const char* factory);
    void BuildVideo(const GstCaps* caps, const RecordingOptions& options, GstElement* mux);
    void BuildSound(const RecordingOptions& options, GstElement* mux);
    // The recording ends: the sound waits for no more frames.
    void Close();
    void TearDown();
    RecordingResult Result(bool finished) const;

    GstElement* pipeline_;
    GstElementPtr tee_;
    GstPadPtr teePad_;
    GstElementPtr bin_;
    GstElement* audioSource_ = nullptr;  // owned by the bin
    std::shared_ptr<Shared> shared_;
    QString path_;
    int fd_ = -1;
    bool copy_ = false;
    bool sound_ = false;
    QString soundNote_;
    bool done_ = false;
};
