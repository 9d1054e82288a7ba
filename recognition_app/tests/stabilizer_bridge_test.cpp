/*
 * Runs the stabilizer bridge with olvo_hook, which records each Olvo_ call with its arguments and
 * can force a call's result or script the faces it returns. Each fixture resets the hook. The
 * cases cover which detection fields BuildFrameInput copies for each flag, the order of calls when
 * a stabilizer is created, how each settings chain stops at the first refused call, and how
 * StabilizeFrame fills faces and bodies.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "olvo_hook.h"
#include "settings_store.h"
#include "stabilizer_bridge.h"
#include "working_folder.h"

namespace {

using olvo_hook::Call;

// One body and 40 faces whose int32 elements count up, so every copied element shows where it came from.
CDetectionResult Detection(std::initializer_list<int> flags)
{
    CDetectionResult d;
    for (int flag : flags)
        d.flags[flag] = 1;
    d.bodies.push_back({1, 2, 3, 4});
    for (int32_t f = 0; f < 40; ++f) {
        TavikW_FaceResult face;
        // The elements of face f count up from 100 * (f + 1): face 0 holds 100, 101, … and face 34
        // starts at 3500.
        std::iota(reinterpret_cast<int32_t*>(&face), reinterpret_cast<int32_t*>(&face + 1), 100 * (f + 1));
        d.faces.push_back(face);
    }
    return d;
}

// Takes the first 24 int32 elements of a face record, so that a whole face compares against one
// vector.
std::vector<int32_t> Elements(const Olvo_FaceInput& face)
{
    const auto* p = reinterpret_cast<const int32_t*>(&face);
    return std::vector<int32_t>(p, p + 24);
}

class StabilizerBridgeTest : public ::testing::Test {
protected:
    // Resetting before each case means Calls() holds only that case's calls and no forced result
    // carries over.
    StabilizerBridgeTest() { olvo_hook::Reset(); }
    WorkingFolder folder_;
};

}  // namespace

TEST_F(StabilizerBridgeTest, TheFrameRecordCarriesWhatTheFlagsAskedFor)
{
    const int32_t _ = 0;
    struct Case {
        std::initializer_list<int> flags;
        int32_t bodyCount;
        std::vector<int32_t> face0;
    };
    // With no flags nothing is copied. Face, direction and recognition copy elements 0–7 and 22–23
    // of face 0 (100–107, 122, 123). The body and attribute flags copy the body and elements 8–11
    // (108–111). The zeros mark elements that are left out.
    const Case cases[] = {
        {{}, 0, std::vector<int32_t>(24, 0)},
        {{TavikW_Flag_Face, TavikW_Flag_FaceDirection, TavikW_Flag_Recognition},
         0,
         {100, 101, 102, 103, 104, 105, 106, 107, _, _, _, _, _, _, _, _, _, _, _, _, _, _, 122, 123}},
        {{TavikW_Flag_Body, TavikW_Flag_Age, TavikW_Flag_Gender, TavikW_Flag_Gaze, TavikW_Flag_Blink,
          TavikW_Flag_Expression},
         1,
         {_, _, _, _, _, _, _, _, 108, 109, 110, 111, _, _, _, _, _, _, _, _, _, _, _, _}},
    };
    for (const Case& c : cases) {
        Olvo_FrameInput frame;
        BuildFrameInput(Detection(c.flags), &frame);
        EXPECT_EQ(frame.bodyCount, c.bodyCount);
        EXPECT_EQ(frame.faceCount, 35) << "at most 35 of the 40 faces";
        EXPECT_EQ(Elements(frame.faces[0]), c.face0);
        EXPECT_EQ(frame.bodies[0].size, c.bodyCount == 1 ? 3 : 0);
        // faces[34].x is face 34's first element, 100 * 35 = 3500, and it is present only when the
        // first elements are copied.
        EXPECT_EQ(frame.faces[34].x, c.face0[0] == 0 ? 0 : 3500);
    }
}

TEST_F(StabilizerBridgeTest, CreationRunsBothChainsInOrderWithTheModesSettings)
{
    // Mode 2's file sets the two angles and the retry count. Confidence, frame count and ratio
    // come from their defaults, which are 300, 5 and 60.
    setting_param::WriteFrUDAngle(CRange(-5, 6), 2);
    setting_param::WriteFrLRAngle(CRange(-7, 8), 2);
    setting_param::WriteInt(2, setting_param::kRetryCount, 4);
    // Olvo_SetRetryCount answering 1 ends the tracking chain at its first call, while the
    // recognition chain still runs in full.
    olvo_hook::ForceResult("Olvo_SetRetryCount", 1);
    StabilizerBlock* block = CreateStabilizer(2);
    ASSERT_NE(block->handle, 0u);
    const int32_t h = int32_t(block->handle);
    ClearStabilizer(block);
    DeleteStabilizer(block);
    EXPECT_EQ(olvo_hook::Calls(), (std::vector<Call>{{"Olvo_CreateHandle", {0x20C}},
                                                     {"Olvo_SetRetryCount", {h, 4}},
                                                     {"Olvo_SetFrConfidence", {h, 300}},
                                                     {"Olvo_SetFrAngle", {h, -5, 6, -7, 8}},
                                                     {"Olvo_SetFrFrameCount", {h, 5}},
                                                     {"Olvo_SetFrRatio", {h, 60}},
                                                     {"Olvo_Clear", {h}},
                                                     {"Olvo_DeleteHandle", {h}}}))
        << "a refused retry count skips the tracking parameters only";
}

TEST_F(StabilizerBridgeTest, EachLinkRunsOnlyAfterTheOneBeforeWasTaken)
{
    StabilizerBlock block;
    block.handle = Olvo_CreateHandle(kStabilizerFunctions);
    const SettingRecord settings = ReadSettingRecord(1);
    const char* chain[] = {"Olvo_SetFrConfidence", "Olvo_SetFrAngle", "Olvo_SetFrFrameCount", "Olvo_SetFrRatio"};
    // The loop forces -7 on each link in turn. The chain returns that result, and the refused call
    // is the last one made, refused + 1 calls in all.
    for (size_t refused = 0; refused < std::size(chain); ++refused) {
        olvo_hook::Reset();
        olvo_hook::ForceResult(chain[refused], -7);
        EXPECT_EQ(ApplyRecognitionChain(block, settings), -7);
        std::vector<Call> calls = olvo_hook::Calls();
        ASSERT_EQ(calls.size(), refused + 1);
        EXPECT_EQ(calls.back().name, chain[refused]);
    }
    olvo_hook::Reset();
    // The tracking chain returns 0 and ends with Olvo_SetTrackingParameters, called with the
    // handle and two zeros.
    EXPECT_EQ(ApplyTrackingChain(block, settings), 0);
    EXPECT_EQ(olvo_hook::Calls().back(), (Call{"Olvo_SetTrackingParameters", {int32_t(block.handle), 0, 0}}));
    Olvo_DeleteHandle(block.handle);
}

TEST_F(StabilizerBridgeTest, StabilizedFacesAndBodiesInTheLibrarysOrder)
{
    StabilizerBlock* block = CreateStabilizer(1);
    Olvo_FaceResult scripted{};
    // Scripted element i holds i, so each StabilizedFace field shows which library element filled
    // it: for example, the fifth field comes from element 13 and the sixth from element 11.
    std::iota(scripted.element, scripted.element + Olvo_FaceElements, 0);
    olvo_hook::ScriptFaces({{scripted}});
    std::vector<StabilizedFace> faces;
    std::vector<StabilizedBody> bodies;
    CDetectionResult detection = Detection({TavikW_Flag_Body, TavikW_Flag_Face});
    // Only one face is kept, and Detection's single body stays.
    detection.faces.resize(1);
    EXPECT_EQ(StabilizeFrame(*block, detection, &faces, &bodies), 0);
    EXPECT_EQ(faces, (std::vector<StabilizedFace>{{1, 2, 3, 4, 13, 11, 16, 14, 29, 27}}));
    EXPECT_EQ(bodies, (std::vector<StabilizedBody>{{1, 1, 2, 3}}));

    faces.clear();
    // A non-zero Olvo_Execute result is passed back as it is, faces stay empty and Olvo_GetFaces
    // is never called.
    olvo_hook::ForceResult("Olvo_Execute", 5);
    olvo_hook::ScriptFaces({{scripted}});
    EXPECT_EQ(StabilizeFrame(*block, detection, &faces, &bodies), 5);
    EXPECT_TRUE(faces.empty());
    EXPECT_NE(olvo_hook::Calls().back().name, "Olvo_GetFaces");
    DeleteStabilizer(block);
}
