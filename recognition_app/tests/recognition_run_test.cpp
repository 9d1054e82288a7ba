// The recognition loop on its worker thread over camera_sim, with the UI thread's start and stop played
// by the test.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "measurement_fixture.h"
#include "recognition_run.h"

namespace {

using namespace std::chrono_literals;

class RecognitionRunTest : public MeasurementFrameTest {
protected:
    // Waits for the condition on what the worker reported; the bound is a safety net only.
    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 120s, [&] { return condition(); });
    }

    CRecognitionRun::Events Events()
    {
        return {[this](RecognitionVerdict verdict, const MeasuredFrame&, const std::vector<StabilizedFace>&) {
                    std::lock_guard hold(lock);
                    verdicts.push_back(verdict);
                    changed.notify_all();
                },
                [this] {
                    std::lock_guard hold(lock);
                    ++decisions;
                    changed.notify_all();
                }};
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<RecognitionVerdict> verdicts;
    int decisions = 0;
};

TEST_F(RecognitionRunTest, WithoutASettledFaceTheRunShowsQuestionMarksUntilStopped)
{
    olvo_hook::ScriptFaces(std::vector<std::vector<Olvo_FaceResult>>(400, {Tracked(3, 0, 0)}));
    CRecognitionRun run(device, *block, Events());
    ASSERT_TRUE(run.Start());
    EXPECT_FALSE(run.Start()) << "a start while a run is active is refused";
    ASSERT_TRUE(WaitFor([&] { return verdicts.size() >= 3; }));
    run.Stop();
    EXPECT_TRUE(run.IsIdle());
    std::lock_guard hold(lock);
    EXPECT_EQ(decisions, 0);
    EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), kVerdictUndecided), std::ptrdiff_t(verdicts.size()));
}

// Stops from two threads cross after the decision: the loop ends stopped and idle, and the next start is
// taken. (The decision crossing the user's stop in the dialog is the measurement dialog's test.)
TEST_F(RecognitionRunTest, StopsCrossingAfterTheDecisionLeaveTheLoopStoppedAndIdle)
{
    olvo_hook::ScriptFaces(std::vector<std::vector<Olvo_FaceResult>>(400, {Tracked(1, 1, 0)}));
    CRecognitionRun run(device, *block, Events());
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(WaitFor([&] { return decisions == round; }));
        // The UI thread takes the posted decision while the user's press stops the run beside it.
        std::thread user([&] { run.Stop(); });
        if (run.IsRunning())
            run.Stop();
        user.join();
        EXPECT_FALSE(run.IsRunning());
        EXPECT_TRUE(run.IsIdle());
    }
    std::lock_guard hold(lock);
    EXPECT_EQ(decisions, 20) << "one decision per run";
    EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), kVerdictOk), 20);
}

}  // namespace
