// Local sessions against camera_sim: connect, password, capabilities, keepalive, loss and reconnection.
#include "camera_fixture.h"
#include "loopback.h"
#include "qlx_handle.h"
#include "tarn_cmd.h"
#include "tarn_network.h"
#include "tarn_session_table.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SessionTest : public CameraTest {};

TEST_F(SessionTest, ConnectByAddressChecksThePasswordAndReadsTheCamera)
{
    const Bytes password = received(0x10062);
    ASSERT_EQ(password.size(), 65u);
    EXPECT_EQ(std::string(password.begin(), password.begin() + 12), "sim-password");
    EXPECT_EQ(password[12], 0);

    int32_t type = -1;
    EXPECT_EQ(QLX_GetConnectionType(handle_, &type), QLX_Result_Success);
    EXPECT_EQ(type, QLX_Connection_LocalTcp);
    ASSERT_NE(QLX_GetCameraVersion(handle_), nullptr);
    EXPECT_STREQ(QLX_GetCameraVersion(handle_), "V.04.04.04.07");
    // Device type 4, version 4.4.4.7: reboot allowed, fast download and low-energy night vision known.
    EXPECT_EQ(QLX_IsSupportDownloadFileFast(handle_), 1);
    EXPECT_EQ(QLX_RebootCamera(handle_), QLX_Result_Success);
    EXPECT_TRUE(control().waitFrame(0x10023, suite::kPatience).has_value());
}

TEST_F(SessionTest, SecondConnectReturnsTheSameHandleWithoutANewSession)
{
    EXPECT_EQ(QLX_LocalConnect(cam_->options().address.c_str(), "other"), handle_);
    EXPECT_EQ(control().connectionCount(), 1);
}

struct CapabilityCase {
    const char* name;
    std::array<uint8_t, 4> version;
    uint16_t product;
    uint8_t lowEnergyNightVision, reboot, fastDownload;
};

class Capabilities : public CameraTest, public testing::WithParamInterface<CapabilityCase> {
protected:
    void SetUp() override
    {
        options_.version = GetParam().version;
        options_.product = GetParam().product;
        StartCamera();
    }
    uint8_t Item(int32_t item) { return tarn_get_camera_status_byCamID(handle_->cameraId, item); }
};

TEST_P(Capabilities, FollowDeviceTypeAndVersion)
{
    EXPECT_EQ(Item(TARN_ITEM_DEVICE_TYPE), GetParam().product);
    EXPECT_EQ(Item(TARN_ITEM_LOW_ENERGY_NIGHT_VISION), GetParam().lowEnergyNightVision);
    EXPECT_EQ(Item(TARN_ITEM_REBOOT), GetParam().reboot);
    EXPECT_EQ(Item(TARN_ITEM_FAST_DOWNLOAD), GetParam().fastDownload);
}

INSTANTIATE_TEST_SUITE_P(Rules, Capabilities,
                         testing::Values(CapabilityCase{"Type4Build407", {4, 4, 4, 7}, 4, 1, 1, 1},
                                         CapabilityCase{"Type4Build406", {4, 4, 4, 6}, 4, 1, 0, 1},
                                         CapabilityCase{"Type4Major5LeavesRebootUnknown", {5, 0, 0, 0}, 4, 1, 255, 1},
                                         CapabilityCase{"Type4Before402", {4, 1, 0, 0}, 4, 0, 255, 1},
                                         CapabilityCase{"Type2", {16, 1, 0, 0}, 2, 0, 255, 0}),
                         [](const testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

class OldCamera : public CameraTest {
protected:
    void SetUp() override
    {
        options_.version = {4, 1, 0, 0};
        StartCamera();
    }
};

TEST_F(OldCamera, LowEnergyNightVisionFallsBackAndRebootIsRefused)
{
    EXPECT_EQ(QLX_SetNightVisionMode(handle_, 2), QLX_Result_Success);
    EXPECT_EQ(received(0x1001E), Bytes({0x00}));
    EXPECT_EQ(QLX_RebootCamera(handle_), QLX_Result_NotSupported);
    EXPECT_EQ(QLX_StartMaxNightVision(handle_), QLX_Result_Success);  // already at its maximum
    EXPECT_TRUE(control().frames(0x1005A).empty());
}

TEST(SessionPassword, WrongPasswordIsRefusedAndTheSessionClosed)
{
    camera_sim::Process cam;
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_LocalConnect(cam.options().address.c_str(), "wrong-password"), nullptr);
    EXPECT_TRUE(suite::WaitFor([&] { return cam.control().connectionCount() == 0; }));
    EXPECT_EQ(tarn_find_cameraIndex(cam.options().address.c_str()), -1);
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
}

TEST(SessionAddress, NobodyListeningFailsWithTheConnectError)
{
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_LocalConnect(suite::LoopbackAddress().c_str(), "sim-password"), nullptr);
    EXPECT_EQ(tarn_get_last_connect_error(), 5);
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
}

TEST(SessionAddress, IdOfSixteenToNineteenCharactersIsRefusedBeforeAnyConnect)
{
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    int32_t sid = -1;
    EXPECT_EQ(tarn_connectCameraEx("ABCDEFGHIJKLMNOP", "token", &sid, 0, nullptr), 7);
    EXPECT_EQ(tarn_get_last_connect_error(), 7);
    EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
}

// Camera changes, with whether the library still took the camera for connected when it told of each.
struct LossLog : ChangeLog {
    std::string cameraId;
    std::vector<std::pair<int32_t, bool>> told;  // event id, connected

    static int32_t Callback(int32_t eventId, void* self, void* value)
    {
        auto* log = static_cast<LossLog*>(self);
        {
            std::lock_guard<std::mutex> lock(log->m);
            log->told.emplace_back(eventId, tarn_network_isconnect(log->cameraId.c_str()));
        }
        return ChangeLog::Callback(eventId, self, value);
    }
    // Each loss was told with the camera already down, each reconnection with it up again.
    void ExpectStateMatchesEachEvent()
    {
        std::lock_guard<std::mutex> lock(m);
        for (auto [event, connected] : told)
            EXPECT_EQ(connected, event == QLX_ChangeEvent_Reconnected) << "event " << event;
    }
};

class LossTest : public CameraTest {
protected:
    void SetUp() override
    {
        tarn_timing& timing = tarn_timing_settings();
        timing.keepaliveIntervalMs = 100;
        timing.retryScanMs = 400;
        timing.reconnectNoticeMs = 100;
        CameraTest::SetUp();
        changes_.cameraId = handle_->cameraId;
        ASSERT_EQ(QLX_EnableEventMonitor(handle_, &changes_, LossLog::Callback), QLX_Result_Success);
    }

    LossLog changes_;
};

TEST_F(LossTest, KeepaliveRequestsLeaveOnTheShortenedPeriod)
{
    // The unshortened period (3 s) would send the third request after 6 s at the earliest.
    EXPECT_TRUE(suite::WaitFor([&] { return control().frames(0x1000A).size() >= 3; }, 3000ms));
    EXPECT_EQ(changes_.count(QLX_ChangeEvent_Disconnected), 0);  // a camera that answers is not lost
}

TEST_F(LossTest, ClosedConnectionIsReportedOnceAndReconnected)
{
    control().closeConnections();
    // The bound tells the shortened scan from the unshortened one (15 s).
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(QLX_ChangeEvent_Reconnected) == 1; }, 5000ms));
    EXPECT_EQ(changes_.count(QLX_ChangeEvent_Disconnected), 1);
    int32_t volume = -1;
    EXPECT_EQ(QLX_GetSpeakerVolume(handle_, &volume), QLX_Result_Success);
    EXPECT_EQ(control().frames(0x10062).size(), 2u);  // the password was presented again
    changes_.ExpectStateMatchesEachEvent();
}

TEST_F(LossTest, SilentCameraIsFoundLostByTheKeepaliveWatch)
{
    tarn_timing& timing = tarn_timing_settings();
    // Ten keepalive periods: a loaded machine does not starve the sender or the camera that long.
    timing.keepaliveWatchMs = 1000;
    timing.retryScanMs = 60000;  // the camera stays lost until the test has seen it so
    control().setKeepalive(false);
    // The bounds tell the shortened watch and scan from the unshortened ones (20 s, 15 s).
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(QLX_ChangeEvent_Disconnected) == 1; }, 5000ms));
    int32_t volume = -1;
    EXPECT_EQ(QLX_GetSpeakerVolume(handle_, &volume), QLX_Result_ConnectionLost);
    control().setKeepalive(true);
    timing.retryScanMs = 400;
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(QLX_ChangeEvent_Reconnected) == 1; }, 5000ms));
    EXPECT_EQ(changes_.count(QLX_ChangeEvent_Disconnected), 1);
    changes_.ExpectStateMatchesEachEvent();
}

TEST_F(LossTest, LostCameraComesBackThroughAnOrdinaryRequest)
{
    tarn_timing_settings().retryScanMs = 60000;  // no scan during the test: the request reconnects
    control().closeConnections();
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(QLX_ChangeEvent_Disconnected) == 1; }));
    uint8_t sensitivity = 0;
    EXPECT_EQ(tarn_cmd_get_mic_sensitivity(handle_->cameraId, &sensitivity), 1);
    // Well before the scan (60 s): the request itself reconnected.
    EXPECT_TRUE(suite::WaitFor([&] { return changes_.count(QLX_ChangeEvent_Reconnected) == 1; }, 10s));
}

}  // namespace
