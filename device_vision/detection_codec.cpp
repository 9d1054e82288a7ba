/*
 * Converts the eleven detection flags to and from the camera's 16-bit mask, writes the detection
 * request, bounds the reply size and unpacks the reply data. Sizes turns the flags into a byte
 * length per element kind, summing the requested face parts. The same lengths feed both
 * LargestDetectionReply, which CheckDetectionTotal uses before allocation, and
 * ParseDetectionReply. Parsing skips the inner header, reads four one-byte counts, checks that the
 * data covers them, then reads bodies, hands, faces and pets in that order.
 */
#include "detection_codec.h"

#include "vision_wire.h"

#include <algorithm>

namespace tavikw {
namespace {

// Indexed by flag number, so the table follows flag order rather than bit order: pet is the third
// flag but bit 0x0400.
constexpr uint16_t wireBits[TavikW_FlagCount] = {
    0x0001,  // body
    0x0002,  // hand
    0x0400,  // pet
    0x0004,  // face
    0x0008,  // faceDirection
    0x0010,  // age
    0x0020,  // gender
    0x0040,  // gaze
    0x0080,  // blink
    0x0100,  // expression
    0x0200,  // recognition
};

constexpr uint8_t detectionInnerCode = 0x04;
// Element data starts after the inner header and the four one-byte counts.
constexpr int32_t countsEnd = passThroughHeaderSize + 4;
// A body or hand is four int16 values. A pet adds one byte to them, giving 9.
constexpr int32_t objectSize = 8;
constexpr int32_t petSize = 9;

// The parts of one face on the wire, in their order, with the flag that asks for each.
struct FacePart {
    int flag;
    int32_t size;
};
// Same order and lengths as the reads in ReadFace. Age and gender are each an int8 plus an int16,
// 3 bytes; gaze is two int8 values, 2 bytes.
constexpr FacePart faceParts[] = {
    {TavikW_Flag_Face, 8}, {TavikW_Flag_FaceDirection, 8}, {TavikW_Flag_Age, 3},        {TavikW_Flag_Gender, 3},
    {TavikW_Flag_Gaze, 2}, {TavikW_Flag_Blink, 4},         {TavikW_Flag_Expression, 6}, {TavikW_Flag_Recognition, 4},
};

// Example: face, age and recognition requested give 8 + 3 + 4 = 15 bytes per face.
int32_t FaceSize(const int32_t* flags)
{
    int32_t size = 0;
    for (const FacePart& part : faceParts)
        if (flags[part.flag])
            size += part.size;
    return size;
}

struct ElementSizes {
    int32_t body, hand, face, pet;
};

ElementSizes Sizes(const int32_t* flags)
{
    // A kind whose flag is 0 has size 0. Faces are 0 only when no face part is requested.
    return {flags[TavikW_Flag_Body] ? objectSize : 0, flags[TavikW_Flag_Hand] ? objectSize : 0, FaceSize(flags),
            flags[TavikW_Flag_Pet] ? petSize : 0};
}

void ReadObject(LeReader& r, TavikW_ObjectResult& o)
{
    o.x = r.s16();
    o.y = r.s16();
    o.size = r.s16();
    o.confidence = r.s16();
}

void ReadFace(LeReader& r, const int32_t* flags, TavikW_FaceResult& f)
{
    if (flags[TavikW_Flag_Face]) {
        f.x = r.s16();
        f.y = r.s16();
        f.size = r.s16();
        f.confidence = r.s16();
    }
    if (flags[TavikW_Flag_FaceDirection]) {
        f.yaw = r.s16();
        f.pitch = r.s16();
        f.roll = r.s16();
        f.directionConfidence = r.s16();
    }
    if (flags[TavikW_Flag_Age]) {
        f.age = r.s8();
        f.ageConfidence = r.s16();
    }
    if (flags[TavikW_Flag_Gender]) {
        f.gender = r.s8();
        f.genderConfidence = r.s16();
    }
    if (flags[TavikW_Flag_Gaze]) {
        f.gazeLeftRight = r.s8();
        f.gazeUpDown = r.s8();
    }
    if (flags[TavikW_Flag_Blink]) {
        f.blinkLeft = r.s16();
        f.blinkRight = r.s16();
    }
    if (flags[TavikW_Flag_Expression])
        for (int32_t& e : f.expression)
            e = r.s8();
    if (flags[TavikW_Flag_Recognition]) {
        f.recognitionUserId = r.s16();
        f.recognitionScore = r.s16();
    }
}

void ReadPet(LeReader& r, TavikW_PetResult& p)
{
    p.x = r.s16();
    p.y = r.s16();
    p.size = r.s16();
    p.confidence = r.s16();
    p.extra = r.u8();
}

void ClearCounts(TavikW_DetectionResult* result)
{
    result->bodyCount = result->handCount = result->petCount = result->faceCount = 0;
}

}  // namespace

// Example: body and face give 0x0001 | 0x0004 = 0x0005.
uint16_t DetectionMask(const int32_t* flags)
{
    uint16_t mask = 0;
    for (int i = 0; i < TavikW_FlagCount; ++i)
        if (flags[i])
            mask = static_cast<uint16_t>(mask | wireBits[i]);
    return mask;
}

void FlagsFromMask(uint16_t mask, int32_t* flags)
{
    // Mask bits outside the table are ignored.
    for (int i = 0; i < TavikW_FlagCount; ++i)
        flags[i] = (mask & wireBits[i]) ? 1 : 0;
}

void PutDetectionRequest(LeWriter& payload, uint16_t mask)
{
    // Inner length 3 covers the 16-bit mask plus the trailing zero byte.
    constexpr uint16_t innerLength = 3;
    payload.u8(passThroughMark).u8(detectionInnerCode).u16(innerLength).u16(mask).u8(0);
}

int32_t LargestDetectionReply(const int32_t* flags)
{
    const ElementSizes s = Sizes(flags);
    // Each count is a single byte, so 255 per kind is the most a reply can announce. Example:
    // bodies plus the face and direction parts give countsEnd + 255 × (8 + 16).
    return countsEnd + 255 * (s.body + s.hand + s.face + s.pet);
}

TavikW_Result CheckDetectionTotal(int32_t total, int32_t blocks, const int32_t* flags)
{
    // The block count must equal BlockCount(total) exactly; more or fewer blocks are rejected.
    if (total < countsEnd || total > LargestDetectionReply(flags) || blocks != BlockCount(total))
        return TavikW_Result_MalformedReply;
    return TavikW_Result_Success;
}

TavikW_Result ParseDetectionReply(const uint8_t* data, int32_t total, const int32_t* flags,
                                  TavikW_DetectionResult* result)
{
    ClearCounts(result);
    if (total < countsEnd)
        return TavikW_Result_MalformedReply;
    LeReader r(data, static_cast<size_t>(total));
    r.skip(passThroughHeaderSize);
    const int32_t bodies = r.u8(), hands = r.u8(), faces = r.u8(), pets = r.u8();
    const ElementSizes s = Sizes(flags);
    // Computed in 64 bits. Surplus bytes beyond needed are accepted and never read.
    const int64_t needed = int64_t{countsEnd} + int64_t{bodies} * s.body + int64_t{hands} * s.hand +
                           int64_t{faces} * s.face + int64_t{pets} * s.pet;
    if (needed > total)
        return TavikW_Result_MalformedReply;

    // Every element is read in wire order; those past a capacity land in a scratch element, so the
    // sections behind them stay aligned.
    TavikW_ObjectResult spareObject{};
    TavikW_FaceResult spareFace{};
    TavikW_PetResult sparePet{};
    if (flags[TavikW_Flag_Body])
        for (int32_t i = 0; i < bodies; ++i)
            ReadObject(r, i < TavikW_MaxBodies ? result->bodies[i] : spareObject);
    if (flags[TavikW_Flag_Hand])
        for (int32_t i = 0; i < hands; ++i)
            ReadObject(r, i < TavikW_MaxHands ? result->hands[i] : spareObject);
    // There is no flag test here: ReadFace reads only the requested parts, so when none are
    // requested nothing is consumed.
    for (int32_t i = 0; i < faces; ++i)
        ReadFace(r, flags, i < TavikW_MaxFaces ? result->faces[i] : spareFace);
    if (flags[TavikW_Flag_Pet])
        for (int32_t i = 0; i < pets; ++i)
            ReadPet(r, i < TavikW_MaxPets ? result->pets[i] : sparePet);

    // Counts are those the camera sent, capped at each capacity. This holds even for a kind whose
    // flag is 0 and whose elements were therefore not read.
    result->bodyCount = std::min<int32_t>(bodies, TavikW_MaxBodies);
    result->handCount = std::min<int32_t>(hands, TavikW_MaxHands);
    result->faceCount = std::min<int32_t>(faces, TavikW_MaxFaces);
    result->petCount = std::min<int32_t>(pets, TavikW_MaxPets);
    return TavikW_Result_Success;
}

}  // namespace tavikw
