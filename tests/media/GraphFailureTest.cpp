// A failure reported from another thread (a bus message on its way from the streaming
// thread) is seen by a caller that waits for it, within the wait's bound; a run that does
// not fail lets the caller go at the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "preview/gst/GraphFailure.h"

using namespace std::chrono_literals;

TEST(GraphFailure, AWaitingCallerHearsAFailureFromAnotherThread) {
    GraphFailure failure;
    std::thread reporter([&] {
        std::this_thread::sleep_for(50ms);
        failure.Fail(QStringLiteral("The camera is in use by another program."));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(failure.WaitFailed(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    reporter.join();
    EXPECT_EQ(failure.Reason(), QStringLiteral("The camera is in use by another program."));
}

TEST(GraphFailure, AWaitEndsAtItsBoundWhenNothingFails) {
    GraphFailure failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(failure.WaitFailed(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    // A failure of a run that was reset is not waited for as the new run's.
    failure.Fail(QStringLiteral("old"));
    EXPECT_TRUE(failure.WaitFailed(0ms));
    failure.Reset();
    EXPECT_FALSE(failure.WaitFailed(10ms));
}
