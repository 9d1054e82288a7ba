// Frame building, checking and cutting. The stream tests feed real socket reads through the reader the
// receive thread uses, in every shape a TCP stream can take.
#include "tarn_frame.h"

#include "byte_strings.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint32_t id, const Bytes& data)
{
    uint8_t out[TARN_FRAME_BUFFER];
    int32_t n = tarn_make_frame(out, id, data.data(), static_cast<int32_t>(data.size()));
    return Bytes(out, out + n);
}

TEST(FrameBuild, ByteExactFrame)
{
    const Bytes expected = {
        0xFF,                    // start
        0x00, 0x07,              // L = 6 + D
        0x00, 0x01, 0x00, 0x28,  // command id 0x10028 (set volume)
        0x00, 0x01,              // D
        0x32,                    // volume 50
        0x62,                    // sum of the bytes before (0x162)
    };
    EXPECT_EQ(frame(0x10028, {0x32}), expected);
}

TEST(FrameBuild, TalkModeFrameCarriesOneByteMoreThanItsLengthField)
{
    uint8_t out[TARN_FRAME_BUFFER];
    const uint8_t data[5] = {0, 0, 0, 9, 1};
    int32_t n = tarn_make_frame(out, 0x10026, data, 5, 4);
    ASSERT_EQ(n, 15);
    EXPECT_EQ(tarn_be16(out + 1), 11);  // L covers the five data bytes
    EXPECT_EQ(tarn_be16(out + 7), 4);   // the length field says four
}

struct CheckCase {
    const char* name;
    Bytes bytes;
    uint32_t expectedId;
    int32_t result;
};

class FrameCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(FrameCheck, Result)
{
    uint8_t data[TARN_FRAME_BUFFER];
    int32_t length = -1;
    const CheckCase& c = GetParam();
    EXPECT_EQ(tarn_check_packet(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.expectedId, data, &length),
              c.result);
}

Bytes with_sum_off(Bytes b)
{
    b.back() += 1;
    return b;
}
Bytes with_first(Bytes b, uint8_t v)
{
    b[0] = v;
    return b;
}
// D larger than the data the frame holds; the sum is made right so only the length is wrong.
Bytes with_long_d(Bytes b)
{
    b[8] = static_cast<uint8_t>(b[8] + 5);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        sum += b[i];
    b.back() = static_cast<uint8_t>(sum);
    return b;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameCheck,
                         testing::Values(CheckCase{"valid", frame(0x20028, {1}), 0x20028, 1},
                                         CheckCase{"any_id", frame(0x40002, {3}), 0, 1},
                                         CheckCase{"bad_sum", with_sum_off(frame(0x20028, {1})), 0x20028, 2},
                                         CheckCase{"bad_start", with_first(frame(0x20028, {1}), 0xFE), 0x20028, 2},
                                         CheckCase{"not_supported", frame(0x200FF, {}), 0x20028, 5},
                                         CheckCase{"other_id", frame(0x20029, {1}), 0x20028, 7},
                                         CheckCase{"data_beyond_frame", with_long_d(frame(0x20028, {1})), 0x20028, 2},
                                         CheckCase{"largest", frame(0x40017, Bytes(TARN_FRAME_MAX_DATA, 7)), 0, 1},
                                         CheckCase{"too_short", Bytes{0xFF, 0x00, 0x06}, 0, 2}),
                         [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// Writes the chunks into one end of a socket pair and cuts what the other end reads.
class FrameStream : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override
    {
        close(fds_[0]);
        close(fds_[1]);
    }

    std::vector<uint32_t> feed(const std::vector<Bytes>& writes)
    {
        std::vector<uint32_t> ids;
        for (const Bytes& w : writes) {
            ASSERT_WRITE(w);
            // One read per write: the reader sees exactly the pieces the writer made.
            ssize_t n = read(fds_[1], reader_.space(), static_cast<size_t>(reader_.room()));
            EXPECT_EQ(n, static_cast<ssize_t>(w.size()));
            reader_.cut(static_cast<int32_t>(n), [&](const uint8_t* f, int32_t length) {
                uint8_t data[TARN_FRAME_BUFFER];
                int32_t d = 0;
                if (tarn_check_packet(f, length, 0, data, &d) == 1)
                    ids.push_back(tarn_frame_command_id(f));
            });
        }
        return ids;
    }

    void ASSERT_WRITE(const Bytes& w) { ASSERT_EQ(write(fds_[0], w.data(), w.size()), static_cast<ssize_t>(w.size())); }

    int fds_[2] = {-1, -1};
    tarn_frame_reader reader_;
};

using qlx_test::concat;

TEST_F(FrameStream, SplitFrameIsReassembled)
{
    Bytes f = frame(0x20028, {1, 2, 3});
    EXPECT_EQ(
        feed({Bytes(f.begin(), f.begin() + 2), Bytes(f.begin() + 2, f.begin() + 8), Bytes(f.begin() + 8, f.end())}),
        std::vector<uint32_t>({0x20028}));
    EXPECT_EQ(reader_.pending(), 0);
}

TEST_F(FrameStream, CoalescedFramesAreAllTaken)
{
    EXPECT_EQ(feed({concat({frame(0x20028, {1}), frame(0x40002, {2}), frame(0x2000A, {})})}),
              std::vector<uint32_t>({0x20028, 0x40002, 0x2000A}));
}

TEST_F(FrameStream, JunkBeforeAFrameIsSkipped)
{
    EXPECT_EQ(feed({concat({Bytes{0x12, 0x34, 0x56}, frame(0x20028, {1})})}), std::vector<uint32_t>({0x20028}));
    EXPECT_EQ(feed({Bytes{0x00, 0x01}, frame(0x20029, {1})}), std::vector<uint32_t>({0x20029}));
}

TEST_F(FrameStream, JunkThatLooksLikeAHeaderDoesNotHoldTheNextFrame)
{
    // 0xFF 0x00 before a frame reads as a header announcing 259 bytes; the whole frame after it shows
    // that it was junk.
    EXPECT_EQ(feed({Bytes{0xFF, 0x00}, frame(0x20053, {1, 0x21})}), std::vector<uint32_t>({0x20053}));
    EXPECT_EQ(reader_.pending(), 0);
}

TEST_F(FrameStream, BadSumFrameIsDroppedAndTheNextOneStillArrives)
{
    EXPECT_EQ(feed({concat({with_sum_off(frame(0x20028, {1})), frame(0x20029, {2})})}),
              std::vector<uint32_t>({0x20029}));
}

TEST_F(FrameStream, ImpossibleLengthNeverHoldsTheReader)
{
    // A start byte announcing 0xFFFF bytes cannot be a frame: the reader moves on instead of waiting
    // for a frame that would never fit its buffer.
    EXPECT_EQ(feed({concat({Bytes{0xFF, 0xFF, 0xFF, 0x00}, frame(0x20028, {1})})}), std::vector<uint32_t>({0x20028}));
    EXPECT_EQ(reader_.pending(), 0);
}

TEST_F(FrameStream, FullBufferOfGarbageIsDropped)
{
    Bytes garbage(TARN_FRAME_BUFFER, 0xAB);
    EXPECT_TRUE(feed({garbage}).empty());
    EXPECT_EQ(reader_.pending(), 0);
    EXPECT_EQ(feed({frame(0x20028, {1})}), std::vector<uint32_t>({0x20028}));
}

}  // namespace
