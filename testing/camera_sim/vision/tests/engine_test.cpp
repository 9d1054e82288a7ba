// The simulated vision unit on its own: replies in headers and blocks, refusals of bad requests, fault
// knobs and control lines. Packets are written out byte by byte.
#include "vision_unit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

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

namespace {

const Bytes detectRecognition = Packet(0x00, {0xFE, 0x04, 3, 0, 0x04, 0x02, 0});  // face and recognition bits

// The faces of the next detection as (user id, score) pairs, read from its single block.
std::vector<std::pair<int16_t, int16_t>> Recognised(Engine& e)
{
    e.handle(detectRecognition);
    const Bytes block = e.handle(Fetch(0x00, 0)).data;
    std::vector<std::pair<int16_t, int16_t>> faces;
    const size_t count = block.at(6 + 8);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 10 + i * 12 + 8;
        faces.emplace_back(static_cast<int16_t>(block.at(at) | block.at(at + 1) << 8),
                           static_cast<int16_t>(block.at(at + 2) | block.at(at + 3) << 8));
    }
    return faces;
}

using Faces = std::vector<std::pair<int16_t, int16_t>>;

}  // namespace

TEST(VisionEngine, StagedPeopleRecognisedByTheAlbumAndRegistration)
{
    Engine e;
    ASSERT_EQ(e.control("album 4 7 Aoki"), "ok");
    ASSERT_EQ(e.control("people 2 7 8"), "ok");  // a known and an unknown person, two detections
    ASSERT_EQ(e.control("people 1 8"), "ok");
    ASSERT_EQ(e.control("people 1"), "ok");
    EXPECT_EQ(Recognised(e), (Faces{{4, 800}, {-1, 0}}));
    EXPECT_EQ(Recognised(e), (Faces{{4, 800}, {-1, 0}}));
    EXPECT_EQ(Recognised(e), (Faces{{-1, 0}}));
    // Person 8 alone in front of the camera: registering a face makes it user 9 from then on. The
    // registered image and the detection image are whole pictures, downloadable by name.
    ASSERT_EQ(e.handle(Packet(0x50, {9, 0, 0})).data[1], 0);
    for (const char* name : {"face_009_0.jpg", "ImageTemp.jpg"}) {
        const auto jpeg = e.downloadFile(name);
        ASSERT_TRUE(jpeg && jpeg->size() > 2) << name;
        EXPECT_EQ((*jpeg)[0], 0xFF);
        EXPECT_EQ((*jpeg)[1], 0xD8);
    }
    EXPECT_FALSE(e.downloadFile("face_009_1.jpg"));
    EXPECT_EQ(Recognised(e), Faces{});  // nobody: the last scene stays
    EXPECT_EQ(e.handle(Packet(0x50, {9, 1, 0})).data[1], 1);
    ASSERT_EQ(e.control("scenes_clear"), "ok");
    ASSERT_EQ(e.control("people 1 8"), "ok");
    EXPECT_EQ(Recognised(e), (Faces{{9, 800}}));
    ASSERT_EQ(e.handle(Packet(0x00, {0xFE, 0x12, 2, 0, 9, 0})).data[1], 0);  // user 9 deleted
    EXPECT_EQ(Recognised(e), (Faces{{-1, 0}}));
}

TEST(VisionEngine, SceneLengthsAndLoop)
{
    Engine e;
    EXPECT_EQ(e.control("people 2 1"), "ok");
    EXPECT_EQ(e.control("people 1 1 2"), "ok");
    EXPECT_EQ(e.control("loop on"), "ok");
    std::vector<size_t> counts;
    for (int i = 0; i < 7; ++i)
        counts.push_back(Recognised(e).size());
    EXPECT_EQ(counts, (std::vector<size_t>{1, 1, 2, 1, 1, 2, 1}));
    EXPECT_EQ(e.control("scenes_clear"), "ok");    // and the loop ends
    EXPECT_EQ(e.control("people 3600s 3"), "ok");  // a time scene: shown until its time is up
    EXPECT_EQ(e.control("people 1"), "ok");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Recognised(e).size(), 1u);
    EXPECT_EQ(e.control("scenes_clear"), "ok");
    EXPECT_EQ(e.control("people 1 3"), "ok");
    EXPECT_EQ(e.control("people 1"), "ok");
    EXPECT_EQ(Recognised(e).size(), 1u);
    EXPECT_EQ(Recognised(e).size(), 0u);
    EXPECT_EQ(Recognised(e).size(), 0u);
    for (const char* bad : {"people 0 1", "people 5x 1", "people 1 100", "people 1 -1", "people", "album 500 1 a",
                            "album 1 1", "loop maybe"})
        EXPECT_EQ(e.control(bad).substr(0, 3), "err") << bad;
}

// The album kept in a file is the album of the next camera_sim: a face registered in the first run is
// recognised in the second, and the kept album replaces the one the scenario gave before it was taken.
TEST(VisionEngine, AKeptAlbumOutlivesTheRun)
{
    suite::TempDir dir;
    const std::string file = dir.file("album");
    {
        Engine first;
        ASSERT_EQ(first.control("album 0 0 Aoki"), "ok");
        ASSERT_TRUE(first.keepAlbum(file));
        ASSERT_EQ(first.control("people 1 8"), "ok");
        ASSERT_EQ(first.handle(Packet(0x50, {9, 0, 0})).data[1], 0);  // person 8 registered as user 9
    }
    Engine second;
    ASSERT_EQ(second.control("album 1 1 Baba"), "ok");
    ASSERT_TRUE(second.keepAlbum(file));
    ASSERT_EQ(second.control("people 1 8 0 1"), "ok");
    EXPECT_EQ(Recognised(second), (Faces{{9, 800}, {0, 800}, {-1, 0}}));
    // A deletion is kept too.
    ASSERT_EQ(second.handle(Packet(0x00, {0xFE, 0x12, 2, 0, 9, 0})).data[1], 0);
    Engine third;
    ASSERT_TRUE(third.keepAlbum(file));
    ASSERT_EQ(third.control("people 1 8 0"), "ok");
    EXPECT_EQ(Recognised(third), (Faces{{-1, 0}, {0, 800}}));

    std::ofstream(dir.file("broken"), std::ios::binary) << "not an album";
    Engine fourth;
    EXPECT_FALSE(fourth.keepAlbum(dir.file("broken")));
}
