/*
 * Drives the stabilizer through its C exports one frame at a time and checks tracking ids,
 * positions and recognition status. The fixture resets the hook, creates a handle with default
 * parameters and deletes it afterwards. Frame builds a frame input and then runs
 * Olvo_SetFrameResult, Olvo_Execute and Olvo_GetFaces in that order. One expects at most one face
 * back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "olvo_api.h"
#include "olvo_hook.h"

namespace {

struct Face {
    int32_t x, y, size;
    // By default the face is user 7 with score 800, above the default frConfidence of 300, and
    // faces straight ahead inside the default angle window.
    int32_t userId = 7, score = 800, yaw = 0, pitch = 0;
};

struct Seen {
    int32_t trackingId, x, status, userId;
    bool operator==(const Seen&) const = default;
};

class OlvoTest : public ::testing::Test {
protected:
    // Reset also clears what earlier tests forced or scripted.
    OlvoTest() { olvo_hook::Reset(); }
    // The handle table is shared by all tests, so each handle is freed to keep slots from running
    // out.
    ~OlvoTest() override { Olvo_DeleteHandle(handle_); }

    // One frame through the library; what it reports of each face.
    std::vector<Seen> Frame(const std::vector<Face>& faces)
    {
        Olvo_FrameInput frame{};
        frame.faceCount = int32_t(faces.size());
        for (size_t i = 0; i < faces.size(); ++i) {
            Olvo_FaceInput& f = frame.faces[i];
            f.x = faces[i].x;
            f.y = faces[i].y;
            f.size = faces[i].size;
            f.yaw = faces[i].yaw;
            f.pitch = faces[i].pitch;
            f.userId = faces[i].userId;
            f.recognitionScore = faces[i].score;
        }
        EXPECT_EQ(Olvo_SetFrameResult(handle_, &frame), 0);
        EXPECT_EQ(Olvo_Execute(handle_), 0);
        int32_t count = -1;
        Olvo_FaceResult results[Olvo_MaxObjects];
        EXPECT_EQ(Olvo_GetFaces(handle_, &count, results), 0);
        std::vector<Seen> seen;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t* e = results[i].element;
            seen.push_back({e[Olvo_FaceTrackingId], e[Olvo_FaceX], e[Olvo_FaceRecognitionStatus], e[Olvo_FaceUserId]});
        }
        return seen;
    }

    std::optional<Seen> One(const std::vector<Face>& faces)
    {
        std::vector<Seen> seen = Frame(faces);
        EXPECT_LE(seen.size(), 1u);
        return seen.empty() ? std::nullopt : std::optional<Seen>(seen[0]);
    }

    Olvo_Handle handle_ = Olvo_CreateHandle(0x20C);
};

}  // namespace

TEST_F(OlvoTest, AFaceIsRecognisedAfterTheFrameCountAndHeld)
{
    ASSERT_NE(handle_, 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(One({{500 + i * 10, 500, 200}}), (Seen{1, 500 + i * 10, 0, -1})) << i;
    // The fifth vote fills the window with 5 of 5 for user 7, which decides the track.
    EXPECT_EQ(One({{540, 500, 200}}), (Seen{1, 540, 1, 7}));
    // The status turns to 2 before voting, so the vote for user 3 is ignored.
    EXPECT_EQ(One({{550, 500, 200, 3}}), (Seen{1, 550, 2, 7})) << "a held decision no longer listens";
}

TEST_F(OlvoTest, ATrackOutlivesShortGapsAndIsLostAfterTheRetryCount)
{
    ASSERT_EQ(Olvo_SetRetryCount(handle_, 2), 0);
    One({{500, 500, 200}});
    // The first and second misses keep the track at its last place.
    EXPECT_EQ(One({}), (Seen{1, 500, 0, -1})) << "reported at its last place";
    EXPECT_EQ(One({}), (Seen{1, 500, 0, -1}));
    // The offset (20, 10) gives 500, well inside 100 squared, and size 210 is within 50 % of 200.
    EXPECT_EQ(One({{520, 510, 210}}), (Seen{1, 520, 0, -1})) << "the same track again";
    One({});
    One({});
    // The third miss exceeds retryCount 2, so the track is removed.
    EXPECT_EQ(One({}), std::nullopt) << "three frames missed";
    // Ids keep counting up, so the new track is 2.
    EXPECT_EQ(One({{520, 510, 210}}), (Seen{2, 520, 0, -1})) << "a new track";
}

TEST_F(OlvoTest, FacesAreMatchedByCentreDistanceAndSize)
{
    // Track 1 starts at x 100 and track 2 at x 900.
    Frame({{100, 100, 100}, {900, 100, 100}});
    // Crossing past each other is beyond the distance limit; the near pair keeps its ids.
    EXPECT_EQ(Frame({{880, 100, 100}, {130, 100, 120}}), (std::vector<Seen>{{1, 130, 0, -1}, {2, 880, 0, -1}}));
    // Twice the size at the same place is someone else.
    std::vector<Seen> seen = Frame({{130, 100, 240}});
    // Tracks 1 and 2 each count a miss, and the unmatched face becomes track 3.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].trackingId, 3);
}

TEST_F(OlvoTest, TheRatioDecidesTheVote)
{
    ASSERT_EQ(Olvo_SetFrFrameCount(handle_, 5), 0);
    ASSERT_EQ(Olvo_SetFrRatio(handle_, 60), 0);
    struct Case {
        std::vector<int32_t> users;  // per frame; score 100 makes the sample an unknown face
        Seen last;
    };
    // With window 5 and ratio 60, the first case gives 7 three votes (60 %). The second splits
    // 2/2/1. The third gives -1 three votes, so it settles as unknown.
    const Case cases[] = {
        {{7, 7, 3, 7, 3}, {0, 500, 1, 7}},
        {{7, 3, 3, 7, -100}, {0, 500, 0, -1}},        // 40 % each: still settling
        {{-100, -100, -100, 7, 7}, {0, 500, 1, -1}},  // settled as unknown
    };
    for (const Case& c : cases) {
        // Clear drops the track so each case starts from scratch. Ids keep rising, so trackingId
        // is not compared.
        ASSERT_EQ(Olvo_Clear(handle_), 0);
        std::optional<Seen> seen;
        for (int32_t user : c.users)
            seen = One({{500, 500, 200, user < 0 ? 7 : user, user < 0 ? 100 : 800}});
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->status, c.last.status) << c.users[0];
        EXPECT_EQ(seen->userId, c.last.userId) << c.users[0];
    }
}

TEST_F(OlvoTest, OnlyFramesInsideTheAngleWindowAreSamples)
{
    // The window becomes pitch -10..10 and yaw -20..20, both inclusive. Face fields run userId,
    // score, yaw, pitch.
    ASSERT_EQ(Olvo_SetFrAngle(handle_, -10, 10, -20, 20), 0);
    ASSERT_EQ(Olvo_SetFrFrameCount(handle_, 2), 0);
    EXPECT_EQ(One({{500, 500, 200, 7, 800, 25, 0}})->status, -1) << "turned aside";
    EXPECT_EQ(One({{500, 500, 200, 7, 800, 0, -11}})->status, -1) << "looking down";
    // Yaw 20 and pitch 10 sit on the bounds, so this is the first vote of 2.
    EXPECT_EQ(One({{500, 500, 200, 7, 800, 20, 10}})->status, 0);
    EXPECT_EQ(One({{500, 500, 200, 7, 800, -20, -10}})->status, 1);
}

TEST_F(OlvoTest, SettersRefuseValuesOutsideTheirRanges)
{
    struct Case {
        int32_t (*set)(Olvo_Handle, int32_t);
        int32_t good, low, high;
    };
    // Each case checks the largest accepted value, one below the low bound and one above the high
    // bound. Handle 0 is never valid.
    const Case cases[] = {{Olvo_SetRetryCount, 300, -1, 301},
                          {Olvo_SetFrConfidence, 1000, -1, 1001},
                          {Olvo_SetFrFrameCount, 20, 0, 21},
                          {Olvo_SetFrRatio, 0, -1, 101}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(handle_, c.good), 0);
        EXPECT_EQ(c.set(handle_, c.low), Olvo_ErrorParameter);
        EXPECT_EQ(c.set(handle_, c.high), Olvo_ErrorParameter);
        EXPECT_EQ(c.set(0, c.good), Olvo_ErrorHandle);
    }
    // A minimum equal to its maximum is accepted.
    EXPECT_EQ(Olvo_SetFrAngle(handle_, -90, 90, 10, 10), 0);
    EXPECT_EQ(Olvo_SetFrAngle(handle_, 10, 9, -30, 30), Olvo_ErrorParameter);
    EXPECT_EQ(Olvo_SetFrAngle(handle_, -15, 30, -91, 30), Olvo_ErrorParameter);
    EXPECT_EQ(Olvo_SetTrackingParameters(handle_, 0, 0), 0);
    EXPECT_EQ(Olvo_SetTrackingParameters(handle_, -1, 0), Olvo_ErrorParameter);
    Olvo_FrameInput tooMany{};
    tooMany.faceCount = 36;
    EXPECT_EQ(Olvo_SetFrameResult(handle_, &tooMany), Olvo_ErrorParameter);
    EXPECT_EQ(Olvo_SetFrameResult(handle_, nullptr), Olvo_ErrorParameter);
    // 12345 is above the 64 slots, so it names no handle.
    EXPECT_EQ(Olvo_Execute(12345), Olvo_ErrorHandle);
}

TEST_F(OlvoTest, HandlesAreIndexesReusedAfterDeletion)
{
    Olvo_Handle second = Olvo_CreateHandle(0);
    // Slots are taken lowest first, so the next handle follows the fixture's.
    EXPECT_EQ(second, handle_ + 1);
    EXPECT_EQ(Olvo_DeleteHandle(second), 0);
    // The slot is already empty, so the second delete fails.
    EXPECT_EQ(Olvo_DeleteHandle(second), Olvo_ErrorHandle);
    // The slot just freed is the lowest free one again.
    EXPECT_EQ(Olvo_CreateHandle(0), second);
    Olvo_DeleteHandle(second);
}

TEST_F(OlvoTest, TheHookScriptsFacesAndForcesResults)
{
    Olvo_FaceResult scripted{};
    scripted.element[Olvo_FaceTrackingId] = 42;
    // Two scripted frames: the first with two faces, the second with none.
    olvo_hook::ScriptFaces({{scripted, scripted}, {}});
    EXPECT_EQ(Frame({{500, 500, 200}}).size(), 2u);
    // The empty entry is still a scripted frame, so zero faces are reported though tracking sees
    // one.
    EXPECT_EQ(Frame({{500, 500, 200}}).size(), 0u);
    // Tracking ran during the scripted frames too, so its track is already there.
    EXPECT_EQ(Frame({{500, 500, 200}}).size(), 1u) << "the script is used up: own tracking again";
    olvo_hook::ForceResult("Olvo_Execute", 9);
    // The forced result skips the handle lookup and the tracking.
    EXPECT_EQ(Olvo_Execute(handle_), 9);
    // Forced calls are still recorded, with the handle as their only argument.
    EXPECT_EQ(olvo_hook::Calls().back(), (olvo_hook::Call{"Olvo_Execute", {int32_t(handle_)}}));
}
