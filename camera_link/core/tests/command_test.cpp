// The command set through the exports against camera_sim: the bytes each request puts on the wire, how
// the camera's answers map to results, and replies in every shape the stream can take.
#include "byte_strings.h"
#include "camera_fixture.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

// Pads text with zeros to a fixed width, or cuts it at width bytes; a terminator is present only
// when the text is shorter. For example, field("porch", 256) is five letters followed by 251
// zeros.
Bytes field(const std::string& text, size_t width)
{
    Bytes out(width, 0);
    std::memcpy(out.data(), text.data(), std::min(text.size(), width));
    return out;
}

using qlx_test::concat;

// One export call and the exact data bytes the camera must receive under requestId; name becomes
// the generated test's name.
struct RequestCase {
    const char* name;
    std::function<QLX_Result(QLX_CameraHandle)> call;
    uint32_t requestId;
    Bytes data;
};

class RequestBytes : public CameraTest, public testing::WithParamInterface<RequestCase> {};

// The call must succeed against the simulator and leave exactly c.data as the data of the frame
// with that request id.
TEST_P(RequestBytes, CameraReceivesExactly)
{
    const RequestCase& c = GetParam();
    EXPECT_EQ(c.call(handle_), QLX_Result_Success);
    EXPECT_EQ(received(c.requestId), c.data);
}

// The values are wider than the wire fields. Only the low 16 bits of each coordinate and the low
// byte of the sensitivity are sent, so 0x10002 goes out as 00 02 and 0x105 as 05.
const QLX_MotionRegion kRegions[2] = {{0x10002, 3, 640, 480, 0x105}, {10, 20, 30, 40, 7}};
const uint8_t kVisionPacket[4] = {0x7E, 0x01, 0x02, 0x03};

// Worked values for the cases: volume 356 is 0x164, of which only 0x64 is sent. Sound detection
// sensitivity 2 goes out as 3. Exposure 1.65 times ten is 16.5, cut to 16 = 0x10. The password
// request carries the current and the new password, each in its own 65-byte field.
INSTANTIATE_TEST_SUITE_P(
    CommandSet, RequestBytes,
    testing::Values(
        RequestCase{
            "SpeakerVolumeLow8Bits", [](QLX_CameraHandle h) { return QLX_SetSpeakerVolume(h, 356); }, 0x10028, {0x64}},
        RequestCase{
            "NightVisionMode", [](QLX_CameraHandle h) { return QLX_SetNightVisionMode(h, 1); }, 0x1001E, {0x01}},
        RequestCase{
            "NightVisionStatus", [](QLX_CameraHandle h) { return QLX_SetNightVisionStatus(h, 2); }, 0x10020, {0x02}},
        RequestCase{
            "MaxNightVision", [](QLX_CameraHandle h) { return QLX_StartMaxNightVision(h); }, 0x1005A, {0x00, 0x00}},
        RequestCase{"MicSensitivity", [](QLX_CameraHandle h) { return QLX_SetMicSensitivity(h, 7); }, 0x10052, {0x07}},
        RequestCase{"SoundDetectionSendsSensitivityPlusOne",
                    [](QLX_CameraHandle h) { return QLX_EnableSoundDetection(h, 2); },
                    0x1004C,
                    {0x03}},
        RequestCase{"SetTime",
                    [](QLX_CameraHandle h) {
                        // 29 February 2000 is valid because 2000 is divisible by 400. The year
                        // goes out big-endian, 2000 = 0x07D0.
                        QLX_Time t{2000, 2, 29, 23, 59, 58};
                        return QLX_SetTime(h, &t);
                    },
                    0x1005F,
                    {
                        0x07, 0xD0,  // year 2000
                        0x02,        // month
                        0x1D,        // day 29
                        0x17,        // hour 23
                        0x3B,        // minute 59
                        0x3A,        // second 58
                    }},
        RequestCase{"ExposureTimesTenCutTowardZero",
                    [](QLX_CameraHandle h) { return QLX_SetExposureTime(h, 1.65); },
                    0x10065,
                    {0x00, 0x00, 0x00, 0x10}},
        RequestCase{"MotionRegionsLow16BitsAndLowByte",
                    [](QLX_CameraHandle h) { return QLX_EnableMotionDetection(h, kRegions, 2); },
                    0x10056,
                    {
                        0x02,                                            // two regions
                        0x00, 0x02, 0x00, 0x03, 0x02, 0x80, 0x01, 0xE0,  // x, y, width, height of the first
                        0x05,                                            // its sensitivity
                        0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28,  // the second
                        0x07,
                    }},
        RequestCase{
            "MotionDetectionOff", [](QLX_CameraHandle h) { return QLX_DisableMotionDetection(h); }, 0x10056, {0x00}},
        RequestCase{"CameraNameField", [](QLX_CameraHandle h) { return QLX_SetCameraName(h, "porch"); }, 0x10067,
                    field("porch", 256)},
        RequestCase{"PairingPasswordFields",
                    [](QLX_CameraHandle h) { return QLX_SetCameraPassword(h, "sim-password", "newPass123"); }, 0x10061,
                    concat({field("sim-password", 65), field("newPass123", 65)})},
        RequestCase{"VisionPacketAsIs",
                    [](QLX_CameraHandle h) { return QLX_TransferFenroVisionCommand(h, kVisionPacket, 4); },
                    0x10055,
                    {0x7E, 0x01, 0x02, 0x03}},
        RequestCase{"Reboot", [](QLX_CameraHandle h) { return QLX_RebootCamera(h); }, 0x10023,
                    field("/usr/drelu/scripts/camera_reboot.sh", 1200)}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

// The result byte the simulator answers to requestId, and the QLX_Result the export must turn it
// into.
struct MappingCase {
    const char* name;
    uint32_t requestId;
    uint8_t cameraResult;
    std::function<QLX_Result(QLX_CameraHandle)> call;
    QLX_Result expected;
};

class ResultMapping : public CameraTest, public testing::WithParamInterface<MappingCase> {};

TEST_P(ResultMapping, CameraResultBecomes)
{
    const MappingCase& c = GetParam();
    // The result is set before the call so that the reply to this very request carries the byte.
    control().setResult(c.requestId, c.cameraResult);
    EXPECT_EQ(c.call(handle_), c.expected);
}

// Fixed-argument calls shared by the mapping cases and later tests, so that a case names only the
// request, the byte and the expected result.
QLX_Result SetVolume(QLX_CameraHandle h) { return QLX_SetSpeakerVolume(h, 10); }
QLX_Result SetExposure(QLX_CameraHandle h) { return QLX_SetExposureTime(h, 10.0); }
QLX_Result SetPassword(QLX_CameraHandle h) { return QLX_SetCameraPassword(h, "sim-password", "abcdefgh1"); }
QLX_Result GetRssi(QLX_CameraHandle h)
{
    int32_t rssi = 0;
    return QLX_GetWiFiRSSI(h, &rssi);
}

// The same byte maps differently per request. For volume, 2 is InvalidParameter, 3 is not listed
// and becomes Failure, and 7 is ConnectionLost. 4 is Busy for exposure, 6 is Timeout for RSSI, and
// 2 on the password request is PasswordRejected.
INSTANTIATE_TEST_SUITE_P(
    Exports, ResultMapping,
    testing::Values(MappingCase{"PassedTwo", 0x10028, 2, SetVolume, QLX_Result_InvalidParameter},
                    MappingCase{"UnlistedThreeIsFailure", 0x10028, 3, SetVolume, QLX_Result_Failure},
                    MappingCase{"SevenIsConnectionLost", 0x10028, 7, SetVolume, QLX_Result_ConnectionLost},
                    MappingCase{"BusyPassesWhereListed", 0x10065, 4, SetExposure, QLX_Result_Busy},
                    MappingCase{"RssiSixPasses", 0x10030, 6, GetRssi, QLX_Result_Timeout},
                    MappingCase{"WrongCurrentPassword", 0x10061, 2, SetPassword, QLX_Result_PasswordRejected}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

class CommandTest : public CameraTest {};

// The name is given in the narrow code page, must reach the camera as UTF-8 in a 256-byte field,
// and must come back from the getter as the same narrow bytes.
TEST_F(CommandTest, CameraNameRoundTripsInTheNarrowCodePage)
{
    // "表示カメラ": the first character's second byte in CP932 is the backslash byte.
    const std::string narrow = "\x95\x5C\x8E\xA6\x83\x4A\x83\x81\x83\x89";
    // The same text as UTF-8, the form expected on the wire.
    const std::string utf8 = "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9";
    ASSERT_EQ(QLX_SetCameraName(handle_, narrow.c_str()), QLX_Result_Success);
    EXPECT_EQ(received(0x10067), field(utf8, 256));
    const char* back = QLX_GetCameraName(handle_);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), narrow);
}

// The getters must decode the simulator's replies: a time with a year of at least 1970, and a MAC
// address text 17 characters long.
TEST_F(CommandTest, RepliesAreReadBack)
{
    int32_t rssi = 0;
    EXPECT_EQ(QLX_GetWiFiRSSI(handle_, &rssi), QLX_Result_Success);
    QLX_Time t{};
    EXPECT_EQ(QLX_GetTime(handle_, &t), QLX_Result_Success);
    EXPECT_GE(t.year, 1970);
    EXPECT_NE(QLX_GetCameraMacAddress(handle_), nullptr);
    EXPECT_EQ(std::strlen(QLX_GetCameraMacAddress(handle_)), 17u);
}

TEST_F(CommandTest, NotSupportedReplyEndsTheRequest)
{
    // A not-supported reply ends the wait at once. Whether it surfaces as NotSupported depends on
    // which results the request passes through.
    control().notSupported(0x10065);
    EXPECT_EQ(SetExposure(handle_), QLX_Result_NotSupported);
    control().notSupported(0x10028);
    EXPECT_EQ(SetVolume(handle_), QLX_Result_Failure);  // 5 does not pass for the volume
}

TEST_F(CommandTest, TimeYearBefore1970IsFailure)
{
    // The year bytes 07 B1 are 1969, one below the accepted range, so the getter fails.
    control().setReplyData(0x10060, {0x01, 0x07, 0xB1, 1, 1, 0, 0, 0});
    QLX_Time t{};
    EXPECT_EQ(QLX_GetTime(handle_, &t), QLX_Result_Failure);
}

TEST_F(CommandTest, ArgumentChecksComeBeforeAnyTraffic)
{
    // Each rejected value is just past a limit: 1389 bytes of vision packet where 1388 succeeds
    // below, exposure 66.01, and 29 February 2100 (2100 is not divisible by 400). The new
    // passwords are rejected for being short or for containing a space.
    uint8_t big[1389] = {};
    EXPECT_EQ(QLX_TransferFenroVisionCommand(handle_, big, 1389), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_TransferSoundData(handle_, big, 1023), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_SetExposureTime(handle_, 66.01), QLX_Result_InvalidParameter);
    QLX_Time feb29{2100, 2, 29, 0, 0, 0};
    EXPECT_EQ(QLX_SetTime(handle_, &feb29), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_SetCameraPassword(handle_, "sim-password", "short"), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_SetCameraPassword(handle_, "sim-password", "has space1"), QLX_Result_InvalidParameter);
    // A handle that no connect returned, here the address of a local array, is rejected as a
    // parameter.
    EXPECT_EQ(QLX_SetSpeakerVolume(reinterpret_cast<QLX_CameraHandle>(&big), 1), QLX_Result_InvalidParameter);
    // No vision, time or password frame reached the simulator, so the argument checks ran before
    // anything was sent.
    EXPECT_TRUE(control().frames(0x10055).empty());
    EXPECT_TRUE(control().frames(0x1005F).empty());
    EXPECT_TRUE(control().frames(0x10061).empty());
}

TEST_F(CommandTest, LargestVisionPacketIsSent)
{
    Bytes packet(1388, 0x5A);
    EXPECT_EQ(QLX_TransferFenroVisionCommand(handle_, packet.data(), 1388), QLX_Result_Success);
    EXPECT_EQ(received(0x10055), packet);
}

TEST_F(CommandTest, RequestsFromManyThreadsTakeTurns)
{
    // Four threads each set and then read the sensitivity 25 times. Every call must succeed and
    // the simulator must see all 4 × 25 = 100 set frames, none lost or crossed.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                int32_t value = -1;
                if (QLX_SetMicSensitivity(handle_, t * 10 + i % 10) != QLX_Result_Success ||
                    QLX_GetMicSensitivity(handle_, &value) != QLX_Result_Success)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(control().frames(0x10052).size(), 100u);
}

// One way to bend how the simulator writes the next reply.
struct StreamCase {
    const char* name;
    std::function<void(camera_sim::Control&)> shape;
};

class ReplyShapes : public CameraTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(ReplyShapes, ReplyIsStillRead)
{
    // The set runs under normal writes. The shape is applied only afterwards, so it affects the
    // get's reply, which must still read back 33.
    ASSERT_EQ(QLX_SetMicSensitivity(handle_, 33), QLX_Result_Success);
    GetParam().shape(control());
    int32_t sensitivity = 0;
    ASSERT_EQ(QLX_GetMicSensitivity(handle_, &sensitivity), QLX_Result_Success);
    EXPECT_EQ(sensitivity, 33);
}

// Junk goes either into the same write as the reply or into a write of its own. In the last case a
// notification shares a write with the reply, so one read holds two frames.
INSTANTIATE_TEST_SUITE_P(Stream, ReplyShapes,
                         testing::Values(StreamCase{"SplitIntoThreeByteWrites",
                                                    [](camera_sim::Control& c) { c.splitWrites(3, 5ms, 0x10053, 1); }},
                                         StreamCase{"JunkInTheSameWrite",
                                                    [](camera_sim::Control& c) {
                                                        c.junkBefore({0x01, 0x02, 0x03}, false, 0x10053, 1);
                                                    }},
                                         StreamCase{"JunkInItsOwnWrite",
                                                    [](camera_sim::Control& c) {
                                                        c.junkBefore({0xFF, 0x00}, true, 0x10053, 1);
                                                    }},
                                         StreamCase{"CoalescedWithANotification",
                                                    [](camera_sim::Control& c) {
                                                        c.coalesceWrites(2);
                                                        c.notify(0x40005, {1});
                                                    }}),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// The vision timeout takes no handle and so applies to the whole library. It drops to 300 ms for
// these tests and is set back to 5000 ms afterwards so that later tests are not affected.
class ShortVisionTimeout : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        QLX_SetFenroCommandTimeout(300);
    }
    void TearDown() override
    {
        QLX_SetFenroCommandTimeout(5000);
        CameraTest::TearDown();
    }
    QLX_Result Vision() { return QLX_TransferFenroVisionCommand(handle_, kVisionPacket, 4); }
};

TEST_F(ShortVisionTimeout, BadSumReplyIsNeverTaken)
{
    // A reply with a wrong sum is discarded, so the request times out. The next request is
    // answered normally.
    control().badSum(0x10055);
    EXPECT_EQ(Vision(), QLX_Result_Timeout);
    EXPECT_EQ(Vision(), QLX_Result_Success);
}

TEST_F(ShortVisionTimeout, LateReplyAfterTheTimeoutIsDropped)
{
    // The reply is held 700 ms against a 300 ms timeout.
    control().delayReplies(700ms, 0x10055, 1);
    EXPECT_EQ(Vision(), QLX_Result_Timeout);
    // The late reply arrives while the next request waits: it must not be taken for that one's reply.
    int32_t sensitivity = -1;
    // The mic request starts at about 300 ms and its reply is due at about 1100 ms. The stale
    // vision reply therefore comes in at about 700 ms, during this wait.
    control().delayReplies(800ms, 0x10053, 1);
    EXPECT_EQ(QLX_GetMicSensitivity(handle_, &sensitivity), QLX_Result_Success);
    // A fresh vision request still gets its own reply afterwards.
    EXPECT_EQ(Vision(), QLX_Result_Success);
}

TEST_F(ShortVisionTimeout, DroppedReplyTimesOutAndTheCameraStaysUsable)
{
    // A single dropped reply costs one timeout; the next request is answered.
    control().dropReplies(0x10055, 1);
    EXPECT_EQ(Vision(), QLX_Result_Timeout);
    EXPECT_EQ(Vision(), QLX_Result_Success);
}

}  // namespace
