/*
 * Tests the framing of command messages. EncodeFrame builds a frame from a start byte, a
 * big-endian inner length, the command id, the data length, the data and a one-byte sum.
 * FrameReader cuts such frames out of a byte stream that arrives in pieces of any size. Each test
 * feeds bytes and then drains frames with next() until it returns false, so a frame split across
 * feeds appears only once its last byte arrives. Junk bytes and impossible lengths are counted in
 * skippedBytes, while a frame with a bad sum is still returned, with sumOk cleared.
 */
#include "frame.h"

#include <gtest/gtest.h>

namespace camera_sim {
namespace {

// Drains the reader: next() fills f and returns true while a complete frame is buffered, so one
// call after a feed collects every frame that feed completed.
std::vector<Frame> ReadAll(FrameReader& reader)
{
    std::vector<Frame> out;
    Frame f;
    while (reader.next(f))
        out.push_back(f);
    return out;
}

TEST(FrameWriter, EncodesHeaderDataAndSum)
{
    Bytes expected{
        0xFF,                    // start byte
        0x00, 0x07,              // inner length: 6 + 1
        0x00, 0x02, 0x00, 0x62,  // command id 0x20062
        0x00, 0x01,              // data length
        0x01,                    // result
        0x6C,                    // sum of the bytes before: 0xFF+0x07+0x02+0x62+0x01+0x01 = 0x16C
    };
    // Worked: the inner length 7 counts the 4-byte id, the 2-byte data length and 1 data byte, and
    // the sum keeps only the low byte, so 0x16C becomes 0x6C.
    EXPECT_EQ(EncodeFrame(0x20062, {0x01}), expected);
}

TEST(FrameReader, CutsFramesWhateverTheReads)
{
    Bytes a = EncodeFrame(0x10001, {});
    Bytes b = EncodeFrame(0x10062, Bytes(65, 'x'));
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    // Chunks of 1, 5 and 11 bytes split both frames at many points, headers included, and the full
    // size feeds everything at once.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{11}, stream.size()}) {
        FrameReader reader;
        std::vector<Frame> got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk is clipped with min so no feed reads past the end of the stream.
            reader.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            for (auto& f : ReadAll(reader))
                got.push_back(f);
        }
        ASSERT_EQ(got.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ(got[0].bytes, a);
        EXPECT_EQ(got[1].commandId, 0x10062u);
        EXPECT_EQ(got[1].data, Bytes(65, 'x'));
    }
}

TEST(FrameReader, SkipsJunkAndImpossibleLengths)
{
    Bytes frame = EncodeFrame(0x1000A, {});
    Bytes stream{
        0x12, 0x34,        // junk
        0xFF, 0x00, 0x02,  // a start byte whose inner length (2) cannot be a frame
        0xFF, 0x10, 0x00,  // one whose frame would exceed 1400 bytes
    };
    stream.insert(stream.end(), frame.begin(), frame.end());
    FrameReader reader;
    reader.feed(stream.data(), stream.size());
    auto got = ReadAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, frame);
    // 8 skipped bytes: the 2 junk bytes plus the two 3-byte false starts. An inner length of 2 is
    // below the 6 bytes the id and data length need, and 0x1000 gives a frame over 1400 bytes.
    EXPECT_EQ(reader.skippedBytes(), 8u);
}

TEST(FrameReader, KeepsFrameWithWrongSumMarked)
{
    Bytes frame = EncodeFrame(0x10029, {});
    // Flipping the low bit of the last byte corrupts only the sum, so the frame is still cut by
    // its length but reported with sumOk false.
    frame.back() ^= 0x01;
    FrameReader reader;
    reader.feed(frame.data(), frame.size());
    auto got = ReadAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].sumOk);
}

TEST(FrameReader, CutsByInnerLengthWhenDataLengthDiffers)
{
    // The talk-mode request: D says 4, the frame carries 5 data bytes (L = 11).
    Bytes frame{
        0xFF, 0x00, 0x0B,        // inner length 11
        0x00, 0x01, 0x00, 0x26,  // 0x10026
        0x00, 0x04,              // D = 4
        0x00, 0x00, 0x30, 0x39,  // timestamp 12345
        0x01,                    // flag
    };
    // The sum covers every byte before it, start byte included, truncated to 8 bits, which is the
    // same rule EncodeFrame follows.
    uint8_t sum = 0;
    for (uint8_t b : frame)
        sum = static_cast<uint8_t>(sum + b);
    frame.push_back(sum);
    FrameReader reader;
    reader.feed(frame.data(), frame.size());
    auto got = ReadAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].sumOk);
    // dataLength reports D as sent, while data holds all 5 bytes the inner length implies: 11
    // minus the 6 bytes of id and data length.
    EXPECT_EQ(got[0].dataLength, 4);
    EXPECT_EQ(got[0].data, (Bytes{0x00, 0x00, 0x30, 0x39, 0x01}));
}

}  // namespace
}  // namespace camera_sim
