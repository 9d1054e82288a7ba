// The simulated vision unit on its own: replies in headers and blocks, refusals of bad requests, fault
// knobs and control lines. Packets are written out byte by byte.
#include "vision_unit.h"

#include <gtest/gtest.h>

using namespace camera_sim::vision;

namespace {

Bytes Packet(uint8_t code, const Bytes& payload)
{
    Bytes p = {0x7E, code};
    PutLe32(p, static_cast<uint32_t>(payload.size()));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes Fetch(uint8_t code, uint32_t block)
{
    Bytes payload = {code};
    PutLe32(payload, block);
    return Packet(0xFF, payload);
}

}  // namespace

TEST(VisionEngine, StoredSettingAnsweredInHeaderAndBlock)
{
    Engine e;
    const Bytes set = {
        0x7E, 0x01,              // set parameter
        0x04, 0x00, 0x00, 0x00,  // payload 4
        0x32, 0x00, 0x00, 0x00,  // 50
    };
    const Bytes noData = {
        0x7E, 0x00,              // accepted
        0x08, 0x00, 0x00, 0x00,  // 8 bytes follow
        0x00, 0x00, 0x00, 0x00,  // total 0
        0x00, 0x00, 0x00, 0x00,  // 0 blocks
    };
    EXPECT_EQ(e.handle(set).data, noData);
    const Bytes fourBytes = {
        0x7E, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // total 4
        0x01, 0x00, 0x00, 0x00,                                      // 1 block
    };
    EXPECT_EQ(e.handle(Packet(0x02, {})).data, fourBytes);
    const Bytes block = {
        0x7E, 0x00,              // accepted
        0x04, 0x00, 0x00, 0x00,  // length 4
        0x32, 0x00, 0x00, 0x00,  // 50
    };
    EXPECT_EQ(e.handle(Fetch(0x02, 0)).data, block);
    EXPECT_EQ(e.handle(Fetch(0x02, 1)).data[1], badRequestStatus);
}

TEST(VisionEngine, MalformedRequestsRefused)
{
    Engine e;
    Bytes lying = Packet(0x01, {1, 2, 3, 4});
    lying[2] = 5;  // payload length says 5
    EXPECT_EQ(e.handle(lying).data[1], badRequestStatus);
    EXPECT_EQ(e.handle(Packet(0x01, {1, 2, 3})).data[1], badRequestStatus);                 // short payload
    EXPECT_EQ(e.handle(Packet(0x77, {})).data[1], badRequestStatus);                        // unknown code
    EXPECT_EQ(e.handle(Packet(0x00, {0xFE, 0x04, 3, 0, 1, 0})).data[1], badRequestStatus);  // inner cut
    EXPECT_EQ(e.handle(Packet(0x12, {9, 0, 0, 0})).data[1], noFileStatus);
}

TEST(VisionEngine, FaultsSpoilOneMatchingReplyEach)
{
    Engine e;
    e.addScene(RandomScene(1, 200, 0, 0, 0));  // 1610 bytes: two blocks
    const Bytes detect = Packet(0x00, {0xFE, 0x04, 3, 0, 0x01, 0x00, 0});
    e.addFault({FaultKind::Status, 0x00, 1, 9});
    e.addFault({FaultKind::Late, anyCode, headerReply, 250});
    Answer a = e.handle(detect);
    EXPECT_EQ(a.delay.count(), 250);
    EXPECT_EQ(a.data[6] | (a.data[7] << 8), 1610);
    EXPECT_EQ(e.handle(Fetch(0x00, 0)).data.size(), 6u + 1024);
    EXPECT_EQ(e.handle(Fetch(0x00, 1)).data, (Bytes{0x7E, 9, 0, 0, 0, 0}));
    EXPECT_EQ(e.handle(Fetch(0x00, 1)).data.size(), 6u + 586);  // used up

    e.addFault({FaultKind::NoReply, 0x02, headerReply, 0});
    e.addFault({FaultKind::HeaderLength, 0x02, headerReply, 13});
    EXPECT_FALSE(e.handle(Packet(0x02, {})).send);
    EXPECT_EQ(e.handle(Packet(0x02, {})).data.size(), 13u);
    EXPECT_EQ(e.handle(Packet(0x02, {})).data.size(), 14u);
}

TEST(VisionEngine, UploadedFileReadBack)
{
    Engine e;
    Bytes start = {0x04, 0x00};  // text kind
    PutLe32(start, 1500);
    PutText(start, "notes.txt", 40);
    const Answer started = e.handle(Packet(0x20, start));
    ASSERT_EQ(started.data[1], 0);
    const Bytes idBlock = e.handle(Fetch(0x20, 0)).data;
    const Bytes transfer(idBlock.begin() + 6, idBlock.end());
    Bytes content(1500);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 13);
    for (uint32_t block = 0; block < 2; ++block) {
        const uint32_t length = block == 0 ? 1024 : 476;
        Bytes part = transfer;
        PutLe32(part, block);
        PutLe32(part, length);
        part.insert(part.end(), content.begin() + block * 1024, content.begin() + block * 1024 + length);
        ASSERT_EQ(e.handle(Packet(0x21, part)).data[1], 0) << block;
    }
    ASSERT_EQ(e.handle(Packet(0x22, transfer)).data[1], 0);
    EXPECT_EQ(
        e.control("file_data 1"), "ok " + [&] {
            std::string hex;
            char two[3];
            for (uint8_t b : content) {
                std::snprintf(two, sizeof two, "%02x", b);
                hex += two;
            }
            return hex;
        }());
}

TEST(VisionEngine, ControlLines)
{
    Engine e;
    EXPECT_EQ(e.control("scene 5 1 2 3 4"), "ok");
    EXPECT_EQ(e.control("scene 5 1 2 3 256"), "err count out of range");
    EXPECT_EQ(e.control("fault status 0x41 header 3"), "ok");
    EXPECT_EQ(e.handle(Packet(0x41, {})).data[1], 3);
    EXPECT_EQ(e.control("fault melt any header"), "err unknown fault");
    EXPECT_EQ(e.control("file 8 a.wav 0102"), "ok 1");
    EXPECT_EQ(e.control("file_data 1"), "ok 0102");
    EXPECT_EQ(e.control("file_data 2"), "err no such file");
    EXPECT_EQ(e.control("saves"), "ok 0");
    EXPECT_EQ(e.control("reset"), "ok");
    EXPECT_EQ(e.control("file_data 1"), "err no such file");
    EXPECT_EQ(e.control("dance"), "err unknown vision command dance");
}
