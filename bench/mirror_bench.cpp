// What "Mirror preview" costs where the picture is made: thread CPU time per picture
// converted and scaled mirrored, against the same picture made plain, in turns in the same
// process. The frames are the built-in test camera's colour bars in the formats a camera
// sends; the sizes are the main window's preview and a large view.
//
// Usage: mirror_bench [pictures [rounds]]   (default 200 pictures, 5 rounds)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PictureFrames.h"
#include "preview/gst/GstMediaServices.h"

using bench::PerPicture;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    GstMediaServices::InitGStreamer();
    struct Case {
        const char* format;
        int width, height;  // the frame
        int toWidth, toHeight;
    };
    const Case cases[] = {{"YUY2", 640, 480, 320, 240},
                          {"YUY2", 1280, 720, 320, 180},
                          {"I420", 1280, 720, 320, 180},
                          {"YUY2", 1280, 720, 1280, 720},
                          {"I420", 1920, 1080, 1280, 720}};
    std::printf("Picture making, mirrored against plain (%d pictures, %d rounds)\n", count, rounds);
    std::printf("%-22s %-10s %10s %12s %8s\n", "frame", "picture", "plain ms", "mirrored ms",
                "ratio");
    for (const Case& c : cases) {
        GstSamplePtr frame = bench::BarFrame(c.format, c.width, c.height);
        if (!frame) {
            std::printf("%s: no frame\n", c.format);
            return 1;
        }
        FrameConverter converter(true);
        std::vector<uint8_t> memory(static_cast<size_t>(c.toWidth) * c.toHeight * 4);
        // The converter settles on its route on the first pictures.
        PerPicture(converter, frame.get(), c.toWidth, c.toHeight, memory, false, 20);
        std::vector<double> plain, mirrored, ratios;
        for (int round = 0; round < rounds; ++round) {
            // In turns first and second.
            const bool mirroredFirst = round % 2 == 1;
            double p = 0, m = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool mirror = (turn == 0) == mirroredFirst;
                const double seconds = PerPicture(converter, frame.get(), c.toWidth, c.toHeight,
                                                  memory, mirror, count);
                (mirror ? m : p) = seconds;
            }
            plain.push_back(p);
            mirrored.push_back(m);
            ratios.push_back(m / p);
        }
        const std::string frameText = bench::FrameText(c.format, c.width, c.height);
        const std::string pictureText = bench::SizeText(c.toWidth, c.toHeight);
        std::printf("%-22s %-10s %10.3f %12.3f %8.3f\n", frameText.c_str(), pictureText.c_str(),
                    bench::Median(plain) * 1e3, bench::Median(mirrored) * 1e3,
                    bench::Median(ratios));
    }
    std::printf("ratio: median of the per-round ratios\n");
    return 0;
}
