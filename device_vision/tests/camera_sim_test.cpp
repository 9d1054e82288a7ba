// The library over the real libqlx and a real camera_sim process on local TCP. The vision unit's replies
// come from camera_sim::vision::Engine run here in the test and are queued in camera_sim ahead of each
// export, in the order the library asks for them; camera_sim's frame log shows what the library sent.
#include "detection_check.h"
#include "camera_sim_process.h"
#include "qlx_api.h"
#include "vision_unit.h"
#include "vision_transport.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace std::chrono_literals;
using namespace tavikw_test;
using camera_sim::vision::Engine;
using camera_sim::vision::LeIn;
using camera_sim::vision::PutLe32;
using camera_sim::vision::RandomScene;
using Bytes = std::vector<uint8_t>;

namespace {

// Frame kinds in camera_sim's log: the library's vision packets are logged under visionCommand,
// and replies pushed with notify use visionReply.
constexpr uint32_t visionCommand = 0x10055;
constexpr uint32_t visionReply = 0x40017;

// Frames a vision packet as 0x7E, the code, a little-endian 32-bit payload length and the payload;
// Packet(0x41, {}) is 7E 41 00 00 00 00.
Bytes Packet(uint8_t code, const Bytes& payload)
{
    Bytes p = {0x7E, code};
    PutLe32(p, static_cast<uint32_t>(payload.size()));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// The detection request as the camera expects it (its own table of flag bits).
Bytes DetectionPacket(const int32_t* flags)
{
    // Flag index 2 maps to 0x400, out of step with the other indices.
    static const uint16_t bits[TavikW_FlagCount] = {0x001, 0x002, 0x400, 0x004, 0x008, 0x010,
                                                    0x020, 0x040, 0x080, 0x100, 0x200};
    uint16_t mask = 0;
    for (int i = 0; i < TavikW_FlagCount; ++i)
        mask = static_cast<uint16_t>(mask | (flags[i] ? bits[i] : 0));
    // The mask goes inside a pass-through packet as inner command 0xFE 0x04 with 3 bytes: mask
    // low, mask high, then 0. Flags {1,1,1,1,0,...} give 0x407, sent as 07 04 00.
    return Packet(0x00, {0xFE, 0x04, 0x03, 0x00, static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8), 0});
}

class RealCamera : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QLX_LocalInitialize(), 1);
        camera = QLX_LocalConnect(cam.options().address.c_str(), cam.options().password.c_str());
        ASSERT_NE(camera, nullptr);
        handle = TavikW_CreateHandle();
        ASSERT_EQ(TavikW_AttachCamera(handle, camera), 1);
        // A 10 s reply time-out keeps a hung exchange from stalling the suite; TearDown puts it
        // back to 180 s for the following tests.
        tavikw::SetReplyTimeout(10s);
    }

    void TearDown() override
    {
        EXPECT_EQ(TavikW_DeleteHandle(handle), 1);
        QLX_LocalDisconnect(camera);
        QLX_LocalFinalize();
        tavikw::SetReplyTimeout(180s);
    }

    // Queues the engine's replies to a command and to the fetches of every block it announces; returns
    // the packets the library is expected to send for them.
    std::vector<Bytes> queueExchange(const Bytes& packet)
    {
        std::vector<Bytes> packets = {packet};
        const Bytes header = engine.handle(packet).data;
        // The engine's first reply is queued before any block reply, matching the order in which
        // the library fetches them.
        cam.control().queueVisionReply(header);
        // Offset 6 skips the start byte, the code and the length. The first u32 is skipped and the
        // second is the block count, read only when the reply's code is 0x00.
        LeIn in(header, 6);
        in.u32();
        const uint32_t blocks = header[1] == 0 ? in.u32() : 0;
        for (uint32_t i = 0; i < blocks; ++i) {
            // Each fetch is a 0xFF packet carrying the original command code and the little-endian
            // block index.
            Bytes fetch = {packet[1]};
            PutLe32(fetch, i);
            packets.push_back(Packet(0xFF, fetch));
            cam.control().queueVisionReply(engine.handle(packets.back()).data);
        }
        return packets;
    }

    // The vision packets camera_sim received since the last call.
    std::vector<Bytes> received()
    {
        std::vector<Bytes> out;
        for (const auto& f : cam.control().frames(visionCommand))
            out.push_back(f.data);
        // Clearing the log after reading means each call returns only packets sent since the last
        // call.
        cam.control().clearFrames();
        return out;
    }

    // A libqlx round trip on the same connection: what the camera sent before it has been handled.
    void roundTrip()
    {
        int32_t rssi = 0;
        // Replies on one connection are handled in order, so once this call returns, any notify
        // sent before it has reached the library.
        ASSERT_EQ(QLX_GetWiFiRSSI(camera, &rssi), 1);
    }

    camera_sim::Process cam;
    Engine engine;
    QLX_CameraHandle camera = nullptr;
    TavikW_Handle* handle = nullptr;
    uint8_t status = 0xAA;
};

}  // namespace

TEST_F(RealCamera, RandomScenesTimesRandomFlagsFieldByField)
{
    // A fixed seed makes the twelve random scenes and flag sets the same on every run.
    std::mt19937 rng(2026);
    for (int round = 0; round < 12; ++round) {
        // Counts taken modulo 50, 50, 50 and 15 include empty lists and ones large enough to need
        // several blocks.
        const auto scene = RandomScene(rng(), rng() % 50, rng() % 50, rng() % 50, rng() % 15);
        engine.clearScenes();
        engine.addScene(scene);
        int32_t flags[TavikW_FlagCount];
        for (int32_t& f : flags)
            f = static_cast<int32_t>(rng() & 1);
        const auto expected = queueExchange(DetectionPacket(flags));
        TavikW_DetectionResult r;
        // Prefills the result so that ExpectDetection can see which fields the export wrote.
        FillUntouched(r);
        ASSERT_EQ(TavikW_ExecuteDetection(handle, flags, &r, &status), 1) << round;
        ASSERT_EQ(status, 0);
        ExpectDetection(r, scene, flags);
        EXPECT_EQ(received(), expected) << round;
        // Stops at the first fatal failure rather than running the rounds that remain.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(RealCamera, FilesOf1024And1025AndManyBlocks)
{
    for (size_t size : {size_t{1024}, size_t{1025}, size_t{9000}}) {
        Bytes content(size);
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<uint8_t>(i * 31 + size);
        const int32_t id = engine.addFile(0x04, "f.txt", content);
        Bytes payload;
        PutLe32(payload, static_cast<uint32_t>(id));
        const auto expected = queueExchange(Packet(0x1F, payload));
        // 1024 bytes take one fetch, 1025 take two and 9000 take nine, plus the read command
        // itself.
        EXPECT_EQ(expected.size(), 1 + (size + 1023) / 1024);
        TavikW_FileInfo info{};
        info.fileId = id;
        info.size = static_cast<int32_t>(size);
        Bytes back(size);
        ASSERT_EQ(TavikW_ReadFile(handle, &info, back.data(), &status), 1) << size;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(back, content) << size;
        EXPECT_EQ(received(), expected) << size;
    }
}

TEST_F(RealCamera, NoReplyThenAStrayLateReplyNeverReachesTheNextCommand)
{
    // Accepted, but no vision reply follows.
    cam.control().setReplyData(visionCommand, {1}, 1);
    int32_t value = 0;
    tavikw::SetReplyTimeout(300ms);
    EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 6);
    tavikw::SetReplyTimeout(10s);

    // The camera's late answer comes while nothing is in flight and is dropped.
    const Bytes late = {0x7E, 0x00, 8, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0};
    // This reply arrives while no command is waiting. The thresholds exchange that follows must
    // get its own replies, not this one.
    cam.control().notify(visionReply, late);
    roundTrip();

    const TavikW_Thresholds set{100, 200, 300, 400, 500};
    // Thresholds as little-endian 16-bit values: 100, 200, 300 (0x012C), 400 (0x0190) and 500
    // (0x01F4).
    Bytes payload = {100, 0, 200, 0, 0x2C, 0x01, 0x90, 0x01, 0xF4, 0x01};
    queueExchange(Packet(0x40, payload));
    ASSERT_EQ(TavikW_SetThresholds(handle, &set, &status), 1);
    queueExchange(Packet(0x41, {}));
    TavikW_Thresholds back{};
    ASSERT_EQ(TavikW_GetThresholds(handle, &back, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back.body, 100);
    EXPECT_EQ(back.pet, 500);
}

TEST_F(RealCamera, RefusedTransferLeavesNothingArmed)
{
    // The camera link's result 3 is passed through as the export's result.
    cam.control().setResult(visionCommand, 3, 1);  // the camera link answers 3, no vision reply follows
    int32_t value = 0;
    EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 3);
    cam.control().notify(visionReply, {0x7E, 0x00, 8, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0});
    roundTrip();
    EXPECT_EQ(TavikW_DeleteHandle(handle), 1);  // a reply arriving now must find nothing to write into
    // A fresh handle on the same camera must still complete a normal exchange (code 0x55) with
    // status 0.
    handle = TavikW_CreateHandle();
    ASSERT_EQ(TavikW_AttachCamera(handle, camera), 1);
    queueExchange(Packet(0x55, {}));
    EXPECT_EQ(TavikW_SaveAlbum(handle, &status), 1);
    EXPECT_EQ(status, 0);
}

TEST_F(RealCamera, BadRepliesToResults)
{
    // Payload length 8 needs 6 + 8 = 14 bytes, so 13 bytes are one short.
    Bytes header13 = {0x7E, 0x00, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0};
    Bytes wrongStart = {0x7F, 0x00, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    Bytes header = {0x7E, 0x00, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    // The block announces 4 bytes but carries only 3.
    Bytes shortBlock = {0x7E, 0x00, 4, 0, 0, 0, 1, 2, 3};
    // A reply with a non-zero code is no transport error: the export returns 1 and passes the code
    // on as status 5.
    Bytes refusal = {0x7E, 0x05};
    struct Case {
        const char* what;
        std::vector<Bytes> replies;
        TavikW_Result result;
        uint8_t status;
    };
    const Case cases[] = {
        {"header of 13 bytes", {header13}, 40, 0},
        {"wrong first byte", {wrongStart}, 40, 0},
        {"block shorter than its length", {header, shortBlock}, 40, 0},
        {"refused", {refusal}, 1, 5},
    };
    for (const Case& c : cases) {
        for (const Bytes& r : c.replies)
            cam.control().queueVisionReply(r);
        int32_t value = -3;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        // In all four cases the output value is left at -3.
        EXPECT_EQ(value, -3) << c.what;
    }
}

TEST_F(RealCamera, TwoThreadsOnTwoHandlesNeverOverlapOnTheWire)
{
    TavikW_Handle* second = TavikW_CreateHandle();
    ASSERT_EQ(TavikW_AttachCamera(second, camera), 1);
    const auto scene = RandomScene(77, 35, 35, 35, 10);  // two blocks
    engine.addScene(scene);
    const int32_t all[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    constexpr int perThread = 8;
    std::vector<Bytes> one;
    // Every one of the 16 queued exchanges is the same, so one holds the three packets of any
    // single detection.
    for (int i = 0; i < 2 * perThread; ++i)
        one = queueExchange(DetectionPacket(all));
    ASSERT_EQ(one.size(), 3u);
    std::atomic<int> wrong{0};
    auto run = [&](TavikW_Handle* h) {
        for (int i = 0; i < perThread; ++i) {
            TavikW_DetectionResult r;
            uint8_t s = 0;
            if (TavikW_ExecuteDetection(h, all, &r, &s) != 1 || s != 0 || r.faceCount != 35 ||
                r.faces[34].recognitionScore != scene.faces[34].recognitionScore)
                ++wrong;
        }
    };
    std::thread a(run, handle), b(run, second);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    // Header, block 0, block 1 of one detection after another: no exchange of the other thread between.
    const auto got = received();
    ASSERT_EQ(got.size(), 3u * 2 * perThread);
    // got[i] == one[i % 3] holds only if each detection's header request and both block fetches
    // come one after another.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], one[i % 3]) << i;
    EXPECT_EQ(TavikW_DeleteHandle(second), 1);
}

// With the vision unit inside camera_sim (its control lines start with "vision"), camera_sim answers by
// itself, in whatever order commands come, and its fault knobs reach replies late or never.
class VisionUnitInCamera : public RealCamera {
protected:
    void SetUp() override
    {
        RealCamera::SetUp();
        // "vision reset" throws on a camera_sim without a vision unit, and the whole fixture is
        // then skipped.
        try {
            cam.control().command("vision reset");
        } catch (const std::exception&) {
            GTEST_SKIP() << "this camera_sim has no vision unit behind its vision hook";
        }
    }
    void vision(const std::string& line) { cam.control().command("vision " + line); }
};

TEST_F(VisionUnitInCamera, LateReplyAfterTheTimeOutDoesNotCorruptTheNextCommand)
{
    // Sets parameter 77 first, so that a reply mixed up with another command would show as a wrong
    // value.
    ASSERT_EQ(TavikW_SetParameter(handle, 77, &status), 1);
    vision("fault late 0x02 header 1500");
    int32_t value = 0;
    tavikw::SetReplyTimeout(300ms);
    EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 6);
    tavikw::SetReplyTimeout(10s);
    // The second pass runs after the delayed reply has arrived, and the commands in it must still
    // get their own answers.
    for (int i = 0; i < 2; ++i) {  // before the late reply comes, and after it came
        TavikW_Thresholds t{};
        EXPECT_EQ(TavikW_GetThresholds(handle, &t, &status), 1);
        EXPECT_EQ(status, 0);
        value = 0;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 1);
        EXPECT_EQ(value, 77);
        if (i == 0) {
            std::this_thread::sleep_for(1500ms);  // the camera's own delay, not a time-out of ours
            roundTrip();
        }
    }
}

// A refusal aimed at one command refuses that command once and no other.
TEST_F(VisionUnitInCamera, ARefusalOfOneCommandCodeRefusesOnlyThatCommand)
{
    const TavikW_Thresholds thresholds{500, 500, 500, 500, 500};
    const TavikW_SizeRanges sizes{40, 400, 40, 400, 40, 400, 40, 400};
    // The same command code given in hex and in decimal; SetThresholds sends code 0x40.
    for (const char* code : {"0x40", "64"}) {
        SCOPED_TRACE(code);
        vision(std::string("fault status ") + code + " header 7");
        // SetSizeRanges uses a different code and is not refused.
        EXPECT_EQ(TavikW_SetSizeRanges(handle, &sizes, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(TavikW_SetThresholds(handle, &thresholds, &status), 1);
        EXPECT_EQ(status, 7);
        EXPECT_EQ(TavikW_SetThresholds(handle, &thresholds, &status), 1);
        // The fault applies once: the second SetThresholds has status 0.
        EXPECT_EQ(status, 0) << "used up";
    }
}

TEST_F(VisionUnitInCamera, TwoThreadsOnTwoHandlesMixingCommands)
{
    vision("scene 9 35 35 35 10");
    TavikW_Handle* second = TavikW_CreateHandle();
    ASSERT_EQ(TavikW_AttachCamera(second, camera), 1);
    const int32_t all[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The same seed and counts as the scene loaded into camera_sim, so this copy gives the
    // expected pets.
    const auto scene = RandomScene(9, 35, 35, 35, 10);
    std::atomic<int> wrong{0};
    auto detect = [&](TavikW_Handle* h) {
        for (int i = 0; i < 20; ++i) {
            TavikW_DetectionResult r;
            uint8_t s = 0;
            if (TavikW_ExecuteDetection(h, all, &r, &s) != 1 || s != 0 || r.pets[9].extra != scene.pets[9].extra)
                ++wrong;
        }
    };
    auto settings = [&](TavikW_Handle* h) {
        for (int32_t i = 0; i < 20; ++i) {
            uint8_t s = 0;
            int32_t back = -5;
            // Each set must be read straight back by the next get on the same handle, even while
            // the other thread runs detections.
            if (TavikW_SetParameter(h, i, &s) != 1 || TavikW_GetParameter(h, &back, &s) != 1 || back != i)
                ++wrong;
        }
    };
    std::thread a(detect, handle), b(settings, second);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(TavikW_DeleteHandle(second), 1);
}

TEST_F(VisionUnitInCamera, RegistrationStatusesAndTheFileGoneRule)
{
    const int32_t faceFlag[TavikW_FlagCount] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    int32_t face[4];
    TavikW_FileInfo image;
    TavikW_DetectionResult r;
    // The last case, with one face, leaves image filled; earlier cases are checked only by result.
    for (auto [faces, result] : {std::pair{0, 30}, {2, 31}, {1, 1}}) {
        vision("scenes_clear");
        vision("scene 3 0 0 " + std::to_string(faces) + " 0");
        ASSERT_EQ(TavikW_ExecuteDetection(handle, faceFlag, &r, &status), 1);
        EXPECT_EQ(TavikW_RegisterFace(handle, 12, 0, face, &image, &status), result) << faces;
    }
    // User 12 is written with three digits in the file name, as 499 is in face_499_9.jpg.
    EXPECT_EQ(std::string(image.name), "face_012_0.jpg");

    std::vector<int32_t> rule(TavikW_TimeRuleLength, 0);
    rule[0] = 1, rule[11] = 6, rule[16] = 22, rule[18] = 1;  // daily from 6 to 22
    rule[23 + 11] = 999;                                     // a file the camera does not have: 223
    // A real file id in slot 47 is looked up even though slot 34 already refers to a missing file.
    rule[36 + 11] = image.fileId;                            // looked up all the same
    ASSERT_EQ(TavikW_SetTimeRule(handle, 1, 1, rule.data(), &status), 1);
    std::vector<int32_t> back(TavikW_TimeRuleLength, 0x55);
    int32_t enable = 0;
    EXPECT_EQ(TavikW_GetTimeRule(handle, 1, &enable, back.data(), &status), 1);
    // Get still returns 1, with status 223 for the missing file; slot 34 keeps 999 and slot 33
    // stays 0.
    EXPECT_EQ(status, 223);
    EXPECT_EQ(back[34], 999);
    EXPECT_EQ(back[33], 0);
    // From slot 36 on, get fills the rule with the found file's name as text, in the place where
    // set had its id.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data() + 36)), "face_012_0.jpg");
}
