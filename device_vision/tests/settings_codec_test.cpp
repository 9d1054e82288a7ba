// Detector settings: checks, golden request payloads and replies read back.
#include "settings_codec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavikw;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs one encoder into a 32-byte stack buffer and returns its result with exactly the w.size()
// bytes it wrote. A refusal therefore shows up as an empty vector only when the encoder wrote
// nothing before refusing.
template <typename Record>
std::pair<TavikW_Result, Bytes> Pack(TavikW_Result (*put)(LeWriter&, const Record&), const Record& rec)
{
    // 32 bytes holds the largest record packed in these tests, the 17-byte angles payload.
    uint8_t buf[32];
    LeWriter w(buf, sizeof buf);
    const TavikW_Result r = put(w, rec);
    return {r, Bytes(buf, buf + w.size())};
}

}  // namespace

TEST(Thresholds, PetTravelsLast)
{
    // The record's fields are in the order body, hand, pet, face, recognition. The payload sends
    // body, hand, face, recognition, pet as 16-bit little-endian values, so 1..5 goes out as 1, 2,
    // 4, 5, 3.
    const auto [r, bytes] = Pack(&PutThresholds, TavikW_Thresholds{1, 2, 3, 4, 5});
    ASSERT_EQ(r, 1);
    const Bytes expected = {
        0x01, 0x00,  // body
        0x02, 0x00,  // hand
        0x04, 0x00,  // face
        0x05, 0x00,  // face recognition
        0x03, 0x00,  // pet
    };
    EXPECT_EQ(bytes, expected);
}

TEST(Thresholds, RangesCheckedBeforeAnythingIsWritten)
{
    struct Case {
        TavikW_Thresholds t;
        TavikW_Result result;
    };
    // By these cases recognition accepts 0 while pet and hand do not. 1000 is accepted and 1001 or
    // -1 is refused.
    const Case cases[] = {
        {{500, 500, 500, 500, 0}, 1},  // recognition may be 0
        {{500, 500, 0, 500, 500}, 2},  // pet 0
        {{1000, 1000, 1000, 1000, 1000}, 1},
        {{1001, 1, 1, 1, 1}, 2},
        {{1, 0, 1, 1, 1}, 2},
        {{1, 1, 1, 1001, 1}, 2},
        {{1, 1, 1, 1, 1001}, 2},
        {{1, 1, 1, 1, -1}, 2},
    };
    for (const Case& c : cases) {
        const auto [r, bytes] = Pack(&PutThresholds, c.t);
        EXPECT_EQ(r, c.result) << c.t.body << " " << c.t.hand << " " << c.t.pet;
        if (r != 1) {
            // A refused record must leave the buffer empty, so every range is checked before the
            // first write.
            EXPECT_TRUE(bytes.empty());
        }
    }
}

TEST(Thresholds, RepliesSignExtended)
{
    // The 0xFFFF in the first slot must come back as -1, so ReadThresholds sign-extends each
    // 16-bit value.
    const Bytes reply = {0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00};
    LeReader r(reply.data(), reply.size());
    TavikW_Thresholds t{};
    ReadThresholds(r, t);
    EXPECT_EQ(t.body, -1);
    EXPECT_EQ(t.hand, 2);
    EXPECT_EQ(t.face, 3);
    EXPECT_EQ(t.faceRecognition, 4);
    EXPECT_EQ(t.pet, 5);
}

TEST(SizeRanges, PetLastAndEveryRangeChecked)
{
    // Size ranges are min/max pairs in the record order body, hand, pet, face. On the wire face
    // comes before pet, and face max 8192 is written as 0x00, 0x20.
    const auto [r, bytes] = Pack(&PutSizeRanges, TavikW_SizeRanges{20, 21, 22, 23, 24, 25, 26, 8192});
    ASSERT_EQ(r, 1);
    const Bytes expected = {
        0x14, 0x00, 0x15, 0x00,  // body min, max
        0x16, 0x00, 0x17, 0x00,  // hand min, max
        0x1A, 0x00, 0x00, 0x20,  // face min, max
        0x18, 0x00, 0x19, 0x00,  // pet min, max
    };
    EXPECT_EQ(bytes, expected);
    // Refused cases: body min above its max, face max 8193, pet min 19, and pet min 30 above pet
    // max 29.
    EXPECT_EQ(Pack(&PutSizeRanges, TavikW_SizeRanges{200, 100, 20, 20, 20, 20, 20, 20}).first, 2);
    EXPECT_EQ(Pack(&PutSizeRanges, TavikW_SizeRanges{20, 20, 20, 20, 20, 20, 20, 8193}).first, 2);
    EXPECT_EQ(Pack(&PutSizeRanges, TavikW_SizeRanges{20, 20, 20, 20, 19, 20, 20, 20}).first, 2);
    EXPECT_EQ(Pack(&PutSizeRanges, TavikW_SizeRanges{20, 20, 20, 20, 30, 29, 20, 20}).first, 2);
}

TEST(Angles, MaskSetsPerKind)
{
    struct Case {
        int32_t value;
        int kind;
        bool valid;
    };
    // 0x1001 passes for every kind, and 0x2002 passes only for pet and face. Face refuses 0x1000
    // and 0. Body refuses 0xFFFFFF, and kind 4 is refused outright.
    const Case cases[] = {
        {0x1001, AngleBody, true},          {0x1001, AngleHand, true},
        {0x1001, AnglePet, true},           {0x1001, AngleFace, true},
        {0x2002, AngleBody, false},         {0x2002, AngleHand, false},
        {0x2002, AnglePet, true},           {0x2002, AngleFace, true},
        {0x1000, AngleFace, false},         {0, AngleFace, false},
        {0x1001 | 0x8008, AngleBody, true}, {0xFFFFFF, AngleFace, true},
        {0xFFFFFF, AngleBody, false},       {0x1001, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavikw_check_angle_mask(c.value, c.kind) == 0, c.valid) << std::hex << c.value << " " << c.kind;
    // The check returns 0 on success; for these two failures the tests expect the offending value
    // 0x1000 and -1.
    EXPECT_EQ(tavikw_check_angle_mask(0x1000, AngleFace), 0x1000);
    EXPECT_EQ(tavikw_check_angle_mask(0, AngleBody), -1);
}

TEST(Angles, FaceBeforeDirectionByte)
{
    // The record order is body, hand, pet, faceDirection, face. The wire puts the four-byte face
    // mask before the one direction byte.
    const auto [r, bytes] = Pack(&PutAngles, TavikW_Angles{0x1001, 0x8008, 0x2002, 2, 0x800800});
    ASSERT_EQ(r, 1);
    const Bytes expected = {
        0x01, 0x10, 0x00, 0x00,  // body
        0x08, 0x80, 0x00, 0x00,  // hand
        0x02, 0x20, 0x00, 0x00,  // pet
        0x00, 0x08, 0x80, 0x00,  // face
        0x02,                    // face direction
    };
    EXPECT_EQ(bytes, expected);
    // Direction 3 is refused. In the second case hand 0x2002 is refused, because that mask is
    // valid only for pet and face.
    EXPECT_EQ(Pack(&PutAngles, TavikW_Angles{0x1001, 0x1001, 0x1001, 3, 0x1001}).first, 2);
    EXPECT_EQ(Pack(&PutAngles, TavikW_Angles{0x1001, 0x2002, 0x1001, 0, 0x1001}).first, 2);

    LeReader back(bytes.data(), bytes.size());
    TavikW_Angles a{};
    ReadAngles(back, a);
    EXPECT_EQ(a.face, 0x800800);
    EXPECT_EQ(a.faceDirection, 2);
}
