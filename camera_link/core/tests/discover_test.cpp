// Local discovery against camera_sim's discovery answers on a loopback address.
#include "camera_sim_process.h"
#include "loopback.h"
#include "qlx_api.h"
#include "qlx_discover.h"

#include <chrono>
#include <cstring>
#include <unistd.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace std::chrono;
using camera_sim::Bytes;
using camera_sim::DiscoveryReply;

// Each test starts the library, points discovery at the simulator's loopback address, and restores
// the route and finalizes afterwards. cam is a simulator process whose discovery answers a test
// may replace.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
        // The request goes from the camera's own loopback address straight to it instead of a broadcast.
        qlx_discover_set_route_for_test({cam.options().address}, cam.options().address);
    }
    void TearDown() override
    {
        qlx_discover_set_route_for_test({}, "");
        EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
    }

    // Runs one discovery; the records by identifier.
    std::map<std::string, QLX_LocalCameraInfo> discover(uint32_t searchMs, int32_t* result = nullptr)
    {
        int32_t count = -1;
        QLX_LocalCameraInfo* list = nullptr;
        int32_t r = QLX_Discover(searchMs, &count, &list);
        if (result)
            *result = r;
        std::map<std::string, QLX_LocalCameraInfo> found;
        for (int32_t i = 0; i < count; ++i)
            found[list[i].identifier] = list[i];
        EXPECT_EQ(found.size(), static_cast<size_t>(count < 0 ? 0 : count)) << "an identifier listed twice";
        if (list)
            QLX_FreeLocalCameraList(list);
        return found;
    }

    // By default the reply passes every check, with size 356 and protocol 2; the tests change one
    // field at a time.
    static DiscoveryReply reply(const std::string& id, uint32_t size = 356, uint8_t protocol = 2)
    {
        DiscoveryReply r;
        r.identifier = id;
        r.size = size;
        r.protocol = protocol;
        return r;
    }

    camera_sim::Process cam;
};

TEST_F(Discovery, RepeatedAnswersListTheCameraOnceWithEveryField)
{
    auto t0 = steady_clock::now();
    int32_t result = 0;
    auto found = discover(600, &result);
    auto took = steady_clock::now() - t0;
    EXPECT_EQ(result, QLX_Result_Success);
    // Discovery waits out its whole window even after an answer arrives, so it takes at least 600
    // ms.
    EXPECT_GE(took, milliseconds(600));
    // Ends with its window: far short of the 600 s of a window taken in seconds, and of a machine's delays.
    EXPECT_LT(took, milliseconds(60000));

    ASSERT_EQ(found.size(), 1u);
    const QLX_LocalCameraInfo& r = found.begin()->second;
    EXPECT_STREQ(r.identifier, "SIMCAM0001");
    EXPECT_STREQ(r.address, cam.options().address.c_str());
    EXPECT_STREQ(r.version, "V.04.04.04.07");
    EXPECT_STREQ(r.cameraName, "camera_sim");
    const uint8_t port[2] = {0xD9, 0x03};  // 55555 as the camera sent it, kept in that byte order
    EXPECT_EQ(std::memcmp(&r.port, port, 2), 0);
    // The data block comes through as the simulator filled it, with bytes counting up from 0xA0.
    EXPECT_EQ(r.data[0], 0xA0);
    EXPECT_EQ(r.data[39], 0xA0 + 39);

    // A request every 200 ms, each the same 20 bytes naming the receiving port.
    std::vector<Bytes> requests = cam.control().discoveryRequests();
    ASSERT_GE(requests.size(), 2u);
    const Bytes& q = requests[0];
    ASSERT_EQ(q.size(), 20u);
    const uint8_t head[] = {
        0xFF,                    // frame start
        0x00, 0x10,              // inner length 16
        0x00, 0x00, 0x00, 0x01,  // command id 1
        0x00, 0x0A,              // data length 10
    };
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), q.begin()));
    const uint8_t tail[] = {
        0x00, 0x00, 0x00, 0x04,  // 4
        0x00, 0x00, 0x00, 0x02,  // 2
    };
    // Bytes 9 and 10, between head and tail, are not compared; the tail covers bytes 11 to 18.
    EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), q.begin() + 11));
    // The last byte must be the low 8 bits of the sum of the 19 bytes before it.
    uint8_t sum = 0;
    for (int i = 0; i < 19; ++i)
        sum = static_cast<uint8_t>(sum + q[i]);
    EXPECT_EQ(q[19], sum);
    // Every request sent in the window is byte-identical to the first.
    for (const Bytes& other : requests)
        EXPECT_EQ(other, q);
}

// Size 356 is listed only with protocol 2, and size 100 with protocol 1 or 3; protocol 0, sizes
// 101 or 357, a bad sum, command id 1, comm type 2 or a foreign address are dropped. Valid replies
// in the same window are still listed.
TEST_F(Discovery, EveryMalformedReplyIsDroppedAndTheRestListed)
{
    auto& c = cam.control();
    c.clearDiscoveryReplies();
    struct Case {
        const char* id;
        bool listed;
        void (*bend)(DiscoveryReply&);
    };
    const Case cases[] = {
        {"GOOD356", true, [](DiscoveryReply&) {}},
        {"GOOD100", true,
         [](DiscoveryReply& r) {
             r.size = 100;
             r.protocol = 1;
         }},
        {"PROTO3SHORT", true,
         [](DiscoveryReply& r) {
             r.size = 100;
             r.protocol = 3;
         }},
        {"PROTO0SHORT", false,
         [](DiscoveryReply& r) {
             r.size = 100;
             r.protocol = 0;
         }},
        {"PROTO1LONG", false, [](DiscoveryReply& r) { r.protocol = 1; }},
        {"PROTO3LONG", false, [](DiscoveryReply& r) { r.protocol = 3; }},
        {"BADSUM", false, [](DiscoveryReply& r) { r.sumOk = false; }},
        {"COMMAND1", false, [](DiscoveryReply& r) { r.commandId = 1; }},
        {"COMMTYPE2", false, [](DiscoveryReply& r) { r.commType = 2; }},
        {"SIZE101", false,
         [](DiscoveryReply& r) {
             r.size = 101;
             r.protocol = 1;
         }},
        {"SIZE357", false, [](DiscoveryReply& r) { r.size = 357; }},
        {"ELSEWHERE", false, [](DiscoveryReply& r) { r.address = "10.9.8.7"; }},
    };
    for (const auto& k : cases) {
        DiscoveryReply r = reply(k.id);
        k.bend(r);
        c.addDiscoveryReply(r);
    }
    auto found = discover(500);
    for (const auto& k : cases)
        EXPECT_EQ(found.count(k.id), k.listed ? 1u : 0u) << k.id;
    // The size-100 reply is listed with an empty camera name.
    EXPECT_STREQ(found["GOOD100"].cameraName, "");
}

TEST_F(Discovery, TwoIdentifiersOnOneAddressNamesAndVersionText)
{
    auto& c = cam.control();
    c.clearDiscoveryReplies();
    DiscoveryReply first = reply("CAMERA1");
    first.name = Bytes(63, 'N');  // no terminator in the reply
    // Each version byte becomes a two-digit decimal group after "V.", so 1, 20, 1, 0 give
    // V.01.20.01.00.
    first.version[0] = 1;
    first.version[1] = 20;
    first.version[2] = 1;
    first.version[3] = 0;
    c.addDiscoveryReply(first);
    DiscoveryReply second = reply("CAMERA2");
    const std::string utf8Name = "\xE8\xA1\xA8\xE7\xA4\xBA";  // "表示", UTF-8 on the wire
    second.name = Bytes(utf8Name.begin(), utf8Name.end());
    c.addDiscoveryReply(second);
    DiscoveryReply sixteen = reply("ABCDEFGHIJKLMNOP");  // fills the identifier field: no terminator
    c.addDiscoveryReply(sixteen);

    auto found = discover(500);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(std::string(found["CAMERA1"].cameraName), std::string(63, 'N'));
    EXPECT_STREQ(found["CAMERA1"].version, "V.01.20.01.00");
    EXPECT_STREQ(found["CAMERA2"].address, cam.options().address.c_str());
    EXPECT_STREQ(found["CAMERA2"].cameraName, "\x95\x5C\x8E\xA6");  // in the suite's narrow code page
    // An identifier filling all 16 bytes is listed cut to its first 15 characters, which is why
    // the lookup key drops the P.
    EXPECT_EQ(std::string(found["ABCDEFGHIJKLMNO"].identifier), "ABCDEFGHIJKLMNO");
}

TEST_F(Discovery, AFloodOfDistinctRepliesListsNoMoreThanTheCameraTableHolds)
{
    auto& c = cam.control();
    c.clearDiscoveryReplies();
    // 300 distinct identifiers are offered, but only 256 may come back.
    for (int i = 0; i < 300; ++i)
        c.addDiscoveryReply(reply("FLOOD" + std::to_string(i), 100, 1));
    auto found = discover(1000);
    EXPECT_EQ(found.size(), 256u);
}

TEST_F(Discovery, NoCameraAnsweringGivesNoList)
{
    cam.control().clearDiscoveryReplies();
    int32_t count = -1;
    // The list starts as a non-null marker so that the test can see it set to null when no camera
    // answers.
    QLX_LocalCameraInfo* list = reinterpret_cast<QLX_LocalCameraInfo*>(1);
    EXPECT_EQ(QLX_Discover(500, &count, &list), QLX_Result_Success);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(Discovery, ReceivingSocketThatCannotBeMadeIsAFailure)
{
    // With no descriptor left the receiving socket cannot be made.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    // dup(0) returns the lowest free descriptor. With the soft limit set to that number, no
    // descriptor at or above it can be opened, and every lower one is in use.
    int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int32_t count = -1;
    QLX_LocalCameraInfo* list = nullptr;
    int32_t r = QLX_Discover(500, &count, &list);
    // The old limit is put back right after the call, before the checks, so that later tests and
    // TearDown have descriptors again.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r, QLX_Result_Failure);
    // On this failure the outputs are still set: count is zero and there is no list.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
