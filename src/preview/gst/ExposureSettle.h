#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Whether a camera's picture has settled after its start: a webcam adjusts its exposure
// and white balance only once it streams, so its first frames are dark or tinted.
//
// The measure of a frame is its mean luma and its mean colour difference (Cb, Cr), on
// the 0..255 scale of BT.601 video, taken on a grid of about 64 x 36 points (a few
// thousand pixels: noise averages out, and it costs well under a millisecond at any
// size). The picture has settled once the last kWindow frames (a sixth of a second at 30
// fps) lie within kLumaSpread of each other in luma and within kChromaSpread in each
// colour difference. An automatic exposure that closes in step by step (each step a
// share of what is left) is then within about two levels of where it ends (a slow one
// that closes 15 % a frame), well under one for a quick one; the steady noise of a dim
// picture moves the means by a tenth of a level. A picture that keeps
// changing (a flickering light, a moving scene) does not settle: the caller bounds the
// wait with kLimit and takes the latest frame then.
class ExposureSettle {
  public:
    struct Levels {
        double luma = 0;
        double cb = 0;
        double cr = 0;
    };

    static constexpr int kWindow = 5;
    static constexpr double kLumaSpread = 2.0;
    static constexpr double kChromaSpread = 1.5;
    // The longest wait for a settled picture, from the camera's start.
    static constexpr std::chrono::milliseconds kLimit{4000};

    // Forgets the frames seen (a new start of the camera).
    void Reset() { window_.clear(); }
    // Adds the next frame's levels; true when the picture has settled with it.
    bool Add(const Levels& levels);

    // The levels of the frame of `sample`; none when it is not raw video.
    std::optional<Levels> Measure(GstSample* sample);

  private:
    std::deque<Levels> window_;
    std::vector<uint8_t> line_;  // one unpacked row, kept from frame to frame
};
