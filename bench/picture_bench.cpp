// What making the live picture costs with libyuv: thread CPU time per picture made by
// libyuv's route of the converter, against the same picture made by GStreamer's converter
// (the cheaper of its two routes), in turns in the same process. The converter of the
// preview and the large view times the three and keeps the cheapest. The frames are the built-in
// test camera's colour bars: YUY2 as the camera sends it (BT.601 at 640x480, BT.709 at 1280x720, in
// limited range) and I420 in full range, as an MJPEG camera's frames come out of the JPEG decoder.
//
// Usage: picture_bench [pictures [rounds]]   (default 200 pictures, 5 rounds)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PictureFrames.h"
#include "preview/gst/GstMediaServices.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    GstMediaServices::InitGStreamer();
    struct Case {
        const char* format;
        const char* caps;
        int width, height;  // the frame
        int toWidth, toHeight;
        const char* what;
    };
    const Case cases[] = {
        {"YUY2", "", 640, 480, 320, 240, "preview"},
        {"YUY2", "", 640, 480, 640, 480, "preview at ratio 2"},
        {"YUY2", "", 1280, 720, 320, 179, "preview"},
        {"YUY2", "", 1280, 720, 644, 358, "preview at ratio 2"},
        {"YUY2", "", 1280, 720, 1280, 720, "large view"},
        {"YUY2", "", 640, 480, 1440, 1080, "large view, full"},
        {"I420", "colorimetry=1:4:0:0", 1280, 720, 320, 179, "preview"},
        {"I420", "colorimetry=1:4:0:0", 1280, 720, 1280, 720, "large view"},
        {"I420", "colorimetry=1:4:0:0", 1920, 1080, 1280, 720, "large view"},
    };
    std::printf("Picture making, libyuv against GStreamer's converter (%d pictures, %d rounds)\n",
                count, rounds);
    std::printf("%-22s %-10s %-20s %10s %10s %8s\n", "frame", "picture", "as", "libyuv ms",
                "gst ms", "ratio");
    for (const Case& c : cases) {
        GstSamplePtr frame = bench::BarFrame(c.format, c.width, c.height, c.caps);
        if (!frame) {
            std::printf("%s: no frame\n", c.format);
            return 1;
        }
        FrameConverter fast(true, FrameConverter::Route::Libyuv);
        FrameConverter onePass(true, FrameConverter::Route::OnePass);
        FrameConverter scaleFirst(true, FrameConverter::Route::ScaleFirst);
        std::vector<uint8_t> memory(static_cast<size_t>(c.toWidth) * c.toHeight * 4);
        for (FrameConverter* converter : {&fast, &onePass, &scaleFirst})
            bench::PerPicture(*converter, frame.get(), c.toWidth, c.toHeight, memory, false, 20);
        if (fast.Current() != FrameConverter::Route::Libyuv) {
            std::printf("%s %dx%d: not converted by libyuv\n", c.format, c.width, c.height);
            return 1;
        }
        std::vector<double> ours, theirs, ratios;
        for (int round = 0; round < rounds; ++round) {
            // In turns first and last.
            double a = 0, one = 0, scaled = 0;
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (turn + round) % 3;
                FrameConverter& converter = which == 0 ? fast : which == 1 ? onePass : scaleFirst;
                const double seconds = bench::PerPicture(converter, frame.get(), c.toWidth,
                                                         c.toHeight, memory, false, count);
                (which == 0 ? a : which == 1 ? one : scaled) = seconds;
            }
            const double gst = std::min(one, scaled);
            ours.push_back(a);
            theirs.push_back(gst);
            ratios.push_back(a / gst);
        }
        const std::string frameText = bench::FrameText(c.format, c.width, c.height);
        const std::string pictureText = bench::SizeText(c.toWidth, c.toHeight);
        std::printf("%-22s %-10s %-20s %10.3f %10.3f %8.3f\n", frameText.c_str(),
                    pictureText.c_str(), c.what, bench::Median(ours) * 1e3,
                    bench::Median(theirs) * 1e3, bench::Median(ratios));
    }
    std::printf("ratio: median of the per-round ratios; gst: the cheaper of its two routes\n");
    return 0;
}
