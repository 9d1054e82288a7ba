// The exchange of vision commands against the simulated camera: bad replies, late and foreign replies,
// failures of the camera link, and two threads at once.
#include "exchange_fixture.h"

#include <atomic>
#include <thread>

using namespace tavikw_test;
using camera_sim::vision::Fault;
using camera_sim::vision::FaultKind;

namespace {

constexpr int getParameter = 0x02;

}  // namespace

class Transport : public Exchange {
protected:
    void SetUp() override
    {
        Exchange::SetUp();
        ASSERT_EQ(TavikW_SetParameter(handle, 77, &status), 1);
        ASSERT_EQ(status, 0);
    }

    // A get command that must come back whole: the camera's stored parameter.
    void expectCleanRead()
    {
        int32_t value = 0;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(value, 77);
    }
};

TEST_F(Transport, BadRepliesToResults)
{
    struct Case {
        const char* what;
        Fault fault;
        TavikW_Result result;
        uint8_t status;
    };
    const int header = camera_sim::vision::headerReply;
    const Case cases[] = {
        {"no reply", {FaultKind::NoReply, getParameter, header, 0}, 6, 0},
        {"no reply to the block", {FaultKind::NoReply, getParameter, 0, 0}, 6, 0},
        {"wrong first byte", {FaultKind::WrongStart, getParameter, header, 0}, 40, 0},
        {"wrong first byte of the block", {FaultKind::WrongStart, getParameter, 0, 0}, 40, 0},
        {"header of 13 bytes", {FaultKind::HeaderLength, getParameter, header, 13}, 40, 0},
        {"header of 15 bytes", {FaultKind::HeaderLength, getParameter, header, 15}, 40, 0},
        {"header of one byte", {FaultKind::HeaderLength, getParameter, header, 1}, 40, 0},
        {"total not matching", {FaultKind::Total, getParameter, header, 1}, 40, 0},
        {"block count not matching", {FaultKind::Blocks, getParameter, header, 1}, 40, 0},
        {"block length field not its data", {FaultKind::BlockLength, getParameter, 0, 1}, 40, 0},
        {"block cut to its header", {FaultKind::HeaderLength, getParameter, 0, 5}, 40, 0},
        {"empty reply", {FaultKind::Empty, getParameter, header, 0}, 40, 0},
        {"empty block", {FaultKind::Empty, getParameter, 0, 0}, 40, 0},
        {"status at the header", {FaultKind::Status, getParameter, header, 5}, 1, 5},
        {"status at the block", {FaultKind::Status, getParameter, 0, 7}, 1, 7},
    };
    for (const Case& c : cases) {
        cam.addFault(c.fault);
        int32_t value = -5;
        {
            ShortReplyTimeout shortWait;
            EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), c.result) << c.what;
        }
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(value, -5) << c.what;  // nothing read from a bad or refused reply
        link.drain();
        expectCleanRead();
    }
}

TEST_F(Transport, ReplyLongerThanTheReceiveBufferIsMalformed)
{
    Bytes huge(tavikw::bufferSize + 10, 0);
    huge[0] = 0x7E;
    link.queueReply(huge);
    int32_t value = 0;
    EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 40);
    expectCleanRead();
}

TEST_F(Transport, LateReplyDoesNotReachTheNextCommand)
{
    cam.addFault({FaultKind::Late, getParameter, camera_sim::vision::headerReply, 1500});
    int32_t value = 0;
    {
        ShortReplyTimeout shortWait;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 6);
    }
    // The next command runs before the late reply comes, and another one after it came.
    TavikW_Thresholds t{};
    EXPECT_EQ(TavikW_GetThresholds(handle, &t, &status), 1);
    EXPECT_EQ(status, 0);
    link.drain();
    expectCleanRead();
}

TEST_F(Transport, ReplyFromAnotherCameraIsIgnored)
{
    link.setReplyCamera(link.addCamera());
    int32_t value = 0;
    {
        ShortReplyTimeout shortWait;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 6);
    }
    link.drain();
    expectCleanRead();
}

TEST_F(Transport, FailedTransferDisarmsSoItsLateReplyIsDropped)
{
    for (int32_t linkResult : {6, 9, 12}) {
        link.setTransferResult(linkResult);
        int32_t value = 0;
        EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), linkResult == 9 ? 8 : linkResult);
        link.setTransferResult(1);
        link.drain();  // the camera's answer to the failed transfer comes and finds nothing armed
        expectCleanRead();
    }
}

TEST_F(Transport, DeletedHandleNeverReceivesALateReply)
{
    link.setTransferResult(6);
    int32_t value = 0;
    cam.addFault({FaultKind::Late, getParameter, camera_sim::vision::headerReply, 100});
    EXPECT_EQ(TavikW_GetParameter(handle, &value, &status), 6);
    link.setTransferResult(1);
    EXPECT_EQ(TavikW_DeleteHandle(handle), 1);
    handle = nullptr;
    link.drain();  // under AddressSanitizer a write into the freed buffers would stop here
}

// Registering the callback is costly in the camera link (it writes every camera record): a handle registers
// once for all its exchanges, and its deletion leaves no callback pointing at it.
TEST_F(Transport, HandleRegistersItsCallbackOnceForAllItsExchanges)
{
    cam.addScene(camera_sim::vision::RandomScene(1, 35, 35, 35, 10));
    const int32_t all[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        TavikW_DetectionResult r;
        EXPECT_EQ(TavikW_ExecuteDetection(handle, all, &r, &status), 1);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(link.registrations(), 1);  // SetUp's command registered it
    EXPECT_TRUE(link.callbackSet());
    EXPECT_EQ(TavikW_DeleteHandle(handle), 1);
    handle = nullptr;
    EXPECT_FALSE(link.callbackSet());
}

TEST_F(Transport, TwoThreadsOnTwoHandlesNeverOverlapOnTheWire)
{
    QLX_CameraHandle other = link.addCamera();
    TavikW_Handle* second = TavikW_CreateHandle();
    ASSERT_EQ(TavikW_AttachCamera(second, other), 1);
    cam.addScene(camera_sim::vision::RandomScene(1, 35, 35, 35, 10));
    link.engine(other).addScene(camera_sim::vision::RandomScene(2, 20, 0, 30, 3));
    link.clearSent();

    const int32_t all[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::atomic<int> failures{0};
    auto run = [&](TavikW_Handle* h, int expectedBodies) {
        for (int i = 0; i < 15; ++i) {
            TavikW_DetectionResult r;
            uint8_t s = 0;
            if (TavikW_ExecuteDetection(h, all, &r, &s) != 1 || s != 0 || r.bodyCount != expectedBodies)
                ++failures;
            TavikW_Thresholds t;
            if (TavikW_GetThresholds(h, &t, &s) != 1 || s != 0)
                ++failures;
        }
    };
    std::thread a(run, handle, 35), b(run, second, 20);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    // Every block fetch follows a packet to the same camera: an export's exchanges stay together.
    const auto sent = link.sent();
    ASSERT_GT(sent.size(), 120u);
    for (size_t i = 1; i < sent.size(); ++i)
        if (sent[i].bytes[1] == 0xFF) {
            ASSERT_EQ(sent[i].camera, sent[i - 1].camera) << i;
        }
    EXPECT_EQ(TavikW_DeleteHandle(second), 1);
}
