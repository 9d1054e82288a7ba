// Every request of the command set gets a reply of the right shape; set requests change what the
// matching get requests answer.
#include "sim_fixture.h"

namespace camera_sim {
namespace {

using CommandSetTest = CameraSimFixture;

Bytes Padded(const std::string& text, size_t width)
{
    Bytes field(width, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

TEST_F(CommandSetTest, EveryRequestGetsItsReply)
{
    // Rows run in order: a get follows the set that chose its value.
    const struct {
        uint32_t request;
        Bytes data;
        Bytes reply;  // the reply data, whole
    } rows[] = {
        {0x10002, {}, {0x01, 0x00}},                   // firmware update: result, cause
        {0x10005, Bytes(266, 0), {0x01, 0x17, 0x74}},  // live start: camera audio port 6004
        {0x10006, {}, {0x01}},                         // live stop
        {0x1000B, {0x01}, {0x01}},                     // resolution one step down
        {0x1001D, {}, {0x01, 4, 4, 4, 7, 0x00}},       // check firmware: newest version, cause
        {0x1001E, {0x02}, {0x01}},                     // night vision mode 2
        {0x1001F, {}, {0x01, 0x02}},
        {0x10020, {0x01}, {0x01}},  // night vision status 1
        {0x10021, {}, {0x01, 0x01}},
        {0x10026, {0x00, 0x00, 0x00, 0x09, 0x01}, {0x01}},                          // talk mode on
        {0x10027, {0x00, 0x00, 0x30, 0x39, 0x00}, {0x01, 0x00, 0x00, 0x30, 0x39}},  // off: block timestamp
        {0x10028, {0x07}, {0x01}},                                                  // volume 7
        {0x10029, {}, {0x01, 0x07}},
        {0x10030, {}, {0x01, 0xCC}},  // RSSI -52
        {0x10034, {}, {0x01}},        // stop contents
        {0x10048, {}, {0x01}},        // stop time-lapse
        {0x1004C, {0x00}, {0x01}},    // SD setting 0
        {0x1004E, {}, {0x01, 0x00}},
        {0x10052, {0x05}, {0x01}},  // microphone sensitivity 5
        {0x10053, {}, {0x01, 0x05}},
        {0x10054, {0x02}, {0x01}},                                                        // live resolution 2
        {0x10056, {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x09}, {0x01}},  // one region
        {0x10057, {}, {0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x09}},
        {0x10058, {}, {0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},  // MAC address
        {0x1005A, {0x00, 0x3C}, {0x01}},                            // night vision maximum 60
        {0x1005F, {0x07, 0xEA, 12, 14, 6, 50, 0}, {0x01}},          // time 2026-12-14 06:50:00
        {0x10060, {}, {0x01, 0x07, 0xEA, 12, 14, 6, 50, 0}},
        {0x10065, {0x00, 0x00, 0x00, 0x10}, {0x01}},  // exposure 1.6 (16 tenths)
        {0x10066, {}, {0x01, 0x00, 0x00, 0x00, 0x10}},
        {0x1006B, Bytes(336, 0), {0x01}},  // user connection check
    };
    for (const auto& row : rows) {
        Frame reply = Exchange(row.request, row.data);
        EXPECT_EQ(reply.commandId, row.request + 0x10000) << std::hex << row.request;
        EXPECT_EQ(reply.data, row.reply) << std::hex << row.request;
        EXPECT_EQ(reply.dataLength, row.reply.size());
    }
}

TEST_F(CommandSetTest, RecordingInformationAndCameraName)
{
    Frame info = Exchange(0x1003B, {0x00, 0x01, 0x01});
    ASSERT_EQ(info.data.size(), 38u);
    EXPECT_EQ(info.data[1], 1);                     // sizes valid
    EXPECT_EQ(GetBe32(info.data, 2), 0x00000008u);  // total 32 GiB: high word 8
    EXPECT_EQ(info.data[30], 1);                    // storage status item

    EXPECT_EQ(Exchange(0x10067, Padded("garden", 256)).data, Bytes{1});
    Frame name = Exchange(0x10068, {});
    EXPECT_EQ(name.data.size(), 257u);
    EXPECT_EQ((Bytes(name.data.begin() + 1, name.data.end())), Padded("garden", 256));
}

}  // namespace
}  // namespace camera_sim
