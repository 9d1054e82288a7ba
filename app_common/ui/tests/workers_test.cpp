// The continuous worker stops only after its current step, and reports itself idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "workers.h"

namespace {

TEST(ContinuousWorker, PauseWaitsUntilTheLoopIsIdleAndNoStepRunsAfterwards)
{
    CContinuousWorker worker;
    std::atomic<int> steps{0};
    std::atomic<bool> inStep{false};
    // Each step sleeps 2 ms between setting and clearing inStep, so a Pause is likely to arrive in
    // the middle of a step.
    worker.Start([&] {
        inStep = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++steps;
        inStep = false;
    });
    EXPECT_TRUE(worker.IsIdle());
    worker.Run();
    while (steps < 3)
        std::this_thread::yield();
    worker.Pause();
    // Pause returns only after the running step has cleared inStep, and no step may start in the
    // 20 ms after it.
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_FALSE(inStep.load());
    int after = steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(steps.load(), after);
    worker.Run();
    while (steps < after + 2)
        std::this_thread::yield();
    worker.Stop();
    EXPECT_TRUE(worker.IsIdle());
}

}  // namespace
