// The delay: on the virtual clock for its logic (fallback, zero and negative requests, the long-wait
// warning), and on the real clock for the wait itself.
#include "core/delay.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vexlo::test {
namespace {

TEST(DelayTest, WaitsAtLeastTheRequestOnTheCounter) {
    ScopedVirtualClock clock(1e-6);
    for (double request : {0.001, 0.01, 0.1, 0.7}) {
        const double t0 = clock->Now();
        vx_Delay(request);
        EXPECT_GE(clock->Now() - t0, request);
        EXPECT_LT(clock->Now() - t0, request + 1e-5);
    }
    EXPECT_TRUE(clock->warnings.empty());
    EXPECT_TRUE(clock->sleeps.empty());  // a busy wait: it never sleeps
}

TEST(DelayTest, ZeroAndNegativeRequestsReturnAfterTheFirstReading) {
    ScopedVirtualClock clock;
    for (double request : {0.0, -0.001, -5.0}) {
        clock->counterReads = 0;
        vx_Delay(request);
        EXPECT_EQ(clock->counterReads, 2) << request;  // the start reading and one more
    }
    EXPECT_TRUE(clock->warnings.empty());
}

TEST(DelayTest, WithoutACounterItSleepsWholeMilliseconds) {
    ScopedVirtualClock clock;
    clock->failFrequency = true;
    const struct {
        double request;
        std::uint32_t ms;
    } cases[] = {{0.7, 700}, {0.0004, 1}, {0.001, 1}, {0.0, 1}, {-1.0, 1}, {0.0105, 10}};
    for (const auto& c : cases) {
        clock->sleeps.clear();
        vx_Delay(c.request);
        ASSERT_EQ(clock->sleeps.size(), 1u);
        EXPECT_EQ(clock->sleeps[0], c.ms) << c.request;
    }
}

TEST(DelayTest, AStartReadingBelowTheFloorFallsBackToSleeping) {
    ScopedVirtualClock clock;
    clock->Advance(-1001.0);  // a counter that reads -1 s
    vx_Delay(0.01);
    ASSERT_EQ(clock->sleeps.size(), 1u);
    EXPECT_EQ(clock->sleeps[0], 10u);
}

TEST(DelayTest, ACounterFailingMidWaitStillEnds) {
    ScopedVirtualClock clock(1e-4);
    clock->failCounterAfter = 3;  // the start reading and two more succeed
    const double t0 = clock->Now();
    vx_Delay(0.1);
    EXPECT_GE(clock->Now() - t0, 0.1);
    ASSERT_EQ(clock->sleeps.size(), 1u);
    EXPECT_TRUE(clock->warnings.empty());
}

TEST(DelayTest, LongWaitOnAConsoleWarnsOncePerWait) {
    ScopedVirtualClock clock(1.0);  // coarse steps keep a 700 s wait short
    const double t0 = clock->Now();
    vx_Delay(700.0);
    EXPECT_GE(clock->Now() - t0, 700.0);
    ASSERT_EQ(clock->warnings.size(), 1u);
    EXPECT_EQ(clock->warnings[0].text, "vx_Delay max. time (10min) exceeded !");
    EXPECT_EQ(clock->warnings[0].caption, "ERROR");
}

TEST(DelayTest, LongWaitWithABlockingBoxWarnsAfterEachDismissalUntil600sRemain) {
    ScopedVirtualClock clock(1e-3);
    clock->warningBlocks = true;
    clock->onWarning = [&] { clock->Advance(60.0); };  // the user takes a minute to dismiss the box
    const double t0 = clock->Now();
    vx_Delay(700.0);
    EXPECT_GE(clock->Now() - t0, 700.0);
    EXPECT_EQ(clock->warnings.size(), 2u);  // at 700 s and at 640 s left; at 580 s the box stays away
}

TEST(DelayTest, RequestBelowMinus600WarnsOnceAndReturns) {
    ScopedVirtualClock clock;
    clock->warningBlocks = true;
    vx_Delay(-700.0);
    EXPECT_EQ(clock->warnings.size(), 1u);
}

TEST(DelayRealClockTest, OneMillisecondIsAtLeastOneMillisecond) {
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        vx_Delay(0.001);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1));
    }
}

}  // namespace
}  // namespace vexlo::test
