#pragma once

#include <chrono>
#include <cstdint>

// What a command without a window needs of a graph's renderer to take one picture: how
// many frames it has received, a wait for them, where the camera stops, and the image
// conversion made ready while the camera starts. A face of the filter graph manager,
// reached with std::dynamic_pointer_cast like the others.
class IRenderedFrames {
  public:
    virtual ~IRenderedFrames() = default;

    // Frames the renderer has received since the graph was made.
    virtual uint64_t FramesRendered() const = 0;
    // Waits up to `timeout` until the renderer has received `count` frames in all;
    // gives the number received by then.
    virtual uint64_t WaitForFramesRendered(uint64_t count,
                                           std::chrono::milliseconds timeout) const = 0;
    // The renderer keeps no frame after its `count`th in all: that one stays on show,
    // and the camera is told to stop delivering. Call once the renderer is in the graph.
    virtual void StopAfterFrames(uint64_t count) = 0;
    // Readies the conversion GetCurrentImage makes for the connected video's format, so
    // that the first image costs less.
    virtual void PrepareCurrentImage() = 0;
};
