#pragma once

#include <optional>

#include "RecordingOptions.h"

// Recording the running camera into a file while the preview goes on. A face of the
// filter graph manager, reached with std::dynamic_pointer_cast like the others. A
// recording that fails on its own (a full disk) is ended by the graph and told with the
// graph's signal RecordingFailed.
class IRecording {
  public:
    virtual ~IRecording() = default;

    // Starts recording the running camera into a new file (see RecordingOptions).
    // Raises RaisedError when no camera runs, a recording runs already, or the file or
    // the recording cannot be made.
    virtual void StartRecording(const RecordingOptions& options) = 0;
    // Ends the recording, finishing its file; nothing when none runs.
    virtual std::optional<RecordingResult> StopRecording() = 0;
    // The running recording; nothing when none runs.
    virtual std::optional<RecordingStatus> RecordingNow() const = 0;
};
