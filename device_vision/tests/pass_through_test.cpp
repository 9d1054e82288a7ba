// The pass-through exports' own rules, against a link-level stand-in of the camera link library: which
// calls are made, with which camera, and how their results reach the caller.
#include "fake_qlx.h"
#include "tavikw_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture that gives each test a handle already connected through the fake. It also records which
// camera value the recorded calls are then expected to carry.
class PassThrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes before anything else, so answers, texts and recorded calls scripted by an
        // earlier test cannot reach this one.
        fake_qlx::Reset();
        handle = TavikW_CreateHandle();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(TavikW_Connect(handle, "ABCDEFGHIJKLMNOPQRSTU", "token"), 1);
        // If the connect reached the fake, every later call is expected to carry 0x1234. If it
        // made no call, the expected camera is nullptr.
        camera = fake_qlx::Calls().empty() ? nullptr : reinterpret_cast<QLX_CameraHandle>(0x1234);
        // Cleared after the connect so each test counts only the calls its own exports make.
        fake_qlx::Calls().clear();
    }
    // The fake is not reset here; the next SetUp does that.
    void TearDown() override { TavikW_DeleteHandle(handle); }

    std::vector<std::string> callNames()
    {
        std::vector<std::string> names;
        for (const auto& c : fake_qlx::Calls())
            names.push_back(c.name);
        return names;
    }

    TavikW_Handle* handle = nullptr;
    QLX_CameraHandle camera = nullptr;
};

// Shared out-targets and inputs for the rows. Their contents are never checked by the row test,
// and several rows write into the same variable. `value` is also reused by later tests as a getter
// target.
int32_t value = 0;
char text[128];
QLX_DecodedVideoFrame frame;
TavikW_MotionRegion regions[TavikW_MaxMotionRegions];
TavikW_StorageInfo storage;
TavikW_DateTime when;
void* buffer = nullptr;
// Stub callbacks that only need to be non-null, so the live and event-monitor exports pass their
// argument checks and reach the camera link.
int32_t Data(int32_t, void*, void*, int32_t, uint32_t) { return 0; }
int32_t Info(int32_t, void*, int32_t*) { return 0; }
int32_t Change(int32_t, void*, void*) { return 0; }

// Each export with well-formed arguments, and the camera link call it must make.
struct Row {
    // The camera link export this row must call, matched exactly against the recorded name. The
    // test also uses it to spot the buffer-freeing rows.
    const char* call;
    // Takes the handle as a parameter, so the same row serves both the connected handle and the
    // bad handles.
    std::function<int32_t(TavikW_Handle*)> run;
};
// Built once on first use as a function-local static. The lambdas capture nothing and only read
// the globals above.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"QLX_Disconnect", [](TavikW_Handle* h) { return TavikW_Disconnect(h); }},
        {"QLX_GetCameraVersion", [](TavikW_Handle* h) { return TavikW_GetCameraVersion(h, text); }},
        {"QLX_UpdateFirmware", [](TavikW_Handle* h) { return TavikW_UpdateFirmware(h); }},
        {"QLX_SetNightVisionMode", [](TavikW_Handle* h) { return TavikW_SetNightVisionMode(h, 2); }},
        {"QLX_GetNightVisionMode", [](TavikW_Handle* h) { return TavikW_GetNightVisionMode(h, &value); }},
        {"QLX_SetNightVisionStatus", [](TavikW_Handle* h) { return TavikW_SetNightVisionStatus(h, 0); }},
        {"QLX_GetNightVisionStatus", [](TavikW_Handle* h) { return TavikW_GetNightVisionStatus(h, &value); }},
        {"QLX_EnableEventMonitor", [](TavikW_Handle* h) { return TavikW_EnableEventMonitor(h, nullptr, Change); }},
        {"QLX_DisableEventMonitor", [](TavikW_Handle* h) { return TavikW_DisableEventMonitor(h); }},
        {"QLX_SetSpeakerVolume", [](TavikW_Handle* h) { return TavikW_SetSpeakerVolume(h, 5); }},
        {"QLX_GetSpeakerVolume", [](TavikW_Handle* h) { return TavikW_GetSpeakerVolume(h, &value); }},
        {"QLX_SetMicSensitivity", [](TavikW_Handle* h) { return TavikW_SetMicSensitivity(h, 5); }},
        {"QLX_GetMicSensitivity", [](TavikW_Handle* h) { return TavikW_GetMicSensitivity(h, &value); }},
        {"QLX_GetWiFiRSSI", [](TavikW_Handle* h) { return TavikW_GetWiFiRSSI(h, &value); }},
        {"QLX_RequestStorageFormat", [](TavikW_Handle* h) { return TavikW_RequestStorageFormat(h, &value); }},
        {"QLX_GetConnectionType", [](TavikW_Handle* h) { return TavikW_GetConnectionType(h, &value); }},
        {"QLX_StartLive", [](TavikW_Handle* h) { return TavikW_StartLive(h, nullptr, 1, Data, Info); }},
        {"QLX_StopLive", [](TavikW_Handle* h) { return TavikW_StopLive(h); }},
        {"QLX_FreeDecodedVideoBuffer", [](TavikW_Handle* h) { return TavikW_FreeDecodedVideoBuffer(h, &frame); }},
        {"QLX_FreeDecodedAudioBuffer", [](TavikW_Handle* h) { return TavikW_FreeDecodedAudioBuffer(h, text); }},
        {"QLX_EnterTalkMode", [](TavikW_Handle* h) { return TavikW_EnterTalkMode(h); }},
        {"QLX_ExitTalkMode", [](TavikW_Handle* h) { return TavikW_ExitTalkMode(h); }},
        {"QLX_TransferSoundData", [](TavikW_Handle* h) { return TavikW_TransferSoundData(h, text, 16); }},
        {"QLX_SetVideoResolution", [](TavikW_Handle* h) { return TavikW_SetVideoResolution(h, 1); }},
        {"QLX_GetVideoResolution", [](TavikW_Handle* h) { return TavikW_GetVideoResolution(h, &value); }},
        {"QLX_EnableSoundDetection", [](TavikW_Handle* h) { return TavikW_EnableSoundDetection(h, 3); }},
        {"QLX_DisableSoundDetection", [](TavikW_Handle* h) { return TavikW_DisableSoundDetection(h); }},
        {"QLX_GetSoundDetection", [](TavikW_Handle* h) { return TavikW_GetSoundDetection(h, &value, &value); }},
        {"QLX_EnableMotionDetection", [](TavikW_Handle* h) { return TavikW_EnableMotionDetection(h, 1, regions); }},
        {"QLX_DisableMotionDetection", [](TavikW_Handle* h) { return TavikW_DisableMotionDetection(h); }},
        {"QLX_GetMotionDetection",
         [](TavikW_Handle* h) { return TavikW_GetMotionDetection(h, &value, &value, regions); }},
        {"QLX_GetCameraMacAddress", [](TavikW_Handle* h) { return TavikW_GetCameraMacAddress(h, text); }},
        {"QLX_CheckNewFirmware", [](TavikW_Handle* h) { return TavikW_CheckNewFirmware(h, text); }},
        {"QLX_GetStorageInfo", [](TavikW_Handle* h) { return TavikW_GetStorageInfo(h, &storage); }},
        {"QLX_DownloadFileFast",
         [](TavikW_Handle* h) { return TavikW_DownloadFileFast(h, 3, "a.jpg", 5, &value, &buffer); }},
        {"QLX_FreeFileBuffer", [](TavikW_Handle* h) { return TavikW_FreeFileBuffer(h, text); }},
        {"QLX_StartMaxNightVision", [](TavikW_Handle* h) { return TavikW_StartMaxNightVision(h); }},
        {"QLX_LocalDisconnect", [](TavikW_Handle* h) { return TavikW_LocalDisconnect(h); }},
        {"QLX_SetCameraPassword", [](TavikW_Handle* h) { return TavikW_SetCameraPassword(h, "old", "new"); }},
        {"QLX_SetTime", [](TavikW_Handle* h) { return TavikW_SetTime(h, &when); }},
        {"QLX_GetTime", [](TavikW_Handle* h) { return TavikW_GetTime(h, &when); }},
        {"QLX_LocalUpdateFirmware", [](TavikW_Handle* h) { return TavikW_LocalUpdateFirmware(h, "fw.bin"); }},
    };
    return rows;
}

TEST_F(PassThrough, EachCallsItsCameraLinkExportWithTheHandlesCamera)
{
    for (const Row& row : Rows()) {
        fake_qlx::Calls().clear();
        // Reconnect before every row, because the Disconnect and LocalDisconnect rows drop the
        // handle's camera. Without this, later rows would see a null camera.
        ASSERT_EQ(TavikW_Connect(handle, "ABCDEFGHIJKLMNOPQRSTU", "token"), 1);  // Disconnect drops it
        fake_qlx::Calls().clear();
        // Each row's well-formed arguments must pass every check. With the fake answering its
        // default, the export must return 1.
        EXPECT_EQ(row.run(handle), 1) << row.call;
        // Exactly one recorded call: an export may neither skip the camera link nor make extra
        // calls on its way.
        ASSERT_EQ(fake_qlx::Calls().size(), 1u) << row.call;
        EXPECT_EQ(fake_qlx::Calls()[0].name, row.call);
        // Rows whose call name contains "Free" have only their name checked, not the camera they
        // were given.
        if (std::string(row.call).find("Free") == std::string::npos) {
            EXPECT_EQ(fake_qlx::Calls()[0].camera, camera) << row.call;
        }
    }
}

TEST_F(PassThrough, BadHandleAnswers20WithNoCall)
{
    // Sixteen words with only the first set, so any field an export reads from it stays inside the
    // array. It must still be refused with 20, just like nullptr.
    uint32_t notAHandle[16] = {0x77766B74};
    for (TavikW_Handle* bad : {static_cast<TavikW_Handle*>(nullptr), reinterpret_cast<TavikW_Handle*>(notAHandle)})
        for (const Row& row : Rows())
            EXPECT_EQ(row.run(bad), 20) << row.call;
    EXPECT_EQ(TavikW_Connect(nullptr, "id", "token"), 20);
    EXPECT_EQ(TavikW_LocalConnect(nullptr, "1.2.3.4", "pw"), 20);
    EXPECT_EQ(TavikW_IsSupportDownloadFileFast(nullptr, &value), 20);
    // Every row, for both bad handles, plus the three extra exports must have been refused before
    // reaching the camera link.
    EXPECT_TRUE(fake_qlx::Calls().empty());
}

TEST_F(PassThrough, ArgumentChecksAnswer2WithNoCall)
{
    TavikW_Handle* h = handle;
    // Every call runs while this vector is built, before any result is compared. The single
    // empty-calls check at the end therefore covers all of them. The list mixes handle exports
    // with exports that take no handle (sound files, domain, discover, free list). Each entry sits
    // just outside a value the rows accept, for example night vision mode 3 against 2 and download
    // type 0 and 9 against 3.
    const std::vector<std::pair<const char*, int32_t>> refused = {
        {"connect without id", TavikW_Connect(h, nullptr, "t")},
        {"connect without token", TavikW_Connect(h, "id", nullptr)},
        {"local connect without password", TavikW_LocalConnect(h, "1.2.3.4", nullptr)},
        {"version without buffer", TavikW_GetCameraVersion(h, nullptr)},
        {"night vision mode 3", TavikW_SetNightVisionMode(h, 3)},
        {"night vision mode -1", TavikW_SetNightVisionMode(h, -1)},
        {"night vision status 3", TavikW_SetNightVisionStatus(h, 3)},
        {"getter without target", TavikW_GetSpeakerVolume(h, nullptr)},
        {"event monitor without callback", TavikW_EnableEventMonitor(h, nullptr, nullptr)},
        {"live resolution 3", TavikW_StartLive(h, nullptr, 3, Data, Info)},
        {"live without data callback", TavikW_StartLive(h, nullptr, 0, nullptr, Info)},
        {"live without info callback", TavikW_StartLive(h, nullptr, 0, Data, nullptr)},
        {"free NULL frame", TavikW_FreeDecodedVideoBuffer(h, nullptr)},
        {"sound without data", TavikW_TransferSoundData(h, nullptr, 4)},
        {"resolution -1", TavikW_SetVideoResolution(h, -1)},
        {"sound detection half", TavikW_GetSoundDetection(h, &value, nullptr)},
        {"motion without regions", TavikW_EnableMotionDetection(h, 1, nullptr)},
        {"motion with 11 regions", TavikW_EnableMotionDetection(h, 11, regions)},
        {"motion read without count", TavikW_GetMotionDetection(h, &value, nullptr, regions)},
        {"storage without record", TavikW_GetStorageInfo(h, nullptr)},
        {"support without target", TavikW_IsSupportDownloadFileFast(h, nullptr)},
        {"download name length 4", TavikW_DownloadFileFast(h, 3, "a.jpg", 4, &value, &buffer)},
        {"download name length 61", TavikW_DownloadFileFast(h, 3, "a.jpg", 61, &value, &buffer)},
        {"download type 0", TavikW_DownloadFileFast(h, 0, "a.jpg", 5, &value, &buffer)},
        {"download type 9", TavikW_DownloadFileFast(h, 9, "a.jpg", 5, &value, &buffer)},
        {"download without buffer", TavikW_DownloadFileFast(h, 3, "a.jpg", 5, &value, nullptr)},
        {"password half", TavikW_SetCameraPassword(h, "old", nullptr)},
        {"time without record", TavikW_SetTime(h, nullptr)},
        {"sound file without token", TavikW_GenerateDataSoundFile("f", "s", "p", nullptr)},
        {"security sound without password", TavikW_GenerateSecuritySoundFile("f", "s", nullptr, "c")},
        {"domain NULL", TavikW_SetAuthenticationServerDomain(nullptr)},
        {"discover 499 ms", TavikW_Discover(499, &value, nullptr)},
        {"discover 60001 ms", TavikW_Discover(60001, &value, reinterpret_cast<QLX_LocalCameraInfo**>(&buffer))},
        {"free NULL list", TavikW_FreeLocalCameraList(nullptr)},
    };
    // Every refusal answers 2, the argument-error code, distinct from the bad-handle 20.
    for (const auto& [what, result] : refused)
        EXPECT_EQ(result, 2) << what;
    // gtest evaluates the streamed operand only when the check fails, so Calls()[0] is read only
    // when the vector is non-empty.
    EXPECT_TRUE(fake_qlx::Calls().empty()) << fake_qlx::Calls()[0].name;
}

TEST_F(PassThrough, ResultsAreMappedAndGettersWriteOnlyOnSuccess)
{
    struct Case {
        int32_t camera;
        int32_t caller;
    };
    // Camera link results 1, 3, 7, 11, 12 and 14 reach the caller unchanged. Results 9, 10, 15 and
    // -1 all become 8.
    for (Case c : {Case{1, 1}, {3, 3}, {7, 7}, {9, 8}, {10, 8}, {11, 11}, {12, 12}, {14, 14}, {15, 8}, {-1, 8}}) {
        fake_qlx::Answer(c.camera);
        value = -5;
        EXPECT_EQ(TavikW_GetSpeakerVolume(handle, &value), c.caller) << c.camera;
        // On 1 the fake's volume 7 lands in value. On every other result value keeps -5, so the
        // getter writes its target only on success.
        EXPECT_EQ(value, c.camera == 1 ? 7 : -5) << c.camera;
    }
    // The fast download turns the camera link's "invalid state" and "not found" into its own codes.
    for (Case c : {Case{3, 61}, {7, 50}, {5, 5}, {1, 1}, {9, 8}}) {
        fake_qlx::Answer(c.camera);
        EXPECT_EQ(TavikW_DownloadFileFast(handle, 3, "a.jpg", 5, &value, &buffer), c.caller) << c.camera;
    }
    // Only the camera link's 1 is support; an error code is not.
    for (Case c : {Case{1, 1}, {0, 0}, {8, 0}, {11, 0}}) {
        fake_qlx::Answer(c.camera);
        value = -1;
        // The export answers 1 every time; the support answer goes through value instead. Only a
        // count of exactly 1 gives 1, so 0 and the error-like 8 and 11 all give 0.
        EXPECT_EQ(TavikW_IsSupportDownloadFileFast(handle, &value), 1);
        EXPECT_EQ(value, c.caller) << c.camera;
    }
}

TEST_F(PassThrough, ConnectAndDisconnectKeepTheCamera)
{
    fake_qlx::Answer(8);
    // A connect whose camera link call fails leaves the handle with no camera and returns the
    // mapped failure.
    EXPECT_EQ(TavikW_Connect(handle, "ABCDEFGHIJKLMNOPQRSTU", "token"), 8);  // the camera link gave NULL
    fake_qlx::Answer(1);
    fake_qlx::Calls().clear();
    TavikW_GetSpeakerVolume(handle, &value);
    // With no camera, the getter still calls through with nullptr rather than being refused before
    // the call.
    EXPECT_EQ(fake_qlx::Calls()[0].camera, nullptr);

    ASSERT_EQ(TavikW_LocalConnect(handle, "127.0.0.1", "pw"), 1);
    fake_qlx::Answer(12);
    // A disconnect answered with 12 returns 12 and keeps the camera, as the next call shows. Only
    // the successful disconnect after it clears it.
    EXPECT_EQ(TavikW_LocalDisconnect(handle), 12);  // a failed disconnect keeps the camera
    fake_qlx::Answer(1);
    fake_qlx::Calls().clear();
    TavikW_GetSpeakerVolume(handle, &value);
    EXPECT_EQ(fake_qlx::Calls()[0].camera, camera);
    EXPECT_EQ(TavikW_LocalDisconnect(handle), 1);
    fake_qlx::Calls().clear();
    TavikW_GetSpeakerVolume(handle, &value);
    EXPECT_EQ(fake_qlx::Calls()[0].camera, nullptr);
}

TEST_F(PassThrough, TextsStorageRegionsAndTime)
{
    // Empty version and MAC texts are failures (8). A NULL firmware text is success with the
    // caller's whole 128-byte buffer zeroed, not just its first byte.
    fake_qlx::Texts("", "", nullptr);
    EXPECT_EQ(TavikW_GetCameraVersion(handle, text), 8);
    EXPECT_EQ(TavikW_GetCameraMacAddress(handle, text), 8);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(TavikW_CheckNewFirmware(handle, text), 1);
    EXPECT_EQ(std::count(text, text + 128, 0), 128);
    const std::string longVersion(200, 'V');
    fake_qlx::Texts(longVersion.c_str(), "00:11:22:33:44:55", nullptr);
    EXPECT_EQ(TavikW_GetCameraVersion(handle, text), 1);
    // A 200-character version is cut to 127 characters plus the terminator, so the write stays
    // inside the caller's 128 bytes.
    EXPECT_EQ(std::string(text), std::string(127, 'V'));  // cut inside the caller's 128 bytes

    // The fake reports bytes and the export gives KiB: 1048576 becomes 1024 and 262144 becomes
    // 256. The reported used 524288 (512 KiB) is not passed on. Used becomes total minus free,
    // 1024 − 256 = 768.
    fake_qlx::Storage({1048576, 524288, 262144, 3});
    ASSERT_EQ(TavikW_GetStorageInfo(handle, &storage), 1);
    EXPECT_EQ(storage.totalKiB, 1024);
    EXPECT_EQ(storage.usedKiB, 768);  // corrected to total minus free
    EXPECT_EQ(storage.freeKiB, 256);
    EXPECT_EQ(storage.state, 3);

    TavikW_MotionRegion in[2] = {{1, 2, 3, 4, 200}, {5, 6, 7, 8, 9}};
    ASSERT_EQ(TavikW_EnableMotionDetection(handle, 2, in), 1);
    ASSERT_EQ(fake_qlx::RegionsSent().size(), 2u);
    // 200 arrives as 200, not as a negative value, on the way to the camera link.
    EXPECT_EQ(fake_qlx::RegionsSent()[0].sensitivity, 200);  // zero-extended
    EXPECT_EQ(fake_qlx::RegionsSent()[1].height, 8);
    // A sensitivity of 0x1FF from the camera link is reduced to its low byte, 0xFF, in the
    // caller's region.
    fake_qlx::Regions({{10, 20, 30, 40, 0x1FF}, {1, 1, 1, 1, 3}});
    int32_t enabled = 0, count = 0;
    ASSERT_EQ(TavikW_GetMotionDetection(handle, &enabled, &count, regions), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(regions[0].width, 30);
    EXPECT_EQ(regions[0].sensitivity, 0xFF);  // cut to its low byte

    // The time comes back as the fake gives it: year 2026 and second 59 are checked field by
    // field.
    ASSERT_EQ(TavikW_GetTime(handle, &when), 1);
    EXPECT_EQ(when.year, 2026);
    EXPECT_EQ(when.second, 59);
}

}  // namespace
