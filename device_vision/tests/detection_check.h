/*
 * Checks a detection record against the scene the simulated camera encoded. The caller fills the
 * record with FillUntouched, parses into it, then calls ExpectDetection. ExpectDetection asserts
 * the four counts, clamped to the record's capacities, then compares each group of fields of every
 * kept entry. A group must match the scene when its flag is set and still hold the fill pattern
 * when the flag is clear. ExpectBox and the per-face part lambda label each mismatch with its
 * kind, index and field.
 */
#pragma once
// Comparison of a detection record with the scene the simulated camera encoded, field by field, for the
// parts the flags ask for; every other field must still hold the value the record was filled with.
#include "scene.h"
#include "tavikw_api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavikw_test {

constexpr uint8_t untouched = 0xA5;  // byte pattern of a record before the detection
// The int32_t every field reads after FillUntouched, since all four of its bytes are the fill
// byte.
constexpr int32_t untouchedValue = static_cast<int32_t>(0xA5A5A5A5);

inline void FillUntouched(TavikW_DetectionResult& r) { std::memset(&r, untouched, sizeof r); }

// Reads four consecutive int32_t from got, so this relies on x, y, size and confidence lying
// contiguously in that order from x.
inline void ExpectBox(const int32_t* got, const camera_sim::vision::Box& b, bool asked, const char* what, int i)
{
    const int32_t want[4] = {b.x, b.y, b.size, b.confidence};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(got[k], asked ? want[k] : untouchedValue) << what << " " << i << " field " << k;
}

inline void ExpectDetection(const TavikW_DetectionResult& r, const camera_sim::vision::Scene& s, const int32_t* flags)
{
    using namespace camera_sim::vision;
    // A scene holding more than 35 bodies, hands or faces, or more than 10 pets, is clamped; for
    // example 40 bodies must give bodyCount 35. ASSERT ends the check here, so the loops below
    // never index past the scene or the record.
    ASSERT_EQ(r.bodyCount, std::min<int32_t>(static_cast<int32_t>(s.bodies.size()), 35));
    ASSERT_EQ(r.handCount, std::min<int32_t>(static_cast<int32_t>(s.hands.size()), 35));
    ASSERT_EQ(r.faceCount, std::min<int32_t>(static_cast<int32_t>(s.faces.size()), 35));
    ASSERT_EQ(r.petCount, std::min<int32_t>(static_cast<int32_t>(s.pets.size()), 10));
    for (int i = 0; i < r.bodyCount; ++i)
        ExpectBox(&r.bodies[i].x, s.bodies[i], flags[TavikW_Flag_Body], "body", i);
    for (int i = 0; i < r.handCount; ++i)
        ExpectBox(&r.hands[i].x, s.hands[i], flags[TavikW_Flag_Hand], "hand", i);
    for (int i = 0; i < r.petCount; ++i) {
        ExpectBox(&r.pets[i].x, s.pets[i].box, flags[TavikW_Flag_Pet], "pet", i);
        EXPECT_EQ(r.pets[i].extra, flags[TavikW_Flag_Pet] ? s.pets[i].extra : untouchedValue) << "pet " << i;
    }
    for (int i = 0; i < r.faceCount; ++i) {
        const TavikW_FaceResult& g = r.faces[i];
        const Face& f = s.faces[i];
        // want advances only when the flag is set, because *w++ is evaluated only on that branch.
        // With a clear flag, each got value is compared only with the fill pattern. got and want
        // must have the same length.
        auto part = [&](int flag, std::initializer_list<int32_t> got, std::initializer_list<int32_t> want) {
            auto w = want.begin();
            for (int32_t v : got)
                EXPECT_EQ(v, flags[flag] ? *w++ : untouchedValue) << "face " << i << " flag " << flag;
        };
        part(TavikW_Flag_Face, {g.x, g.y, g.size, g.confidence}, {f.box.x, f.box.y, f.box.size, f.box.confidence});
        part(TavikW_Flag_FaceDirection, {g.yaw, g.pitch, g.roll, g.directionConfidence},
             {f.yaw, f.pitch, f.roll, f.directionConfidence});
        part(TavikW_Flag_Age, {g.age, g.ageConfidence}, {f.age, f.ageConfidence});
        part(TavikW_Flag_Gender, {g.gender, g.genderConfidence}, {f.gender, f.genderConfidence});
        part(TavikW_Flag_Gaze, {g.gazeLeftRight, g.gazeUpDown}, {f.gazeLeftRight, f.gazeUpDown});
        part(TavikW_Flag_Blink, {g.blinkLeft, g.blinkRight}, {f.blinkLeft, f.blinkRight});
        part(TavikW_Flag_Expression,
             {g.expression[0], g.expression[1], g.expression[2], g.expression[3], g.expression[4], g.expression[5]},
             {f.expression[0], f.expression[1], f.expression[2], f.expression[3], f.expression[4], f.expression[5]});
        part(TavikW_Flag_Recognition, {g.recognitionUserId, g.recognitionScore},
             {f.recognitionUserId, f.recognitionScore});
    }
}

}  // namespace tavikw_test
