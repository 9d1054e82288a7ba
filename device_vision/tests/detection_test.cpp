// Detections through the exports against the simulated camera: random scenes and flag subsets, replies of
// many blocks, refusals and bad totals.
#include "detection_check.h"
#include "exchange_fixture.h"
#include "failing_allocation.h"

#include <random>

using namespace tavikw_test;
using camera_sim::vision::FaultKind;
using camera_sim::vision::RandomScene;

namespace {

// Every one of the TavikW_FlagCount flags set.
constexpr int32_t allFlags[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

using Detection = Exchange;

TEST_F(Detection, RandomScenesTimesRandomFlagSubsets)
{
    std::mt19937 rng(99);
    std::vector<camera_sim::vision::Scene> scenes;
    // All 40 scenes are queued before any detection. The detections below must take them in that
    // order, so each result is checked against the scene at the same position.
    for (int i = 0; i < 40; ++i) {
        scenes.push_back(RandomScene(rng(), rng() % 60, rng() % 60, rng() % 60, rng() % 20));
        cam.addScene(scenes.back());
    }
    for (const auto& scene : scenes) {
        int32_t flags[TavikW_FlagCount];
        // Each flag comes from one random bit.
        for (int32_t& f : flags)
            f = static_cast<int32_t>(rng() & 1);
        TavikW_DetectionResult r;
        FillUntouched(r);
        ASSERT_EQ(TavikW_ExecuteDetection(handle, flags, &r, &status), 1);
        ASSERT_EQ(status, 0);
        ExpectDetection(r, scene, flags);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Detection, OneBlockAndManyBlocks)
{
    const auto small = RandomScene(3, 1, 0, 1, 0);
    const auto full = RandomScene(4, 35, 35, 35, 10);
    const auto crowd = RandomScene(5, 255, 255, 255, 255);  // 16075 bytes in 16 blocks
    for (const auto* scene : {&small, &full, &crowd})
        cam.addScene(*scene);
    for (const auto* scene : {&small, &full, &crowd}) {
        // Drops packets from earlier steps so the count below covers only this detection.
        takeSent();
        TavikW_DetectionResult r;
        FillUntouched(r);
        ASSERT_EQ(TavikW_ExecuteDetection(handle, allFlags, &r, &status), 1);
        ExpectDetection(r, *scene, allFlags);
        const size_t data = camera_sim::vision::EncodeDetection(*scene, 0x07FF).size();
        // One request plus one fetch per 1024-byte block, rounded up; the crowd's 16075 bytes give
        // 16 fetches, 17 packets.
        EXPECT_EQ(takeSent().size(), 1 + (data + 1023) / 1024);
    }
}

TEST_F(Detection, ThrowingInsideAnswersFailure)
{
    cam.addScene(RandomScene(4, 35, 35, 35, 10));
    TavikW_DetectionResult r;
    // While failing is in scope, the export must answer TavikW_Result_Failure rather than let a
    // throw escape.
    suite::FailingAllocations failing;
    EXPECT_EQ(TavikW_ExecuteDetection(handle, allFlags, &r, &status), TavikW_Result_Failure);
}

TEST_F(Detection, RequestBytes)
{
    // The mask bytes 0x15 0x06 read as 0x0615 little-endian, the OR of the five bits named beside
    // them.
    const int32_t flags[TavikW_FlagCount] = {1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1};
    TavikW_DetectionResult r;
    ASSERT_EQ(TavikW_ExecuteDetection(handle, flags, &r, &status), 1);
    const std::vector<Bytes> sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);  // the reply header, then the block of the counts
    const Bytes request = {
        0x7E, 0x00,              // pass-through command
        0x07, 0x00, 0x00, 0x00,  // payload length 7
        0xFE, 0x04,              // mark, inner code 0x04
        0x03, 0x00,              // inner length 3
        0x15, 0x06,              // body 0x0001 | face 0x0004 | age 0x0010 | recognition 0x0200 | pet 0x0400
        0x00,                    // zero byte
    };
    EXPECT_EQ(sent[0], request);
    const Bytes fetch = {
        0x7E, 0xFF,              // block fetch
        0x05, 0x00, 0x00, 0x00,  // payload length 5
        0x00,                    // of command 0x00
        0x00, 0x00, 0x00, 0x00,  // block 0
    };
    EXPECT_EQ(sent[1], fetch);
}

TEST_F(Detection, BadArgumentsSendNothing)
{
    TavikW_DetectionResult r;
    // A flag value other than 0 or 1 is refused like each null argument, with result 2 and no
    // packet sent.
    int32_t two[TavikW_FlagCount] = {1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(TavikW_ExecuteDetection(handle, two, &r, &status), 2);
    EXPECT_EQ(TavikW_ExecuteDetection(handle, allFlags, nullptr, &status), 2);
    EXPECT_EQ(TavikW_ExecuteDetection(handle, nullptr, &r, &status), 2);
    EXPECT_EQ(TavikW_ExecuteDetection(handle, allFlags, &r, nullptr), 2);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Detection, BadRepliesLeaveTheCountsCleared)
{
    cam.addScene(RandomScene(6, 35, 35, 35, 10));  // about 2 KiB: two blocks
    struct Case {
        const char* what;
        camera_sim::vision::Fault fault;
        TavikW_Result result;
        uint8_t status;
    };
    // The third field of each fault picks the header reply or block 1. A refusal returns 1 with
    // the camera's status byte. Every malformed reply returns 40 with status 0.
    const int header = camera_sim::vision::headerReply;
    const Case cases[] = {
        {"truncated", {FaultKind::Truncate, 0x00, header, 3}, 40, 0},
        {"truncated to the counts", {FaultKind::Truncate, 0x00, header, 1980}, 40, 0},
        {"total too small for the counts", {FaultKind::Total, 0x00, header, -1990}, 40, 0},
        {"total past the largest record", {FaultKind::Total, 0x00, header, 20000}, 40, 0},
        {"block count not matching", {FaultKind::Blocks, 0x00, header, 1}, 40, 0},
        {"no blocks announced", {FaultKind::Blocks, 0x00, header, -2}, 40, 0},
        {"refused at the header", {FaultKind::Status, 0x00, header, 4}, 1, 4},
        {"refused at block 1", {FaultKind::Status, 0x00, 1, 9}, 1, 9},
        {"short block 1", {FaultKind::BlockLength, 0x00, 1, -1}, 40, 0},
    };
    for (const Case& c : cases) {
        cam.addFault(c.fault);
        TavikW_DetectionResult r;
        FillUntouched(r);
        EXPECT_EQ(TavikW_ExecuteDetection(handle, allFlags, &r, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        // On every failure the counts stay zero and no box is written.
        EXPECT_EQ(r.bodyCount + r.handCount + r.faceCount + r.petCount, 0) << c.what;
        EXPECT_EQ(r.bodies[0].x, untouchedValue) << c.what;
    }
}
