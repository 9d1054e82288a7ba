/*
 * Checks the threshold, size-range and angle records and packs them into set payloads, and unpacks
 * get replies in the same byte order. Each Put function runs all its checks before its first
 * write, so a refused record leaves the writer untouched.
 */
#include "settings_codec.h"

#include <initializer_list>

namespace tavikw {
namespace {

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Both ends must lie in 20..8192 with min not above max: 20 and 8192 pass, while 100 and 50 fail.
bool ValidRange(int32_t min, int32_t max)
{
    constexpr int32_t smallest = 20, largest = 8192;
    return InRange(min, smallest, largest) && InRange(max, smallest, largest) && max >= min;
}

constexpr int32_t fourMasks[] = {0x1001, 0x8008, 0x40040, 0x200200};
constexpr int32_t twelveMasks[] = {0x1001,  0x2002,  0x4004,   0x8008,   0x10010,  0x20020,
                                   0x40040, 0x80080, 0x100100, 0x200200, 0x400400, 0x800800};

}  // namespace

// Clears each mask of the kind's set whose bits are all present; the bits of a partly present mask
// remain. For the body kind, 0x1001 | 0x8008 = 0x9009 ends at 0, while 0x1000 alone stays 0x1000
// and is refused.
int32_t tavikw_check_angle_mask(int32_t value, int32_t kind)
{
    // Zero answers -1, so an empty mask fails PutAngles' test for 0.
    if (value == 0)
        return -1;
    const int32_t* masks;
    int count;
    if (kind == AngleBody || kind == AngleHand) {
        masks = fourMasks;
        count = 4;
    } else if (kind == AnglePet || kind == AngleFace) {
        masks = twelveMasks;
        count = 12;
    } else {
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if ((value & masks[i]) == masks[i])
            value &= ~masks[i];
    return value;
}

TavikW_Result PutThresholds(LeWriter& w, const TavikW_Thresholds& t)
{
    // Only faceRecognition may be 0. The wire order (body, hand, face, faceRecognition, pet)
    // differs from the struct's, and the five u16 make the 10 bytes GetThresholds expects.
    if (!InRange(t.body, 1, 1000) || !InRange(t.hand, 1, 1000) || !InRange(t.face, 1, 1000) ||
        !InRange(t.faceRecognition, 0, 1000) || !InRange(t.pet, 1, 1000))
        return TavikW_Result_BadArgument;
    w.u16(t.body).u16(t.hand).u16(t.face).u16(t.faceRecognition).u16(t.pet);
    return TavikW_Result_Success;
}

TavikW_Result PutSizeRanges(LeWriter& w, const TavikW_SizeRanges& s)
{
    if (!ValidRange(s.bodyMin, s.bodyMax) || !ValidRange(s.handMin, s.handMax) || !ValidRange(s.faceMin, s.faceMax) ||
        !ValidRange(s.petMin, s.petMax))
        return TavikW_Result_BadArgument;
    w.u16(s.bodyMin).u16(s.bodyMax).u16(s.handMin).u16(s.handMax);
    w.u16(s.faceMin).u16(s.faceMax).u16(s.petMin).u16(s.petMax);
    return TavikW_Result_Success;
}

TavikW_Result PutAngles(LeWriter& w, const TavikW_Angles& a)
{
    if (tavikw_check_angle_mask(a.body, AngleBody) != 0 || tavikw_check_angle_mask(a.hand, AngleHand) != 0 ||
        tavikw_check_angle_mask(a.pet, AnglePet) != 0 || tavikw_check_angle_mask(a.face, AngleFace) != 0 ||
        !InRange(a.faceDirection, 0, 2))
        return TavikW_Result_BadArgument;
    // Four int32 and one byte make the 17-byte record.
    w.i32(a.body).i32(a.hand).i32(a.pet).i32(a.face).u8(static_cast<uint32_t>(a.faceDirection));
    return TavikW_Result_Success;
}

void ReadThresholds(LeReader& r, TavikW_Thresholds& t)
{
    // Read back sign-extended, in the order PutThresholds wrote them.
    t.body = r.s16();
    t.hand = r.s16();
    t.face = r.s16();
    t.faceRecognition = r.s16();
    t.pet = r.s16();
}

void ReadSizeRanges(LeReader& r, TavikW_SizeRanges& s)
{
    // The pointer list fixes the wire order in one place: body, hand, face, then pet, each as min
    // then max.
    for (int32_t* f : {&s.bodyMin, &s.bodyMax, &s.handMin, &s.handMax, &s.faceMin, &s.faceMax, &s.petMin, &s.petMax})
        *f = r.s16();
}

void ReadAngles(LeReader& r, TavikW_Angles& a)
{
    a.body = r.i32();
    a.hand = r.i32();
    a.pet = r.i32();
    a.face = r.i32();
    a.faceDirection = r.u8();
}

}  // namespace tavikw
