// Access monitoring on its worker over camera_sim: the log closed while arrivals pour in.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>

#include "measurement_fixture.h"
#include "monitoring_run.h"
#include "utf16.h"

namespace {

using namespace std::chrono_literals;

using MonitoringRunTest = MeasurementFrameTest;

// Every frame brings two new recognised people and keeps nobody: the close lands in the middle of
// records opening and closing, and the kept log must hold each person seen exactly once.
TEST_F(MonitoringRunTest, ACloseDuringABurstOfArrivalsKeepsEveryPresenceOnce)
{
    std::vector<std::vector<Olvo_FaceResult>> burst;
    for (int32_t id = 1; id < 4000; id += 2)
        burst.push_back({Tracked(id, 1, 0), Tracked(id + 1, 1, -1)});
    olvo_hook::ScriptFaces(burst);
    std::mutex lock;
    std::condition_variable changed;
    std::set<int32_t> seen;
    CMonitoringRun run(device, *block, {{0, L"Ann", 1}}, [&](const MeasuredFrame& frame) {
        std::lock_guard hold(lock);
        for (const StabilizedFace& face : frame.faces)
            seen.insert(face.trackingId);
        changed.notify_all();
    });
    ASSERT_TRUE(run.Start());
    EXPECT_FALSE(run.Start()) << "a repeated show starts nothing";
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, 120s, [&] { return seen.size() >= 20; }));
    }
    ASSERT_EQ(run.Finish(), 0);
    EXPECT_FALSE(run.IsRunning());
    const std::wstring kept = run.Log().KeptLogName();
    ASSERT_FALSE(kept.empty());
    const std::string bytes = folder.Bytes("Log/" + std::string(kept.begin(), kept.end()));
    std::wistringstream lines(win::DecodeUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false));
    std::set<int32_t> logged;
    for (std::wstring line; std::getline(lines, line);) {
        EXPECT_TRUE(logged.insert(std::stoi(line)).second) << "a presence written twice";
    }
    std::lock_guard hold(lock);
    EXPECT_EQ(logged, seen);
    EXPECT_FALSE(folder.Exists("Log/TmpLog.csv"));
}

}  // namespace
