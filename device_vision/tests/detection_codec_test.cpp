// The detection request and the unpacking of detection replies.
#include "detection_check.h"
#include "detection_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tavikw;
using namespace tavikw_test;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds TavikW_FlagCount entries with 1 at each listed index and 0 elsewhere; Flags({}) gives all
// zeros.
std::vector<int32_t> Flags(std::initializer_list<int> set)
{
    std::vector<int32_t> f(TavikW_FlagCount, 0);
    for (int i : set)
        f[static_cast<size_t>(i)] = 1;
    return f;
}

TavikW_Result Parse(const Bytes& data, const std::vector<int32_t>& flags, TavikW_DetectionResult& r)
{
    return ParseDetectionReply(data.data(), static_cast<int32_t>(data.size()), flags.data(), &r);
}

}  // namespace

TEST(DetectionRequest, PassThroughWithTheWireMask)
{
    const auto all = Flags({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // All eleven flags set bits 0 through 10, giving 0x07FF; the pet flag alone is bit 10, 0x0400.
    EXPECT_EQ(DetectionMask(all.data()), 0x07FF);
    EXPECT_EQ(DetectionMask(Flags({TavikW_Flag_Pet}).data()), 0x0400);
    EXPECT_EQ(DetectionMask(Flags({}).data()), 0);

    // Seven bytes hold exactly the request: mark, inner code, two length bytes, two mask bytes and
    // the zero byte.
    uint8_t payload[7];
    LeWriter w(payload, sizeof payload);
    PutDetectionRequest(w, DetectionMask(Flags({TavikW_Flag_Body, TavikW_Flag_Pet, TavikW_Flag_Age}).data()));
    const Bytes expected = {
        0xFE,        // pass-through mark
        0x04,        // inner code: detection
        0x03, 0x00,  // inner length 3
        0x11, 0x04,  // mask: body 0x0001 | age 0x0010 | pet 0x0400
        0x00,        // zero byte
    };
    EXPECT_EQ(Bytes(payload, payload + w.size()), expected);

    int32_t back[TavikW_FlagCount];
    // The reverse mapping: 0x0401 holds bit 0 (body) and bit 10 (pet), so only those two flags
    // come back as 1.
    FlagsFromMask(0x0401, back);
    EXPECT_EQ(std::vector<int32_t>(back, back + TavikW_FlagCount), Flags({TavikW_Flag_Body, TavikW_Flag_Pet}));
}

TEST(DetectionReply, SectionsInWireOrderWithSigns)
{
    // After the six skipped header bytes come the four counts and then the sections in the same
    // order. Each box is four little-endian 16-bit values read as signed. With only the face
    // detection part asked, a face takes eight bytes, so the pet starts at offset 34. The pet's
    // trailing extra byte is read as unsigned.
    const Bytes data = {
        0xFE, 0x04, 0,    0,    0,    0,                 // inner header (skipped)
        0x02,                                            // 6: bodies
        0x00,                                            // 7: hands
        0x01,                                            // 8: faces
        0x01,                                            // 9: pets
        0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00,  // 10: body 0: 10, 20, 30, 40
        0xF6, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00,  // 18: body 1: -10, -32768, 32767, 1
        0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00,  // 26: face detection 5, 6, 7, 8
        0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFC, 0xFF,  // 34: pet -4 confidence...
        0xFF,                                            // 42: pet extra 255 (unsigned)
    };
    const auto flags = Flags({TavikW_Flag_Body, TavikW_Flag_Pet, TavikW_Flag_Face});
    TavikW_DetectionResult r;
    FillUntouched(r);
    ASSERT_EQ(Parse(data, flags, r), 1);
    EXPECT_EQ(r.bodyCount, 2);
    EXPECT_EQ(r.handCount, 0);
    EXPECT_EQ(r.faceCount, 1);
    EXPECT_EQ(r.petCount, 1);
    EXPECT_EQ(r.bodies[1].x, -10);
    EXPECT_EQ(r.bodies[1].y, -32768);
    EXPECT_EQ(r.bodies[1].size, 32767);
    EXPECT_EQ(r.faces[0].x, 5);
    EXPECT_EQ(r.faces[0].confidence, 8);
    // The direction flag is off, so yaw keeps the fill pattern.
    EXPECT_EQ(r.faces[0].yaw, untouchedValue);
    EXPECT_EQ(r.pets[0].confidence, -4);
    EXPECT_EQ(r.pets[0].extra, 255);
}

TEST(DetectionReply, NarrowFacePartsSignExtended)
{
    // With the detection part off, each face starts at its age part. Each byte and 16-bit value is
    // sign-extended into int32_t, so 0x80 gives -128 and 0x00 0x80 gives -32768, while 0x2C 0x01
    // gives 300.
    const Bytes data = {
        0xFE, 0x04, 0,    0,    0,    0,     // inner header
        0,    0,    1,    0,                 // one face
        0xFF, 0x2C, 0x01,                    // age -1, confidence 300
        0x80, 0x00, 0x80,                    // gender -128, confidence -32768
        0x7F, 0x81,                          // gaze 127, -127
        0x9C, 0xFF, 0x64, 0x00,              // blink -100, 100
        0x01, 0xFF, 0x02, 0xFE, 0x03, 0x80,  // expression 1, -1, 2, -2, 3, degree -128
    };
    const auto flags =
        Flags({TavikW_Flag_Age, TavikW_Flag_Gender, TavikW_Flag_Gaze, TavikW_Flag_Blink, TavikW_Flag_Expression});
    TavikW_DetectionResult r;
    FillUntouched(r);
    ASSERT_EQ(Parse(data, flags, r), 1);
    const TavikW_FaceResult& f = r.faces[0];
    EXPECT_EQ(f.x, untouchedValue);  // detection part not asked for
    EXPECT_EQ(f.age, -1);
    EXPECT_EQ(f.ageConfidence, 300);
    EXPECT_EQ(f.gender, -128);
    EXPECT_EQ(f.genderConfidence, -32768);
    EXPECT_EQ(f.gazeLeftRight, 127);
    EXPECT_EQ(f.gazeUpDown, -127);
    EXPECT_EQ(f.blinkLeft, -100);
    EXPECT_EQ(f.blinkRight, 100);
    EXPECT_EQ(std::vector<int32_t>(f.expression, f.expression + 6), (std::vector<int32_t>{1, -1, 2, -2, 3, -128}));
    EXPECT_EQ(f.recognitionUserId, untouchedValue);
}

TEST(DetectionReply, CountsAboveCapacityKeepLaterSectionsAligned)
{
    // 40 bodies, 12 pets: 35 and 10 are kept, and the face behind the extra bodies is still read right.
    camera_sim::vision::Scene scene = camera_sim::vision::RandomScene(7, 40, 0, 1, 12);
    const auto flags = Flags({TavikW_Flag_Body, TavikW_Flag_Pet, TavikW_Flag_Face, TavikW_Flag_Recognition});
    // The reply carries all 40 bodies and 12 pets, so the five unkept bodies must be stepped over
    // before the face is read.
    const Bytes data = camera_sim::vision::EncodeDetection(scene, DetectionMask(flags.data()));
    TavikW_DetectionResult r;
    FillUntouched(r);
    ASSERT_EQ(Parse(data, flags, r), 1);
    ExpectDetection(r, scene, flags.data());
}

TEST(DetectionReply, TruncatedGives40WithCountsClearedAndNothingWritten)
{
    camera_sim::vision::Scene scene = camera_sim::vision::RandomScene(8, 3, 2, 2, 1);
    const auto flags = Flags({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Bytes data = camera_sim::vision::EncodeDetection(scene, DetectionMask(flags.data()));
    // Cuts of 1 and 9 bytes drop the tail; size - 10 leaves the 10 bytes of header and counts,
    // size - 9 leaves 9; a cut of size leaves nothing. Each cut must give 40 with zero counts and
    // no box written.
    for (size_t cut : {size_t{1}, size_t{9}, data.size() - 10, data.size() - 9, data.size()}) {
        Bytes shorter(data.begin(), data.end() - static_cast<long>(cut));
        TavikW_DetectionResult r;
        FillUntouched(r);
        EXPECT_EQ(Parse(shorter, flags, r), 40) << cut;
        EXPECT_EQ(r.bodyCount, 0);
        EXPECT_EQ(r.handCount, 0);
        EXPECT_EQ(r.faceCount, 0);
        EXPECT_EQ(r.petCount, 0);
        EXPECT_EQ(r.bodies[0].x, untouchedValue) << cut;
    }
}

TEST(DetectionReply, AllFlagsOffStoresCountsOnly)
{
    // Counts 3, 4, 0, 2 and no sections: with every flag off the sections take no bytes, so these
    // ten bytes are a whole reply.
    const Bytes data = {0xFE, 0x04, 0, 0, 0, 0, 3, 4, 0, 2};
    TavikW_DetectionResult r;
    FillUntouched(r);
    ASSERT_EQ(Parse(data, Flags({}), r), 1);
    EXPECT_EQ(r.bodyCount, 3);
    EXPECT_EQ(r.handCount, 4);
    EXPECT_EQ(r.petCount, 2);
    EXPECT_EQ(r.bodies[0].x, untouchedValue);
}

TEST(DetectionTotal, CheckedBeforeAllocation)
{
    const auto all = Flags({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto faceOnly = Flags({TavikW_Flag_Face});
    // Ten bytes of header and counts plus 255 entries of each kind at 8, 8, 38 and 9 bytes: 10 +
    // 255 × 63 = 16075.
    const int32_t largest = 10 + 255 * (8 + 8 + 38 + 9);
    EXPECT_EQ(LargestDetectionReply(all.data()), largest);
    struct Case {
        int32_t total, blocks;
        const std::vector<int32_t>& flags;
        TavikW_Result result;
    };
    // Blocks are 1024 bytes: 2048 needs exactly 2 and 2049 exactly 3, and any other count is
    // refused. With faces alone each entry is 8 bytes, so one byte past 10 + 255 × 8 fails.
    const Case cases[] = {
        {10, 1, all, 1},                         // counts only
        {9, 1, all, 40},                         // too small for the counts
        {largest, BlockCount(largest), all, 1},  // the largest possible
        {largest + 1, BlockCount(largest + 1), all, 40},
        {10 + 255 * 8 + 1, 3, faceOnly, 40},  // more than faces alone can take
        {2048, 3, all, 40},                   // block count not matching
        {2049, 2, all, 40},
        {2049, 3, all, 1},
        {-1, 0, all, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDetectionTotal(c.total, c.blocks, c.flags.data()), c.result) << c.total << " " << c.blocks;
}

TEST(DetectionReply, EveryFlagCombinationMatchesWhatTheCameraEncoded)
{
    std::mt19937 rng(1234);
    // All 2^11 combinations, with bit i of the counter setting flag i; scenes hold at most 3 of
    // each kind and 2 pets.
    for (int combination = 0; combination < (1 << TavikW_FlagCount); ++combination) {
        std::vector<int32_t> flags(TavikW_FlagCount);
        for (int i = 0; i < TavikW_FlagCount; ++i)
            flags[static_cast<size_t>(i)] = (combination >> i) & 1;
        const auto scene = camera_sim::vision::RandomScene(rng(), rng() % 4, rng() % 4, rng() % 4, rng() % 3);
        const Bytes data = camera_sim::vision::EncodeDetection(scene, DetectionMask(flags.data()));
        TavikW_DetectionResult r;
        FillUntouched(r);
        ASSERT_EQ(Parse(data, flags, r), 1) << combination;
        ExpectDetection(r, scene, flags.data());
        // An ASSERT failing inside ExpectDetection only returns from that helper, so this ends the
        // loop at the first fatal failure.
        if (HasFatalFailure())
            return;
    }
}
