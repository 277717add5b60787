#pragma once
// What the picture benchmarks share: the built-in test camera's colour bars as one frame,
// and the thread CPU time a converter takes per picture.

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "preview/gst/FrameConverter.h"
#include "preview/gst/GstHandles.h"

namespace bench {

inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One frame of the bars in `format`; `more` is added to the caps ("colorimetry=1:4:0:0").
inline GstSamplePtr Frame(const char* format, int width, int height, const std::string& more = "") {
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

// Seconds per picture over `count` pictures of `width` x `height` made from `frame`.
inline double PerPicture(FrameConverter& converter, GstSample* frame, int width, int height,
                         std::vector<uint8_t>& memory, bool mirrored, int count) {
    const double start = ThreadSeconds();
    for (int i = 0; i < count; ++i)
        converter.Convert(frame, width, height, memory.data(), width * 4, mirrored);
    return (ThreadSeconds() - start) / count;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
