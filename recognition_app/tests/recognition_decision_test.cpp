/*
 * Checks, case by case, which tracked face SelectFirstFace keeps and which verdict
 * DecideRecognition draws from that selection. The selection is a vector of at most one face: the
 * smallest tracking id that is not kNoId. Status 1 or 2 with a non-negative user id gives Ok, and
 * with a negative one gives Ng. Statuses 0 and 3, or no face at all, leave the verdict undecided.
 */
#include <gtest/gtest.h>

#include <limits>

#include "recognition_decision.h"

namespace {

// Only the tracking id (first field), user id (ninth) and status (tenth) are set; every other
// field is zero.
StabilizedFace TrackedFace(int32_t trackingId, int32_t status, int32_t userId)
{
    return {trackingId, 0, 0, 0, 0, 0, 0, 0, userId, status};
}

// A face with this tracking id is never selected, even when it is the only face.
constexpr int32_t kNoId = std::numeric_limits<int32_t>::max();

TEST(RecognitionDecision, TheSmallestTrackedFaceDecides)
{
    // Each case lists the input faces, the expected selection and the verdict that selection
    // gives.
    const struct {
        std::vector<StabilizedFace> faces;
        std::vector<StabilizedFace> first;
        RecognitionVerdict verdict;
    } cases[] = {
        {{}, {}, kVerdictUndecided},
        {{TrackedFace(kNoId, 1, 0)}, {}, kVerdictUndecided},
        {{TrackedFace(1, 0, 0)}, {TrackedFace(1, 0, 0)}, kVerdictUndecided},
        {{TrackedFace(1, 3, 0)}, {TrackedFace(1, 3, 0)}, kVerdictUndecided},
        {{TrackedFace(1, 1, 0)}, {TrackedFace(1, 1, 0)}, kVerdictOk},
        {{TrackedFace(1, 2, 5)}, {TrackedFace(1, 2, 5)}, kVerdictOk},
        {{TrackedFace(1, 1, -1)}, {TrackedFace(1, 1, -1)}, kVerdictNg},
        {{TrackedFace(1, 2, -7)}, {TrackedFace(1, 2, -7)}, kVerdictNg},
        // Only the smallest id counts, whatever the others say; the first of equal ids wins.
        {{TrackedFace(9, 1, 3), TrackedFace(4, 0, 1), TrackedFace(kNoId, 1, 2)},
         {TrackedFace(4, 0, 1)},
         kVerdictUndecided},
        {{TrackedFace(kNoId, 1, 2), TrackedFace(6, 1, -1), TrackedFace(8, 1, 0)}, {TrackedFace(6, 1, -1)}, kVerdictNg},
        {{TrackedFace(2, 1, 0), TrackedFace(2, 1, -1)}, {TrackedFace(2, 1, 0)}, kVerdictOk},
    };
    for (const auto& c : cases) {
        const std::vector<StabilizedFace> first = SelectFirstFace(c.faces);
        EXPECT_EQ(first, c.first);
        // The verdict is computed from the actual selection, so a wrong selection fails both
        // checks.
        EXPECT_EQ(DecideRecognition(first), c.verdict);
    }
}

}  // namespace
