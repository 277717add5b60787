#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "TestMicrophoneSpec.h"

// What a recording is asked to do.
struct RecordingOptions {
    // The file: made new under this name (an existing one is never replaced).
    QString path;
    // Or, when `folder` is given (and `path` empty): made in `folder` under the first free
    // name of `stem` with the container's suffix (".mp4", ".mkv" in copy mode):
    // "<stem>.mp4", "<stem> (2).mp4", ...
    QString folder;
    QString stem;
    // Sound from the default microphone, or from the test microphone when given.
    bool sound = true;
    std::optional<TestMicrophoneSpec> testMicrophone;
    // An MJPEG camera's JPEG frames are kept as they come (Matroska) instead of being
    // encoded anew (H.264 in MP4); a camera of another format is encoded all the same.
    bool copy = false;
    // The recording takes no frame from this far after its first one (none: no bound).
    std::optional<std::chrono::nanoseconds> duration;
};

// A running recording, as it is now.
struct RecordingStatus {
    QString path;                         // the file written
    bool copy = false;                    // the camera's own JPEG frames, in Matroska
    bool sound = false;                   // with a sound track
    QString soundNote;                    // why there is no sound, when sound was asked for
    std::chrono::nanoseconds elapsed{0};  // from the file's first frame to the latest
};

// What a recording came to.
struct RecordingResult {
    QString path;
    bool copy = false;                     // the camera's own JPEG frames, in Matroska
    bool sound = false;                    // the file has a sound track
    uint64_t frames = 0;                   // video frames in the file
    uint64_t dropped = 0;                  // frames let go because the encoder fell behind
    std::chrono::nanoseconds duration{0};  // from the file's first frame to its last
    bool finished = false;  // ended in order; otherwise cut short, what was written plays
};
