// The P2P stand-in between this test process (the client) and p2p_test_device (the device).
#include "p2p_channel.h"
#include "p2p_session.h"
#include "p2p_wire.h"

#include "child_process.h"
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;

// Each test points the registry at its own temporary folder before initialising. TearDown
// deinitialises reliable channels before sessions.
class P2P : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument 1 overwrites the variable, so each test's fresh folder replaces the
        // previous test's.
        setenv("P2P_REGISTRY_DIR", dir.path().c_str(), 1);
        ASSERT_EQ(P2PS_Initialize2(0), 0);
        ASSERT_EQ(RCH_Initialize(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(RCH_DeInitialize(), 0);
        EXPECT_EQ(P2PS_DeInitialize(), 0);
    }

    // Starts a device under uid and waits until it is registered.
    void startDevice(const std::vector<std::string>& options, const std::string& uid = "TESTUID00000000000001")
    {
        // The old ready file is removed first, so a file left over from an earlier device cannot
        // end the wait early.
        std::string ready = dir.file(uid + ".ready");
        std::filesystem::remove(ready);
        // The device gets the UID and the ready-file path first, then the test's options.
        std::vector<std::string> args{uid, ready};
        args.insert(args.end(), options.begin(), options.end());
        device = std::make_unique<suite::ChildProcess>(P2P_TEST_DEVICE, args);
        ASSERT_TRUE(suite::WaitFor([&] { return std::filesystem::exists(ready); }));
    }

    int connect(const char* uid = "TESTUID00000000000001")
    {
        // Failed attempts close their reserved id so they do not use up session ids. The return
        // value is the sid, or the error.
        int sid = P2PS_Get_SessionID();
        EXPECT_GE(sid, 0);
        int r = P2PS_Connect_ByUID_Parallel(uid, sid);
        if (r < 0)
            P2PS_Session_Close(sid);
        return r;
    }

    // The device switches its datagram channel on after accepting, and datagrams sent before that are
    // lost as on a network: ping until an answer comes back, then drain the extra answers.
    static bool awaitDatagramEcho(int sid)
    {
        int v = -1;
        bool answered = suite::WaitFor([&] {
            // Each try sends a ping and waits 50 ms on channel 5 for a 4-byte echo.
            P2PS_Session_Write(sid, reinterpret_cast<char*>(&v), sizeof v, 5);
            return P2PS_Session_Read(sid, reinterpret_cast<char*>(&v), sizeof v, 50, 5) == 4;
        });
        // Echoes of earlier pings that arrive late are drained until 100 ms pass with nothing, so
        // the test's next read gets its own answer.
        while (P2PS_Session_Read(sid, reinterpret_cast<char*>(&v), sizeof v, 100, 5) == 4) {
        }
        return answered;
    }

    suite::TempDir dir;
    std::unique_ptr<suite::ChildProcess> device;
};

// The bytes are deterministic and depend on each byte's position, so lost, repeated or shifted
// bytes are likely to break the comparison.
std::vector<char> pattern(size_t n)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return v;
}

// Reads exactly n bytes or fails the test.
std::vector<char> readAll(int rch, size_t n)
{
    std::vector<char> got;
    char buf[70000];
    while (got.size() < n) {
        // Each read waits up to 5 s. A time-out or error fails the test and ends the loop with
        // what arrived so far.
        int r = RCH_Read(rch, buf, sizeof buf, 5000);
        EXPECT_GT(r, 0) << "after " << got.size() << " bytes";
        if (r <= 0)
            break;
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

TEST_F(P2P, ReliableChannelCarriesBytesBothWaysIntact)
{
    startDevice({});
    int sid = connect();
    ASSERT_GE(sid, 0);
    int rch = RCH_Create(sid, 10000, 10);
    ASSERT_GE(rch, 0);
    // A second create for channel 10 on the same session is refused as in use.
    EXPECT_EQ(RCH_Create(sid, 10000, 10), RCH_ER_CHANNEL_IN_USE);

    // 3 MiB + 17 = 3145745 bytes, which is 31 writes of 100000 and a last one of 45745. The total
    // is many times kChannelWindow, so credit must flow back for the transfer to finish.
    auto sent = pattern(3 * 1024 * 1024 + 17);
    // Writing and reading run at the same time. The device's echo is read back and compared with
    // what was sent.
    std::thread writer([&] {
        for (size_t off = 0; off < sent.size(); off += 100000) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(100000, sent.size() - off));
            EXPECT_EQ(RCH_Write(rch, sent.data() + off, n), static_cast<int>(n));
        }
    });
    auto got = readAll(rch, sent.size());
    writer.join();
    EXPECT_TRUE(got == sent);

    // Nothing more comes: a time-out, never 0.
    char buf[16];
    auto t0 = steady_clock::now();
    // An idle channel must report a time-out. The elapsed check allows 10 ms of slack below the
    // 150 ms asked for.
    EXPECT_EQ(RCH_Read(rch, buf, sizeof buf, 150), RCH_ER_TIMEOUT);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(140));

    EXPECT_EQ(RCH_Destroy(rch), 0);
    EXPECT_EQ(P2PS_Session_Close(sid), 0);
}

TEST_F(P2P, DeviceChoosesTheMode)
{
    // One device per mode. Resetting device ends the previous one before the next registers under
    // the same UID.
    for (int mode : {P2PS_MODE_P2P, P2PS_MODE_RELAY, P2PS_MODE_LAN}) {
        startDevice({"--mode", std::to_string(mode)});
        int sid = connect();
        ASSERT_GE(sid, 0);
        P2PS_SessionInfo info{};
        ASSERT_EQ(P2PS_Session_Check(sid, &info), 0);
        EXPECT_EQ(info.Mode, mode);
        EXPECT_STREQ(info.UID, "TESTUID00000000000001");
        P2PS_Session_Close(sid);
        device.reset();
    }
}

TEST_F(P2P, BusyDeviceAnswersBusyThenAccepts)
{
    // The first two connects are answered busy and the third is accepted. Each failed attempt
    // frees its reserved id through connect().
    startDevice({"--busy", "2"});
    EXPECT_EQ(connect(), P2PS_ER_DEVICE_BUSY);
    EXPECT_EQ(connect(), P2PS_ER_DEVICE_BUSY);
    int sid = connect();
    EXPECT_GE(sid, 0);
    P2PS_Session_Close(sid);
}

TEST_F(P2P, StopBySidEndsAPendingConnect)
{
    startDevice({"--hold"});
    // With --hold the device leaves the hello unanswered, so the connect stays pending in its
    // wait.
    int sid = P2PS_Get_SessionID();
    ASSERT_GE(sid, 0);
    // The value 1 marks that the connect has not returned yet.
    std::atomic<int> result{1};
    std::thread connecting([&] { result = P2PS_Connect_ByUID_Parallel("TESTUID00000000000001", sid); });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(result.load(), 1);  // still pending
    EXPECT_EQ(P2PS_Connect_Stop_BySID(sid), 0);
    connecting.join();
    EXPECT_EQ(result.load(), P2PS_ER_CONNECT_STOPPED);
    // After a stop the id is Reserved again, so closing it succeeds.
    EXPECT_EQ(P2PS_Session_Close(sid), 0);
}

TEST_F(P2P, BadArgumentsGetTheirResults)
{
    char buf[8] = {};
    P2PS_SessionInfo info{};
    RCH_Status status{};
    // The reserved id serves the cases that need a valid id that is not connected.
    int sid = P2PS_Get_SessionID();
    struct Case {
        const char* what;
        int got;
        int want;
    };
    // Calls run in order as the array is built. The failed connect to an absent device leaves sid
    // Reserved, and the invalid UIDs are refused before connecting, so later cases still see it as
    // valid but not connected. Id 200 is beyond the default limit of 128.
    const Case cases[] = {
        {"nobody registered", P2PS_Connect_ByUID_Parallel("NOSUCHDEVICE000000000", sid), P2PS_ER_DEVICE_NOT_ONLINE},
        {"path in the UID", P2PS_Connect_ByUID_Parallel("../../etc/passwd", sid), P2PS_ER_INVALID_PARAMETER},
        {"empty UID", P2PS_Connect_ByUID_Parallel("", sid), P2PS_ER_INVALID_PARAMETER},
        {"NULL UID", P2PS_Connect_ByUID_Parallel(nullptr, sid), P2PS_ER_INVALID_PARAMETER},
        {"sid out of range", P2PS_Connect_ByUID_Parallel("ABC", 100000), P2PS_ER_INVALID_SID},
        {"negative sid", P2PS_Session_Check(-1, &info), P2PS_ER_INVALID_SID},
        {"sid not connected", P2PS_Session_Check(sid, &info), P2PS_ER_INVALID_SID},
        {"read on a sid not connected", P2PS_Session_Read(sid, buf, 8, 10, 5), P2PS_ER_INVALID_SID},
        {"close unknown sid", P2PS_Session_Close(200), P2PS_ER_INVALID_SID},
        {"channel on an unknown sid", RCH_Create(200, 1000, 10), RCH_ER_INVALID_PARAMETER},
        {"unknown channel read", RCH_Read(7, buf, 8, 10), RCH_ER_INVALID_RCH_ID},
        {"unknown channel write", RCH_Write(-1, buf, 8), RCH_ER_INVALID_RCH_ID},
        {"unknown channel status", RCH_Status_Check(300, &status), RCH_ER_INVALID_RCH_ID},
        {"unknown channel destroy", RCH_Destroy(9), RCH_ER_INVALID_RCH_ID},
        {"initialised twice", P2PS_Initialize2(0), P2PS_ER_ALREADY_INITIALIZED},
        {"channels initialised twice", RCH_Initialize(), RCH_ER_ALREADY_INITIALIZED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    P2PS_Session_Close(sid);
}

TEST(P2PUninitialised, EveryCallAnswersNotInitialised)
{
    char buf[8];
    EXPECT_EQ(P2PS_Get_SessionID(), P2PS_ER_NOT_INITIALIZED);
    EXPECT_EQ(P2PS_Session_Read(0, buf, 8, 1, 0), P2PS_ER_NOT_INITIALIZED);
    EXPECT_EQ(P2PS_DeInitialize(), P2PS_ER_NOT_INITIALIZED);
    EXPECT_EQ(RCH_Create(0, 1, 10), RCH_ER_NOT_INITIALIZED);
    EXPECT_EQ(RCH_Read(0, buf, 8, 1), RCH_ER_NOT_INITIALIZED);
    EXPECT_EQ(RCH_DeInitialize(), RCH_ER_NOT_INITIALIZED);
}

TEST_F(P2P, DatagramChannelEchoesInOrderWithoutImpairment)
{
    startDevice({});
    int sid = connect();
    ASSERT_GE(sid, 0);
    char buf[P2PS_MAX_DATAGRAM + 1] = {};
    // Before the channel is switched on, both write and read return channel-not-on.
    EXPECT_EQ(P2PS_Session_Write(sid, buf, 10, 5), P2PS_ER_CHANNEL_NOT_ON);
    EXPECT_EQ(P2PS_Session_Read(sid, buf, 10, 10, 5), P2PS_ER_CHANNEL_NOT_ON);
    ASSERT_EQ(P2PS_Session_Channel_ON(sid, 5), 0);
    // 1401 bytes is one over P2PS_MAX_DATAGRAM, so it is refused even on an open channel.
    EXPECT_EQ(P2PS_Session_Write(sid, buf, P2PS_MAX_DATAGRAM + 1, 5), P2PS_ER_INVALID_PARAMETER);
    // Nothing has been sent yet, so the read can only time out.
    EXPECT_EQ(P2PS_Session_Read(sid, buf, sizeof buf, 50, 5), P2PS_ER_TIMEOUT);
    ASSERT_TRUE(awaitDatagramEcho(sid));

    // The lengths include the maximum of 1400. Each datagram must come back whole and unchanged.
    for (int len : {1, 16, 17, 1400}) {
        std::vector<char> dg = pattern(static_cast<size_t>(len));
        ASSERT_EQ(P2PS_Session_Write(sid, dg.data(), len, 5), len);
        int n = P2PS_Session_Read(sid, buf, sizeof buf, 2000, 5);
        ASSERT_EQ(n, len);
        EXPECT_TRUE(std::equal(dg.begin(), dg.end(), buf));
    }
    P2PS_Session_Close(sid);
}

TEST_F(P2P, SeededImpairmentDropsReordersAndDuplicates)
{
    // The device applies impairment with fixed settings. The checks below require drops,
    // duplicates and reorders each above 30.
    startDevice({"--impair", "100,100,100,7"});
    int sid = connect();
    ASSERT_GE(sid, 0);
    ASSERT_EQ(P2PS_Session_Channel_ON(sid, 5), 0);
    ASSERT_TRUE(awaitDatagramEcho(sid));
    int v = 0;
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(P2PS_Session_Write(sid, reinterpret_cast<char*>(&i), sizeof i, 5), 4);
        if (i % 100 == 99)
            std::this_thread::sleep_for(milliseconds(5));  // stay below the receive queue's bound
    }
    std::vector<int> got;
    // Reads continue until 1 s passes with no datagram.
    while (P2PS_Session_Read(sid, reinterpret_cast<char*>(&v), sizeof v, 1000, 5) == 4)
        got.push_back(v);
    // Drops are 1000 minus the distinct values. Duplicates are received minus distinct. Reorders
    // are adjacent pairs that go down. For example, 0,2,2,1 gives 997 drops, 1 duplicate and 1
    // reorder.
    std::set<int> distinct(got.begin(), got.end());
    int reordered = 0;
    for (size_t i = 1; i < got.size(); ++i)
        reordered += got[i] < got[i - 1];
    EXPECT_GT(kCount - static_cast<int>(distinct.size()), 30) << "drops";
    EXPECT_GT(static_cast<int>(got.size() - distinct.size()), 30) << "duplicates";
    EXPECT_GT(reordered, 30);
    // The upper bound keeps drops below 200, so the impairment cannot be mostly loss.
    EXPECT_LT(kCount - static_cast<int>(distinct.size()), 200);
    P2PS_Session_Close(sid);
}

TEST_F(P2P, PeerDeathEndsReadsAndWritesWithoutHanging)
{
    // The device dies partway through the transfer.
    startDevice({"--die-after", "100000"});
    int sid = connect();
    ASSERT_GE(sid, 0);
    int rch = RCH_Create(sid, 10000, 10);
    ASSERT_GE(rch, 0);
    ASSERT_EQ(P2PS_Session_Channel_ON(sid, 5), 0);

    std::atomic<int> readResult{0};
    // The blocked read must end with RCH_ER_SESSION_CLOSED when the peer dies, not with its 10 s
    // time-out.
    std::thread reader([&] {
        char buf[4096];
        int r;
        while ((r = RCH_Read(rch, buf, sizeof buf, 10000)) > 0) {
        }
        readResult = r;
    });
    auto chunk = pattern(64 * 1024);
    int w = 0;
    // Up to 10000 writes of 64 KiB, 1 ms apart. The loop stops at the first negative result.
    for (int i = 0; i < 10000 && w >= 0; ++i) {  // keeps writing until the death is noticed
        w = RCH_Write(rch, chunk.data(), static_cast<uint32_t>(chunk.size()));
        std::this_thread::sleep_for(milliseconds(1));
    }
    reader.join();
    EXPECT_EQ(w, RCH_ER_SESSION_CLOSED);
    EXPECT_EQ(readResult.load(), RCH_ER_SESSION_CLOSED);
    P2PS_SessionInfo info{};
    // The session reports lost, a break without a close, as opposed to CLOSE_BY_REMOTE in the next
    // test.
    EXPECT_EQ(P2PS_Session_Check(sid, &info), P2PS_ER_SESSION_LOST);
    char buf[8];
    EXPECT_EQ(P2PS_Session_Read(sid, buf, sizeof buf, 10, 5), P2PS_ER_SESSION_LOST);
    EXPECT_EQ(P2PS_Session_Write(sid, buf, sizeof buf, 5), P2PS_ER_SESSION_LOST);
    RCH_Destroy(rch);
    P2PS_Session_Close(sid);
}

TEST_F(P2P, PeerCloseIsReportedAfterItsLastBytes)
{
    startDevice({"--close-after", "5"});
    int sid = connect();
    ASSERT_GE(sid, 0);
    int rch = RCH_Create(sid, 10000, 10);
    ASSERT_EQ(RCH_Write(rch, "hello", 5), 5);
    auto got = readAll(rch, 5);
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    char buf[8];
    // The close is reported only after the echoed bytes were read. The next read then returns
    // SESSION_CLOSED rather than timing out.
    EXPECT_EQ(RCH_Read(rch, buf, sizeof buf, 5000), RCH_ER_SESSION_CLOSED);
    P2PS_SessionInfo info{};
    EXPECT_EQ(P2PS_Session_Check(sid, &info), P2PS_ER_SESSION_CLOSE_BY_REMOTE);
    RCH_Destroy(rch);
    P2PS_Session_Close(sid);
}

TEST_F(P2P, SendQueueGrowsWhenThePeerStopsReading)
{
    // With --stall the device stops reading its channel.
    startDevice({"--stall"});
    int sid = connect();
    ASSERT_GE(sid, 0);
    int rch = RCH_Create(sid, 10000, 10);
    auto chunk = pattern(256 * 1024);
    // 16 × 256 KiB = 4 MiB. Every write returns its full length although the peer reads nothing,
    // so writes queue rather than block.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(RCH_Write(rch, chunk.data(), static_cast<uint32_t>(chunk.size())), static_cast<int>(chunk.size()));
    RCH_Status status{};
    // Some of the 4 MiB drains into the connection and the device's buffer, then it stops.
    suite::WaitFor(
        [&] {
            RCH_Status_Check(rch, &status);
            // The predicate is never true, so the wait only polls the status for 200 ms while the
            // queue drains what it can.
            return false;
        },
        milliseconds(200));
    ASSERT_EQ(RCH_Status_Check(rch, &status), 0);
    // At least 2 MiB must still be queued and at most the 4 MiB written.
    EXPECT_GT(status.BufSizeInSendQueue, 2u * 1024 * 1024);
    EXPECT_LE(status.BufSizeInSendQueue, 4u * 1024 * 1024);
    RCH_Destroy(rch);
    P2PS_Session_Close(sid);  // returns although the peer reads nothing
}

// A device that speaks the wire protocol by hand, to send what the stand-in's own device never would.
class RawDevice {
public:
    // The socket is bound directly in the registry folder. unlink first removes any old socket
    // file so bind does not fail.
    explicit RawDevice(const std::string& path)
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
    }
    ~RawDevice()
    {
        ::shutdown(listener_, SHUT_RDWR);  // unblocks an accept that no client answered
        ::shutdown(fd_, SHUT_RDWR);        // and a write the client no longer takes
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
        ::close(listener_);
    }
    // Accepts one client and runs `script` on the connection, after the handshake, on a thread.
    template <class Script>
    void serve(Script script)
    {
        // script is copied into the thread. The handshake reads one frame, requires a Hello,
        // answers Welcome with LAN mode, then runs the script.
        thread_ = std::thread([this, script] {
            // fd_ is atomic because the destructor on the test's thread reads it while this thread
            // sets it.
            fd_ = ::accept(listener_, nullptr, nullptr);
            p2p::FrameHeader h{};
            std::vector<char> payload;
            // Anything other than a Hello ends the thread unanswered, so the client's connect
            // fails.
            if (!read(h, payload) || h.type != p2p::kHello)
                return;
            const char mode = P2PS_MODE_LAN;
            write(p2p::kWelcome, 0, &mode, 1);
            script(*this);
        });
    }
    bool write(uint8_t type, uint8_t channel, const char* data, uint32_t length)
    {
        uint8_t raw[p2p::kHeaderSize];
        p2p::EncodeHeader({type, channel, length}, raw);
        // Header and payload go out in two sends. Any short send gives false, and MSG_NOSIGNAL
        // avoids SIGPIPE when the client has gone.
        return ::send(fd_, raw, sizeof raw, MSG_NOSIGNAL) == sizeof raw &&
               (length == 0 || ::send(fd_, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length));
    }
    bool read(p2p::FrameHeader& h, std::vector<char>& payload)
    {
        uint8_t raw[p2p::kHeaderSize];
        if (::recv(fd_, raw, sizeof raw, MSG_WAITALL) != sizeof raw)
            return false;
        h = p2p::DecodeHeader(raw);
        payload.resize(h.length);
        // Both the header and the announced payload are read with MSG_WAITALL. End of stream or a
        // short read gives false.
        return h.length == 0 || ::recv(fd_, payload.data(), h.length, MSG_WAITALL) == static_cast<ssize_t>(h.length);
    }

private:
    int listener_ = -1;
    std::atomic<int> fd_{-1};
    std::thread thread_;
};

TEST_F(P2P, FloodOnChannelsNeverCreatedIsDroppedAndTheCommandChannelGoesOn)
{
    // 4 MiB in 64 KiB frames over channels the client never creates. sent grows by 65536, and
    // 65536 % 3 = 1, so the frames cycle through channels 77, 78 and 79.
    constexpr uint32_t flood = 4u << 20;
    // The client finds this device only by its UID, so the socket must sit under that UID in the
    // registry folder.
    RawDevice device(dir.file("TESTUID00000000000009.sock"));
    device.serve([](RawDevice& d) {
        std::vector<char> piece(64 * 1024, 'x');
        for (uint32_t sent = 0; sent < flood; sent += static_cast<uint32_t>(piece.size()))
            if (!d.write(p2p::kRchData, static_cast<uint8_t>(77 + sent % 3), piece.data(), 64 * 1024))
                return;
        p2p::FrameHeader h{};
        std::vector<char> payload;
        // The device reads client frames until the ping on channel 10 arrives, then answers it
        // once.
        while (d.read(h, payload))
            if (h.type == p2p::kRchData && h.channel == 10) {
                d.write(p2p::kRchData, 10, "pong", 4);
                return;
            }
    });
    int sid = connect("TESTUID00000000000009");
    ASSERT_GE(sid, 0);
    int rch = RCH_Create(sid, 10000, 10);
    ASSERT_EQ(RCH_Write(rch, "ping", 4), 4);
    auto got = readAll(rch, 4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "pong");
    uint64_t dropped = 0;
    ASSERT_EQ(P2PS_Get_Dropped_Bytes(sid, &dropped), 0);
    // At most kEarlyBytesLimit is kept for channels not yet created. So at least 4 MiB − 1 MiB = 3
    // MiB must be counted as dropped.
    EXPECT_GE(dropped, flood - p2p::kEarlyBytesLimit);
    RCH_Destroy(rch);
    P2PS_Session_Close(sid);
}

TEST_F(P2P, ChannelNobodyReadsHoldsBackOnlyItself)
{
    constexpr size_t sprayed = 4u << 20;
    // The device sends 4 MiB on channel 11, and the test reads none of it until the echo on
    // channel 10 has come back.
    startDevice({"--spray", "11," + std::to_string(sprayed)});
    int sid = connect();
    ASSERT_GE(sid, 0);
    // Channel 11 is created but left unread at first. The echo on channel 10 must still get
    // through while channel 11 is full.
    int unread = RCH_Create(sid, 10000, 11);
    int rch = RCH_Create(sid, 10000, 10);
    ASSERT_EQ(RCH_Write(rch, "hello", 5), 5);
    auto echo = readAll(rch, 5);
    EXPECT_EQ(std::string(echo.begin(), echo.end()), "hello");
    // Every sprayed byte must still arrive, so the sender must have been held back by the channel
    // window rather than losing bytes to drops.
    auto got = readAll(unread, sprayed);  // everything arrives, in order, once it is read
    ASSERT_EQ(got.size(), sprayed);
    for (size_t i = 0; i < sprayed; ++i)
        ASSERT_EQ(got[i], static_cast<char>(i * 7)) << "at " << i;
    RCH_Destroy(unread);
    RCH_Destroy(rch);
    P2PS_Session_Close(sid);
}

}  // namespace
