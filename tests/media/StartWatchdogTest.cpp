#include <gtest/gtest.h>

#include <vector>

#include "preview/gst/StartWatchdog.h"

namespace {

using namespace std::chrono_literals;
using Verdict = StartWatchdog::Verdict;

// The renderer's count at a moment after the start, and what the watchdog says then.
struct Step {
    std::chrono::milliseconds at;
    uint64_t frames;
    Verdict verdict;
};

// Start bound 1000 ms, stall bound 400 ms; the graph starts at 0 with 5 frames counted
// (a count that survives from an earlier run does not count as a picture of this one).
TEST(StartWatchdog, DecidesAFailedStartAndAStallFromThePictureCount) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"no picture within the start bound",
         {{999ms, 5, Verdict::Fine}, {1000ms, 5, Verdict::NoPicture}}},
        // The stall bound is shorter, but before the first picture the start bound holds.
        {"a slow first picture", {{900ms, 5, Verdict::Fine}, {950ms, 6, Verdict::Fine}}},
        {"pictures that keep coming",
         {{100ms, 6, Verdict::Fine},
          {450ms, 7, Verdict::Fine},
          {800ms, 9, Verdict::Fine},
          {1199ms, 9, Verdict::Fine}}},
        {"pictures that stop", {{100ms, 6, Verdict::Fine}, {500ms, 6, Verdict::Stalled}}},
        // Once a verdict is given the watch is over.
        {"one verdict only", {{1000ms, 5, Verdict::NoPicture}, {5000ms, 5, Verdict::Fine}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWatchdog watchdog(1000ms, 400ms);
        const auto start = StartWatchdog::Clock::time_point{} + 1h;
        watchdog.Start(start, 5);
        for (const Step& step : c.steps) {
            EXPECT_EQ(watchdog.Check(start + step.at, step.frames), step.verdict)
                << step.at.count() << " ms";
        }
    }
}

TEST(StartWatchdog, JudgesNothingWhileStoppedAndStartsAfresh) {
    StartWatchdog watchdog(1000ms, 400ms);
    const auto t0 = StartWatchdog::Clock::time_point{} + 1h;
    EXPECT_EQ(watchdog.Check(t0 + 1h, 0), Verdict::Fine);  // never started
    watchdog.Start(t0, 0);
    EXPECT_EQ(watchdog.Check(t0 + 100ms, 3), Verdict::Fine);
    watchdog.Stop();
    EXPECT_FALSE(watchdog.Watching());
    EXPECT_EQ(watchdog.Check(t0 + 1h, 3), Verdict::Fine);
    // A new run waits for its own first picture, with the start bound set for it.
    watchdog.SetStartBound(200ms);
    watchdog.Start(t0 + 2h, 3);
    EXPECT_EQ(watchdog.Check(t0 + 2h + 199ms, 3), Verdict::Fine);
    EXPECT_EQ(watchdog.Check(t0 + 2h + 200ms, 3), Verdict::NoPicture);
}

}  // namespace
