#pragma once
// What the picture benchmarks share: the thread CPU time a converter takes per picture
// of the test cameras' colour bars, and how their tables name frames and sizes.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "preview/gst/FrameConverter.h"
#include "preview/gst/GstHandles.h"
#include "support/BarFrame.h"

namespace bench {

inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

using testsupport::BarFrame;

// "YUY2 640x480" and "320x240", as the tables print them.
inline std::string FrameText(const char* format, int width, int height) {
    return std::string(format) + " " + std::to_string(width) + "x" + std::to_string(height);
}
inline std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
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
