// Packing of little-endian fields and the checks of reply headers and block replies.
#include "vision_wire.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavikw;
using Bytes = std::vector<uint8_t>;

TEST(LeFields, WrittenAndReadLittleEndianWithSignsKept)
{
    uint8_t buf[16];
    LeWriter w(buf, sizeof buf);
    // u8 keeps only the low byte of 0x1FE. The chain fills 10 of the 16 bytes, so w.size() is 10.
    w.u8(0x1FE).u16(0xFFFE).i32(-2).bytes("ab", 2).zeros(1);
    const Bytes expected = {
        0xFE,                    // u8: low byte only
        0xFE, 0xFF,              // u16
        0xFE, 0xFF, 0xFF, 0xFF,  // i32 -2
        'a',  'b',               // bytes
        0x00,                    // zeros
    };
    EXPECT_EQ(Bytes(buf, buf + w.size()), expected);

    LeReader r(buf, w.size());
    // The first byte, 0xFE, read as signed gives -2.
    EXPECT_EQ(r.s8(), -2);
    EXPECT_EQ(r.u16(), 0xFFFE);
    // Skipping nothing neither moves the position nor fails.
    r.skip(0);
    EXPECT_EQ(r.i32(), -2);
    EXPECT_FALSE(r.failed());
    // 'a' is 0x61 and 'b' is 0x62; read low byte first, they make 0x6261.
    EXPECT_EQ(r.s16(), 0x6261);
    EXPECT_EQ(r.i32(), 0);  // only one byte left: the read fails and yields 0
    EXPECT_TRUE(r.failed());
}

TEST(RequestHeader, StartCodeAndPayloadLength)
{
    uint8_t packet[6];
    // 1036 is 0x040C, written low byte first after the start byte and the code.
    tavikw_put_header(packet, 0x41, 1036);
    const Bytes expected = {
        0x7E,                    // start
        0x41,                    // command code
        0x0C, 0x04, 0x00, 0x00,  // payload length 1036
    };
    EXPECT_EQ(Bytes(packet, packet + 6), expected);
}

TEST(BlockCount, CeilingOf1024)
{
    EXPECT_EQ(BlockCount(0), 0);
    EXPECT_EQ(BlockCount(1), 1);
    EXPECT_EQ(BlockCount(1024), 1);
    EXPECT_EQ(BlockCount(1025), 2);
    // A negative size counts as no blocks at all.
    EXPECT_EQ(BlockCount(-5), 0);
}

namespace {

// A 14-byte reply header: the start byte and status, then the inner length, total and block count
// as little-endian 32-bit fields.
Bytes Header(uint8_t status, int32_t inner, int32_t total, int32_t blocks)
{
    Bytes h(14);
    LeWriter(h.data(), h.size()).u8(0x7E).u8(status).i32(inner).i32(total).i32(blocks);
    return h;
}

}  // namespace

TEST(ReplyHeader, TableOfRepliesToResults)
{
    struct Case {
        const char* what;
        Bytes reply;
        int32_t expected;
        TavikW_Result result;
        uint8_t status;
    };
    // Headers one byte short and one byte long of 14, and one with a wrong start byte; each is
    // refused whatever its fields hold.
    Bytes short13 = Header(0, 8, 0, 0);
    short13.pop_back();
    Bytes long15 = Header(0, 8, 0, 0);
    long15.push_back(0);
    Bytes wrongStart = Header(0, 8, 0, 0);
    wrongStart[0] = 0x7F;
    // In these tables, 1 is success and 40 is a malformed reply. A total of 12 against an expected
    // 4 fails, anySize skips both the total and count checks, and a nonzero status succeeds at any
    // length.
    const Case cases[] = {
        {"no data, none expected", Header(0, 8, 0, 0), 0, 1, 0},
        {"1024 bytes in one block", Header(0, 8, 1024, 1), 1024, 1, 0},
        {"1025 bytes in two blocks", Header(0, 8, 1025, 2), 1025, 1, 0},
        {"1025 bytes in one block", Header(0, 8, 1025, 1), 1025, 40, 0},
        {"another total", Header(0, 8, 12, 1), 4, 40, 0},
        {"any size accepts any count", Header(0, 8, 5000, 1), anySize, 1, 0},
        {"13 bytes", short13, 0, 40, 0},
        {"15 bytes", long15, 0, 40, 0},
        {"inner length 9", Header(0, 9, 0, 0), 0, 40, 0},
        {"wrong start", wrongStart, 0, 40, 0},
        {"refusal of any length", Bytes{0x7E, 0x03}, 0, 1, 3},
        {"empty", Bytes{}, 0, 40, 0},
        {"start byte only", Bytes{0x7E}, 0, 40, 0},
    };
    for (const Case& c : cases) {
        ReplyHeader h;
        EXPECT_EQ(ParseReplyHeader(c.reply.data(), static_cast<int32_t>(c.reply.size()), c.expected, h), c.result)
            << c.what;
        // The status is checked on failing cases too: ParseReplyHeader resets its output first, so
        // it is 0 there.
        EXPECT_EQ(h.status, c.status) << c.what;
    }
}

TEST(BlockReply, TableOfRepliesToResults)
{
    // A block reply: the start byte, status 0, the 4-byte length field, then data bytes of 0x55.
    auto block = [](int32_t field, size_t data) {
        Bytes b = {0x7E, 0x00};
        b.resize(6 + data, 0x55);
        LeWriter(b.data() + 2, 4).i32(field);
        return b;
    };
    struct Case {
        const char* what;
        Bytes reply;
        int32_t length;
        TavikW_Result result;
        uint8_t status;
    };
    // Both the length field and the data length must equal the asked length; if either is off by
    // one, the result is 40.
    const Case cases[] = {
        {"full block", block(1024, 1024), 1024, 1, 0},
        {"short last block", block(1, 1), 1, 1, 0},
        {"field 1024, 1023 data bytes", block(1024, 1023), 1024, 40, 0},
        {"field 1024 in a 1029-byte reply", block(1024, 1023), 1024, 40, 0},
        {"field 1023, 1024 data bytes", block(1023, 1024), 1024, 40, 0},
        {"other length than asked", block(4, 4), 8, 40, 0},
        {"refused", Bytes{0x7E, 0x09}, 1024, 1, 9},
        {"header cut", Bytes{0x7E, 0x00, 0x04}, 0, 40, 0},
        {"empty", Bytes{}, 0, 40, 0},
    };
    for (const Case& c : cases) {
        // Preset to 0xAA, so each case shows that ParseBlockReply writes the status even when it
        // fails early.
        uint8_t status = 0xAA;
        EXPECT_EQ(ParseBlockReply(c.reply.data(), static_cast<int32_t>(c.reply.size()), c.length, status), c.result)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}
