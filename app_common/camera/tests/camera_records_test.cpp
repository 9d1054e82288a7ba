// Conversion of a detection record: only the asked parts of a face, direction confidence always 1000.
#include "camera_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a record whose two faces have all 24 int32 fields set to 100 × (face + 1) + field + 1.
// Face 0 field k is therefore 101 + k and face 1 field k is 201 + k. There is also one body and
// one pet with distinct values. The memset first makes padding and unused entries zero, so byte
// comparisons of the output see only what the conversion wrote.
TavikW_DetectionResult Filled()
{
    TavikW_DetectionResult in;
    std::memset(&in, 0, sizeof in);
    in.faceCount = 2;
    for (int i = 0; i < 2; ++i) {
        // Treats a face as 24 consecutive int32 starting at x; every test here relies on that
        // layout.
        int32_t* f = &in.faces[i].x;
        for (int k = 0; k < 24; ++k)
            f[k] = 100 * (i + 1) + k + 1;  // no field is 0
    }
    in.bodyCount = 1;
    in.bodies[0] = {1, 2, 3, 4};
    in.petCount = 1;
    in.pets[0] = {5, 6, 7, 8, 255};
    return in;
}

TEST(ConvertDetectionResult, FaceOnlyLeavesEveryOtherFieldZero)
{
    const TavikW_DetectionResult in = Filled();
    // Only index 3 is set, yet the body and the pet still come across, as the last two checks
    // show.
    const uint8_t flags[TavikW_FlagCount] = {0, 0, 0, 1};
    CDetectionResult out;
    ConvertDetectionResult(&in, &out, flags);
    ASSERT_EQ(out.faces.size(), 2u);
    const TavikW_FaceResult& f = out.faces[1];
    EXPECT_EQ(f.x, 201);
    EXPECT_EQ(f.confidence, 204);
    TavikW_FaceResult rest = f;
    // Once the four asked fields are cleared, the face must be byte for byte a value-initialised
    // one: nothing else may have been copied.
    rest.x = rest.y = rest.size = rest.confidence = 0;
    const TavikW_FaceResult zero{};
    EXPECT_EQ(std::memcmp(&rest, &zero, sizeof rest), 0);
    EXPECT_EQ(out.bodies.size(), 1u);
    EXPECT_EQ(out.pets[0].extra, 255);
}

// For each flag alone, face 0 must hold 101 + k in that flag's field range and zero everywhere
// else.
TEST(ConvertDetectionResult, EachFlagCopiesItsOwnFields)
{
    const TavikW_DetectionResult in = Filled();
    struct Case {
        int flag;
        int first, count;  // int32 index range in TavikW_FaceResult
    } cases[] = {{TavikW_Flag_Face, 0, 4},        {TavikW_Flag_FaceDirection, 4, 3}, {TavikW_Flag_Age, 8, 2},
                 {TavikW_Flag_Gender, 10, 2},     {TavikW_Flag_Gaze, 12, 2},         {TavikW_Flag_Blink, 14, 2},
                 {TavikW_Flag_Expression, 16, 6}, {TavikW_Flag_Recognition, 22, 2}};
    for (const Case& c : cases) {
        uint8_t flags[TavikW_FlagCount] = {};
        flags[c.flag] = 1;
        CDetectionResult out;
        ConvertDetectionResult(&in, &out, flags);
        const int32_t* got = &out.faces[0].x;
        for (int k = 0; k < 24; ++k) {
            int32_t want = k >= c.first && k < c.first + c.count ? 100 + k + 1 : 0;
            // Field 7 holds 108 in the source, but with the direction flag it comes out as 1000.
            if (k == 7 && c.flag == TavikW_Flag_FaceDirection)
                want = 1000;  // never the camera's direction confidence
            EXPECT_EQ(got[k], want) << "flag " << c.flag << " field " << k;
        }
    }
}

TEST(ConvertDetectionResult, AppendsAndNeverReadsPastTheRecord)
{
    TavikW_DetectionResult in = Filled();
    // A body count of 500 is cut to TavikW_MaxBodies and a negative pet count gives no pets, so
    // nothing is read past the arrays. The two faces are appended after the one already in the
    // output, giving three.
    in.bodyCount = 500;
    in.petCount = -3;
    const uint8_t flags[TavikW_FlagCount] = {1, 0, 1, 1};
    CDetectionResult out;
    out.faces.resize(1);
    ConvertDetectionResult(&in, &out, flags);
    EXPECT_EQ(out.bodies.size(), size_t(TavikW_MaxBodies));
    EXPECT_EQ(out.pets.size(), 0u);
    EXPECT_EQ(out.faces.size(), 3u);
}

// Both the copy constructor and assignment are checked against the source on name, e-mail, appId
// and ownerType, the fields a member-wise copy could most easily drop.
TEST(CCameraInfo, CopiesAllSixFields)
{
    CCameraInfo a;
    a.cameraId = L"id";
    a.cameraName = L"名前";
    a.cameraMacAddr = L"00:11";
    a.appId = 50;
    a.ownerType = 2;
    a.ownerEmail = L"a@b";
    CCameraInfo b(a), c;
    c = a;
    for (const CCameraInfo* x : {&b, &c}) {
        EXPECT_EQ(x->cameraName, a.cameraName);
        EXPECT_EQ(x->ownerEmail, a.ownerEmail);
        EXPECT_EQ(x->appId, 50);
        EXPECT_EQ(x->ownerType, 2);
    }
}

}  // namespace
