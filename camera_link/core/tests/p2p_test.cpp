// Global connects by UID through the P2P stand-in to camera_sim, with the camera-id check against
// portal_sim: modes, busy retries, the connect watchdog, loss and reconnection.
#include "camera_fixture.h"
#include "portal_server.h"
#include "qlx_auth.h"
#include "tarn_network.h"
#include "thread_names.h"

#include <cstdlib>

namespace {

constexpr const char* kUid = "SIMCAMERA00000000000000001";
constexpr const char* kToken = "token-of-the-user";

class P2PTest : public testing::Test {
protected:
    void SetUp() override
    {
        tarn_timing_reset();
        setenv("P2P_REGISTRY_DIR", registry_.path().c_str(), 1);
        options_.uid = kUid;
        options_.registryDir = registry_.path();
        cam_ = std::make_unique<camera_sim::Process>(options_);
        portal_.cameraIds().answer(kUid, kToken, 200);
        ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
        QLX_SetAuthenticationServerDomain(portal_.host().c_str());
        qlx_set_auth_ca_file(portal_.caFile().c_str());
    }
    void TearDown() override
    {
        if (handle_)
            QLX_Disconnect(handle_);
        QLX_Finalize();
        qlx_set_auth_ca_file("");
        tarn_timing_reset();
    }
    camera_sim::Control& control() { return cam_->control(); }
    QLX_CameraHandle Connect() { return handle_ = QLX_Connect(kUid, kToken); }

    suite::TempDir registry_;
    camera_sim::Options options_;
    std::unique_ptr<camera_sim::Process> cam_;
    portal_sim::Server portal_;
    QLX_CameraHandle handle_ = nullptr;
};

TEST_F(P2PTest, ConnectsByUidAndRunsCommandsOnChannelTen)
{
    ASSERT_NE(Connect(), nullptr);
    int32_t type = 0;
    EXPECT_EQ(QLX_GetConnectionType(handle_, &type), QLX_Result_Success);
    EXPECT_EQ(type, QLX_Connection_P2P);
    EXPECT_EQ(QLX_SetSpeakerVolume(handle_, 20), QLX_Result_Success);
    auto frame = control().waitFrame(0x10028, suite::kPatience);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->transport, "p2p");
    // Device type 4 from 4.3.17 on checks the user: the check address and the token reach the camera.
    auto check = control().waitFrame(0x1006B, suite::kPatience);
    ASSERT_TRUE(check.has_value());
    std::string url(check->data.begin(), check->data.begin() + 256);
    EXPECT_EQ(url.c_str(), "https://" + portal_.host() + "/qlx/api/auth/checkCameraId.php");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(check->data.data() + 256)), kToken);
}

struct ModeCase {
    camera_sim::P2PMode mode;
    int32_t type;
};

class P2PModes : public P2PTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(P2PModes, ConnectionTypeFollowsTheMode)
{
    control().setMode(GetParam().mode);
    ASSERT_NE(Connect(), nullptr);
    int32_t type = 0;
    EXPECT_EQ(QLX_GetConnectionType(handle_, &type), QLX_Result_Success);
    EXPECT_EQ(type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Modes, P2PModes,
                         testing::Values(ModeCase{camera_sim::P2PMode::Relay, QLX_Connection_Relay},
                                         ModeCase{camera_sim::P2PMode::Lan, QLX_Connection_Lan}));

TEST_F(P2PTest, EndingTheGlobalUseBesideTheLocalOneStopsItsLiveViewFirst)
{
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    ASSERT_NE(Connect(), nullptr);
    auto drop = [](int32_t isVideo, void*, void* data, int32_t, uint32_t) {
        return isVideo ? QLX_FreeDecodedVideoBuffer(static_cast<QLX_DecodedVideoFrame*>(data))
                       : QLX_FreeDecodedAudioBuffer(data);
    };
    ASSERT_EQ(QLX_StartLive(handle_, nullptr, 1, drop, nullptr), QLX_Result_Success);
    EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
    auto stop = control().waitFrame(0x10006, suite::kPatience);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->transport, "p2p");
    handle_ = nullptr;
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
}

TEST_F(P2PTest, RefusedCameraIdConnectsNothing)
{
    EXPECT_EQ(QLX_Connect(kUid, "someone-else"), nullptr);
    EXPECT_EQ(control().connectionCount(), 0);
}

TEST_F(P2PTest, BusyCameraIsRetriedUntilItAnswers)
{
    tarn_timing_settings().busyRetryWaitMs = 50;
    control().setBusy(2);
    EXPECT_NE(Connect(), nullptr);
}

TEST_F(P2PTest, CameraBusyFiveTimesFails)
{
    tarn_timing_settings().busyRetryWaitMs = 50;
    control().setBusy(5);
    EXPECT_EQ(Connect(), nullptr);
    EXPECT_EQ(tarn_get_last_connect_error(), -24);
}

TEST_F(P2PTest, PendingConnectIsStoppedByTheWatchdog)
{
    tarn_timing_settings().connectWatchdogMs = 300;
    control().setHold(true);
    EXPECT_EQ(Connect(), nullptr);
    EXPECT_EQ(tarn_get_last_connect_error(), P2PS_ER_CONNECT_STOPPED);
}

TEST_F(P2PTest, LostSessionIsReportedOnceAndReconnectedAfterTheCheck)
{
    ASSERT_NE(Connect(), nullptr);
    tarn_timing& timing = tarn_timing_settings();
    timing.retryScanMs = 400;
    timing.reconnectNoticeMs = 100;
    ChangeLog changes;
    ASSERT_EQ(QLX_EnableEventMonitor(handle_, &changes, ChangeLog::Callback), QLX_Result_Success);
    size_t checks = portal_.requests(portal_sim::cameraIdCheckPath).size();
    control().closeConnections();
    // The bound tells the shortened scan from the unshortened one (15 s).
    ASSERT_TRUE(suite::WaitFor([&] { return changes.count(QLX_ChangeEvent_Reconnected) == 1; }, 8000ms));
    EXPECT_EQ(changes.count(QLX_ChangeEvent_Disconnected), 1);
    EXPECT_GT(portal_.requests(portal_sim::cameraIdCheckPath).size(), checks);
    EXPECT_EQ(QLX_SetSpeakerVolume(handle_, 21), QLX_Result_Success);
}

// top -H and a debugger tell a session's threads apart only by their names.
TEST_F(P2PTest, SessionThreadsCarryTheirNames)
{
    ASSERT_NE(Connect(), nullptr);
    for (const char* name : {"qlx cmd recv", "qlx keepalive", "qlx retry conn", "p2p read", "p2p write"})
        EXPECT_EQ(suite::ThreadsNamed(name), 1u) << name;
}

TEST_F(P2PTest, LongTokenIsKeptWholeForTheReconnection)
{
    std::string token(256, 'k');
    token.back() = 'Z';
    portal_.cameraIds().answer(kUid, token, 200);
    ASSERT_NE(handle_ = QLX_Connect(kUid, token.c_str()), nullptr);
    tarn_timing& timing = tarn_timing_settings();
    timing.retryScanMs = 300;
    timing.reconnectNoticeMs = 100;
    ChangeLog changes;
    ASSERT_EQ(QLX_EnableEventMonitor(handle_, &changes, ChangeLog::Callback), QLX_Result_Success);
    portal_.clearRequests();
    control().closeConnections();
    // The bound tells the shortened scan from the unshortened one (15 s).
    ASSERT_TRUE(suite::WaitFor([&] { return changes.count(QLX_ChangeEvent_Reconnected) == 1; }, 8000ms));
    auto checks = portal_.requests(portal_sim::cameraIdCheckPath);
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks[0].header("Authorization"), "Bearer " + token);
}

}  // namespace
