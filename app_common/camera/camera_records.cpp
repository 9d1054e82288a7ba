#include "camera_records.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t Bounded(int32_t count, int32_t capacity) { return std::clamp(count, 0, capacity); }

TavikW_FaceResult ConvertFace(const TavikW_FaceResult& in, const uint8_t* flags)
{
    TavikW_FaceResult out{};
    if (flags[TavikW_Flag_Face]) {
        out.x = in.x;
        out.y = in.y;
        out.size = in.size;
        out.confidence = in.confidence;
    }
    if (flags[TavikW_Flag_FaceDirection]) {
        out.yaw = in.yaw;
        out.pitch = in.pitch;
        out.roll = in.roll;
        out.directionConfidence = 1000;
    }
    if (flags[TavikW_Flag_Age]) {
        out.age = in.age;
        out.ageConfidence = in.ageConfidence;
    }
    if (flags[TavikW_Flag_Gender]) {
        out.gender = in.gender;
        out.genderConfidence = in.genderConfidence;
    }
    if (flags[TavikW_Flag_Gaze]) {
        out.gazeLeftRight = in.gazeLeftRight;
        out.gazeUpDown = in.gazeUpDown;
    }
    if (flags[TavikW_Flag_Blink]) {
        out.blinkLeft = in.blinkLeft;
        out.blinkRight = in.blinkRight;
    }
    if (flags[TavikW_Flag_Expression])
        std::memcpy(out.expression, in.expression, sizeof(out.expression));
    if (flags[TavikW_Flag_Recognition]) {
        out.recognitionUserId = in.recognitionUserId;
        out.recognitionScore = in.recognitionScore;
    }
    return out;
}

}  // namespace

void ConvertDetectionResult(const TavikW_DetectionResult* in, CDetectionResult* out,
                            const uint8_t flags[TavikW_FlagCount])
{
    std::memcpy(out->flags, flags, TavikW_FlagCount);
    // The library bounds its counts already; a record filled elsewhere must not make us read past it.
    out->bodies.insert(out->bodies.end(), in->bodies, in->bodies + Bounded(in->bodyCount, TavikW_MaxBodies));
    out->hands.insert(out->hands.end(), in->hands, in->hands + Bounded(in->handCount, TavikW_MaxHands));
    for (int32_t i = 0; i < Bounded(in->faceCount, TavikW_MaxFaces); ++i)
        out->faces.push_back(ConvertFace(in->faces[i], flags));
    out->pets.insert(out->pets.end(), in->pets, in->pets + Bounded(in->petCount, TavikW_MaxPets));
}
