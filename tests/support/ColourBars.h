#pragma once

// The test cameras show SMPTE colour bars: seven bars across the top two thirds, the
// dark blue "-I" patch at the bottom left. Checking a picture against them tells a
// frame upside down, or with red and blue swapped, from a right one.

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

struct Rgb {
    int r, g, b;
};

// `pixelAt(x, y)` gives the pixel with y counted from the top of a `width` by
// `height` picture. Colours may be off by `tolerance` in each channel.
inline ::testing::AssertionResult ShowsColourBars(const std::function<Rgb(int x, int y)>& pixelAt,
                                                  int width, int height, int tolerance = 24) {
    const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
    auto near = [tolerance](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    auto text = [](const Rgb& c) {
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
               ")";
    };
    for (int i = 0; i < 7; ++i) {
        const Rgb got = pixelAt((2 * i + 1) * width / 14, height / 4);
        if (!near(got.r, bars[i].r) || !near(got.g, bars[i].g) || !near(got.b, bars[i].b)) {
            return ::testing::AssertionFailure()
                   << "bar " << i << " is " << text(got) << ", expected " << text(bars[i]);
        }
    }
    const Rgb corner = pixelAt(width / 20, height - 4);
    if (!(corner.r < 40 && corner.b > corner.g && corner.b > 50)) {
        return ::testing::AssertionFailure()
               << "the bottom-left corner is " << text(corner) << ", not dark blue";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
