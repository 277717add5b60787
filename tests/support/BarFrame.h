#pragma once

// One frame of the test cameras' colour bars, as GStreamer's test source makes it, for the
// tests and benchmarks that convert frames without a camera.

#include <gst/app/gstappsink.h>

#include <string>

#include "preview/gst/GstHandles.h"
#include "preview/gst/GstMediaServices.h"

namespace testsupport {

// A frame of `format` (a GStreamer format name) at `width` x `height`; `more` is added to
// the caps ("colorimetry=1:4:0:0"). Null when the source cannot make it.
inline GstSamplePtr BarFrame(const char* format, int width, int height,
                             const std::string& more = "") {
    GstMediaServices::InitGStreamer();
    const std::string description =
        std::string("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=") + format +
        ",width=" + std::to_string(width) + ",height=" + std::to_string(height) +
        ",framerate=30/1" + (more.empty() ? "" : "," + more) + " ! appsink name=sink";
    GstElementPtr pipeline(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) return nullptr;
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return sample;
}

}  // namespace testsupport
