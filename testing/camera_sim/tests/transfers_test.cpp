// camera_sim's multi-frame exchanges through its real sockets: vision command and reply, vision file
// download, firmware upload, storage format.
#include "sim_fixture.h"

namespace camera_sim {
namespace {

using TransfersTest = CameraSimFixture;

// A vision command is first answered by 0x20055 {1}, then by a 0x40017 notification. The
// notification carries this fixed reply unless the test queued one; a refused command gets the
// refusal byte and no notification.
TEST_F(TransfersTest, VisionCommandAcceptedThenAnsweredByNotification)
{
    const Bytes packet{0x7E, 0x55, 0x00, 0x00, 0x00, 0x00};  // code 0x55 (save the album), no payload
    client.request(0x10055, packet);
    EXPECT_EQ(Next(0x20055).data, Bytes{1});
    Bytes emptyReply{
        0x7E, 0x00,              // accepted
        0x08, 0x00, 0x00, 0x00,  // 8 bytes follow
        0x00, 0x00, 0x00, 0x00,  // total 0
        0x00, 0x00, 0x00, 0x00,  // 0 blocks
    };
    // This is the notification's payload when no reply has been queued.
    EXPECT_EQ(Next(0x40017).data, emptyReply);
    EXPECT_EQ(control.waitFrame(0x10055, replyWait)->data, packet);

    // The queued bytes are sent as they are, in place of the fixed reply.
    control.queueVisionReply({0x7E, 0x03});
    client.request(0x10055, packet);
    EXPECT_EQ(Next(0x20055).data, Bytes{1});
    EXPECT_EQ(Next(0x40017).data, (Bytes{0x7E, 0x03}));

    // Refused commands get no vision reply.
    control.setResult(0x10055, 4, 1);
    client.request(0x10055, packet);
    EXPECT_EQ(Next(0x20055).data, Bytes{4});
    EXPECT_FALSE(client.readFrame(0x40017, 300ms));
}

// The request is laid out as sequence, type (BE32), name length (BE16), then a zero-padded
// 256-byte name field: 263 bytes in all.
Bytes FileRequest(uint8_t seq, uint32_t type, const std::string& name)
{
    Bytes d{seq};
    PutBe32(d, type);
    PutBe16(d, static_cast<uint16_t>(name.size()));
    Bytes field(256, 0);
    std::copy(name.begin(), name.end(), field.begin());
    d.insert(d.end(), field.begin(), field.end());
    return d;
}

// The 3000 stored bytes come as a header frame, then three 0x80004 parts. Each part holds
// sequence, part number BE16 at offset 1, length BE32 at offset 3, and its data from offset 7 on.
TEST_F(TransfersTest, VisionFileComesAsHeaderAndParts)
{
    Bytes content(3000);
    // The pattern changes from byte to byte, so a part that is missing or in the wrong order
    // breaks the comparison.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7);
    control.putFile(2, "face.jpg", content);
    client.request(0x10059, FileRequest(9, 2, "face.jpg"));
    Frame header = Next(0x20059);
    Bytes expectedHeader{
        0x01,                    // result
        0x00, 0x00, 0x0B, 0xB8,  // total 3000
        0x09,                    // sequence of the request
        0x00, 0x03,              // 3 parts
        0x00, 0x00, 0x00, 0x00,  // device result
    };
    EXPECT_EQ(header.data, expectedHeader);
    Bytes assembled;
    for (uint16_t part = 1; part <= 3; ++part) {
        Frame f = Next(0x80004);
        ASSERT_EQ(f.data[0], 9);
        ASSERT_EQ(GetBe16(f.data, 1), part);
        uint32_t length = GetBe32(f.data, 3);
        // The length field must count exactly the bytes after the 7-byte part header.
        ASSERT_EQ(length, f.data.size() - 7);
        assembled.insert(assembled.end(), f.data.begin() + 7, f.data.end());
    }
    EXPECT_EQ(assembled, content);

    // After dropFilePart(2) part 2 is skipped, so parts 1 then 3 arrive. announceFileSize makes
    // the header report 70000 even though the file holds 3000 bytes.
    control.dropFilePart(2);
    control.announceFileSize(70000);
    client.request(0x10059, FileRequest(10, 2, "face.jpg"));
    EXPECT_EQ(GetBe32(Next(0x20059).data, 1), 70000u);
    EXPECT_EQ(GetBe16(Next(0x80004).data, 1), 1);
    EXPECT_EQ(GetBe16(Next(0x80004).data, 1), 3);
}

// A missing file gets result byte 2 and device result -11, read as signed from offset 8. No parts
// follow within 300 ms.
TEST_F(TransfersTest, UnknownVisionFileIsRefused)
{
    client.request(0x10059, FileRequest(1, 2, "missing"));
    Frame header = Next(0x20059);
    EXPECT_EQ(header.data[0], 2);
    EXPECT_EQ(static_cast<int32_t>(GetBe32(header.data, 8)), -11);
    EXPECT_FALSE(client.readFrame(0x80004, 300ms));
}

// The request is laid out as sequence, the image header as given, body size (BE32), then part
// count (BE32).
Bytes UploadRequest(uint8_t seq, const Bytes& header, uint32_t bodySize, uint32_t parts)
{
    Bytes d{seq};
    d.insert(d.end(), header.begin(), header.end());
    PutBe32(d, bodySize);
    PutBe32(d, parts);
    return d;
}

// A part is built as handle, number, length, a flag byte, then its data, all wrapped in a 0x80006
// frame. The flag is 1 only for numbers divisible by 100, so parts 1 to 3 carry 0.
Bytes UploadPart(uint32_t handle, uint32_t number, const Bytes& bytes)
{
    Bytes d;
    PutBe32(d, handle);
    PutBe32(d, number);
    PutBe32(d, static_cast<uint32_t>(bytes.size()));
    d.push_back(number % 100 == 0 ? 1 : 0);
    d.insert(d.end(), bytes.begin(), bytes.end());
    return EncodeFrame(0x80006, d);
}

// The body is 2836 bytes, sent in parts of 1368, 1368 and 100. With setProgressEvery(2), progress
// is reported after part 2 and again at part 3. The 8-byte reply holds result, sequence, handle
// (BE32) and the upload port (BE16).
TEST_F(TransfersTest, FirmwareUploadReportsProgressAndResults)
{
    control.setProgressEvery(2);
    const Bytes header(128, 0xAB);
    Bytes body(1368 * 2 + 100);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i);
    client.request(0x1005D, UploadRequest(5, header, static_cast<uint32_t>(body.size()), 3));
    Frame reply = Next(0x2005D);
    ASSERT_EQ(reply.data.size(), 8u);
    EXPECT_EQ(reply.data[0], 1);
    EXPECT_EQ(reply.data[1], 5);
    uint32_t handle = GetBe32(reply.data, 2);
    EXPECT_EQ(GetBe16(reply.data, 6), cam.options().uploadPort);

    CommandClient data(cam.options().address, cam.options().uploadPort);
    for (uint32_t part = 1; part <= 3; ++part) {
        // Parts start at offsets 0, 1368 and 2736. std::min cuts the third part at the body's end,
        // 2836.
        size_t at = (part - 1) * 1368;
        data.send(UploadPart(handle, part,
                             Bytes(body.begin() + static_cast<std::ptrdiff_t>(at),
                                   body.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1368, body.size())))));
    }
    Frame progress = Next(0x4001D);
    EXPECT_EQ(GetBe32(progress.data, 0), handle);
    EXPECT_EQ(GetBe32(progress.data, 4), 2u);
    EXPECT_EQ(GetBe32(Next(0x4001D).data, 4), 3u);  // the last part is always confirmed
    // Both the upload result (0x4001B) and the update result (0x4001C) carry result 1, cause 0,
    // then the handle.
    Bytes result{1, 0};
    PutBe32(result, handle);
    EXPECT_EQ(Next(0x4001B).data, result);
    EXPECT_EQ(Next(0x4001C).data, result);
    // The camera keeps the 128-byte header followed by the body as one image.
    Bytes image = header;
    image.insert(image.end(), body.begin(), body.end());
    EXPECT_EQ(control.uploadedImage(), image);
    EXPECT_EQ(control.frames(0x80006).size(), 3u);
    EXPECT_EQ(control.frames(0x80006)[0].transport, "tcp-data");
}

// One upload connection is reused for all three uploads below.
TEST_F(TransfersTest, FirmwareUploadFailures)
{
    const Bytes header(128, 1);
    CommandClient data(cam.options().address, cam.options().uploadPort);

    // A part out of order breaks the image: result 2, cause 5, and no update follows.
    client.request(0x1005D, UploadRequest(1, header, 10, 1));
    uint32_t handle = GetBe32(Next(0x2005D).data, 2);
    // Part 2 is sent first for a one-part upload.
    data.send(UploadPart(handle, 2, Bytes(10, 0)));
    Frame broken = Next(0x4001B);
    EXPECT_EQ(broken.data[0], 2);
    EXPECT_EQ(broken.data[1], 5);
    EXPECT_FALSE(client.readFrame(0x4001C, 300ms));

    // Results chosen by the test.
    control.setUpdateResult(0, 3);
    client.request(0x1005D, UploadRequest(2, header, 10, 1));
    handle = GetBe32(Next(0x2005D).data, 2);
    data.send(UploadPart(handle, 1, Bytes(10, 0)));
    EXPECT_EQ(Next(0x4001B).data[0], 1);
    Frame update = Next(0x4001C);
    EXPECT_EQ(update.data[0], 0);
    EXPECT_EQ(update.data[1], 3);

    // A refused header opens no upload.
    control.setResult(0x1005D, 7, 1);
    client.request(0x1005D, UploadRequest(3, header, 10, 1));
    EXPECT_EQ(Next(0x2005D).data[0], 7);
}

// Formatting storage is acknowledged with {1}, then two 0x40014 progress frames follow: {0} and
// then {1}.
TEST_F(TransfersTest, FormatStorageIsFollowedByItsProgress)
{
    client.request(0x1003A, {});
    EXPECT_EQ(Next(0x2003A).data, Bytes{1});
    EXPECT_EQ(Next(0x40014).data, Bytes{0});
    EXPECT_EQ(Next(0x40014).data, Bytes{1});
}

}  // namespace
}  // namespace camera_sim
