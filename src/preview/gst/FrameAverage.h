#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "GstHandles.h"

// The mean of successive raw frames of one stream, byte by byte: each frame is added into
// running sums straight from its own memory (no copy of it is kept), and the mean is made
// once, as a frame of the same format and layout, so that it is converted like any other.
// Averaging the stored bytes is averaging the picture for every format of 8 bits a
// component (YUY2, I420, NV12, BGRx ...): their conversion to RGB is linear but for
// rounding. The sums' memory stays for the next mean.
class FrameAverage {
  public:
    // The most frames one mean takes: their sums must fit 16 bits.
    static constexpr int kMaxFrames = 256;

    // Starts a new mean.
    void Reset() { count_ = 0; }
    // Adds the frame of `sample`. False, and nothing added, when it is not raw video of 8
    // bits a component, differs in format, size or byte count from the frames before, or
    // kMaxFrames were added already.
    bool Add(GstSample* sample);
    int Count() const { return count_; }
    // The mean of the frames added, with the caps and buffer layout of the first; null
    // when none was added.
    GstSamplePtr Mean() const;

    // Whether frames of `caps` can be averaged.
    static bool Averageable(const GstCaps* caps);

  private:
    std::vector<uint16_t> sums_;
    std::size_t bytes_ = 0;
    int count_ = 0;
    GstCapsPtr caps_;
    GstVideoInfo info_{};
    // An empty buffer carrying the first frame's metadata (its plane layout among them).
    GstBufferPtr metadata_;
};
