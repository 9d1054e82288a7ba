// camera_sim as a P2P device: sessions by UID, the command channel, the device knobs and the upload
// channel, through the real P2P stand-in.
#include "sim_fixture.h"
#include "temp_dir.h"

#include "p2p_channel.h"
#include "p2p_session.h"

#include <cstdlib>
#include <future>

namespace camera_sim {
namespace {

// The camera gets this UID through P2POptions and Connect dials the same value, so the two sides
// find each other only while they agree.
const std::string uid = "SIMCAMERA0123456789AB";

// The registry folder of this test; both the camera and this process find each other in it.
Options P2POptions(const suite::TempDir& registry)
{
    setenv("P2P_REGISTRY_DIR", registry.path().c_str(), 1);
    Options o;
    o.uid = uid;
    o.registryDir = registry.path();
    return o;
}

// Members are built before the constructor body runs, so the camera process is already started
// when the P2P library is initialised. The destructor body runs before the members are destroyed,
// so sessions are closed and the library is torn down while the camera is still running.
class P2PTest : public ::testing::Test {
protected:
    P2PTest()
    {
        P2PS_Initialize2(0);
        RCH_Initialize();
    }
    ~P2PTest() override
    {
        // Only sessions that Connect recorded are closed here. A test that connects by hand must
        // close its own session.
        for (int32_t sid : sessions_)
            P2PS_Session_Close(sid);
        RCH_DeInitialize();
        P2PS_DeInitialize();
    }

    // The connect's result: the session id, or the stand-in's error.
    int32_t Connect()
    {
        // Each attempt takes a fresh session id. On failure that id is closed at once; on success
        // the value the connect returned is the one recorded and later closed.
        int32_t sid = P2PS_Get_SessionID();
        int32_t r = P2PS_Connect_ByUID_Parallel(uid.c_str(), sid);
        if (r >= 0)
            sessions_.push_back(r);
        else
            P2PS_Session_Close(sid);
        return r;
    }

    // Declared before cam, so the folder exists when P2POptions hands it to the camera.
    suite::TempDir registry;
    Process cam{P2POptions(registry)};
    Control& control = cam.control();

private:
    std::vector<int32_t> sessions_;
};

// Channel 10 carries commands: the request gets reply 0x20062 with payload {1}, the camera logs
// the frame as "p2p", and closing connections from the control side ends the client's channel.
TEST_F(P2PTest, CommandsTravelOnChannelTen)
{
    int32_t sid = Connect();
    ASSERT_GE(sid, 0);
    CommandClient client(sid, 10);
    client.request(0x10062, PasswordField("sim-password"));
    auto reply = client.readFrame(replyWait);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, EncodeFrame(0x20062, {1}));
    auto logged = control.waitFrame(0x10062, replyWait);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->transport, "p2p");
    EXPECT_EQ(control.connectionCount(), 1);

    control.closeConnections();
    EXPECT_TRUE(client.closedWithin(replyWait));
}

TEST_F(P2PTest, ModeChosenByControl)
{
    // The mode each case sets must show up as this byte in the session info: Relay 1, Lan 2, P2P
    // 0.
    const struct {
        P2PMode mode;
        char byte;
    } cases[] = {{P2PMode::Relay, 1}, {P2PMode::Lan, 2}, {P2PMode::P2P, 0}};
    for (const auto& c : cases) {
        control.setMode(c.mode);
        // Each case opens a new session. Earlier ones stay open until the fixture closes them.
        int32_t sid = Connect();
        ASSERT_GE(sid, 0);
        P2PS_SessionInfo info{};
        ASSERT_EQ(P2PS_Session_Check(sid, &info), 0);
        EXPECT_EQ(info.Mode, c.byte);
    }
}

TEST_F(P2PTest, BusyThenAccepted)
{
    // With setBusy(2) the first two connects are refused with DEVICE_BUSY and the third is
    // accepted.
    control.setBusy(2);
    EXPECT_EQ(Connect(), P2PS_ER_DEVICE_BUSY);
    EXPECT_EQ(Connect(), P2PS_ER_DEVICE_BUSY);
    EXPECT_GE(Connect(), 0);
}

TEST_F(P2PTest, HeldConnectEndsOnlyWhenStopped)
{
    control.setHold(true);
    int32_t sid = P2PS_Get_SessionID();
    // The connect runs on its own thread. While hold is on, a 300 ms wait must time out, and only
    // P2PS_Connect_Stop_BySID makes it return CONNECT_STOPPED.
    auto pending = std::async(std::launch::async, [&] { return P2PS_Connect_ByUID_Parallel(uid.c_str(), sid); });
    EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout);
    P2PS_Connect_Stop_BySID(sid);
    EXPECT_EQ(pending.get(), P2PS_ER_CONNECT_STOPPED);
    // This session was not opened through Connect, so the fixture does not track it and it is
    // closed here.
    P2PS_Session_Close(sid);
    control.setHold(false);
    EXPECT_GE(Connect(), 0);
}

// The upload request holds sequence 7, a 128-byte header, body size 4 and one part. Over P2P the
// reply names channel 11 at offset 6, and the handle sits at offsets 2 to 5.
TEST_F(P2PTest, FirmwareUploadOnChannelEleven)
{
    int32_t sid = Connect();
    ASSERT_GE(sid, 0);
    CommandClient client(sid, 10);
    Bytes request{7};                          // sequence
    request.insert(request.end(), 128, 0x5A);  // image header
    PutBe32(request, 4);                       // body size
    PutBe32(request, 1);                       // parts
    client.request(0x1005D, request);
    auto reply = client.readFrame(0x2005D, replyWait);
    ASSERT_TRUE(reply);
    EXPECT_EQ(GetBe16(reply->data, 6), 11);
    uint32_t handle = GetBe32(reply->data, 2);

    CommandClient data(sid, 11);
    // A part is built as handle, part number 1, length 4, a flag byte 0, then the 4 data bytes.
    Bytes part;
    PutBe32(part, handle);
    PutBe32(part, 1);
    PutBe32(part, 4);
    part.push_back(0);
    part.insert(part.end(), {1, 2, 3, 4});
    data.send(EncodeFrame(0x80006, part));
    // The update result comes back on the command channel, not the data channel.
    auto result = client.readFrame(0x4001C, replyWait);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->data[0], 1);
    EXPECT_EQ(control.frames(0x80006).at(0).transport, "p2p-data");
}

}  // namespace
}  // namespace camera_sim
