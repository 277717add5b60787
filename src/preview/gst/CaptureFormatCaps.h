#pragma once

#include <gst/gst.h>

#include <vector>

#include "GstHandles.h"
#include "preview/media/CaptureFormat.h"

// A capture format as GStreamer states it: caps made of a format, and the formats a
// device's caps offer.
class CaptureFormatCaps {
  public:
    // Fixed caps for `format` (media type, format, size and rate only).
    static GstCapsPtr Of(const CaptureFormat& format);
    // The formats in `caps`, lists and ranges spelled out into single formats, in
    // the order of `caps`, without repeats. Only raw video and image/jpeg are taken.
    static std::vector<CaptureFormat> List(const GstCaps* caps);
};
