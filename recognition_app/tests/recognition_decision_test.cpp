#include <gtest/gtest.h>

#include <limits>

#include "recognition_decision.h"

namespace {

StabilizedFace Face(int32_t trackingId, int32_t status, int32_t userId)
{
    return {trackingId, 0, 0, 0, 0, 0, 0, 0, userId, status};
}

constexpr int32_t kNoId = std::numeric_limits<int32_t>::max();

TEST(RecognitionDecision, TheSmallestTrackedFaceDecides)
{
    const struct {
        std::vector<StabilizedFace> faces;
        std::vector<StabilizedFace> first;
        RecognitionVerdict verdict;
    } cases[] = {
        {{}, {}, kVerdictUndecided},
        {{Face(kNoId, 1, 0)}, {}, kVerdictUndecided},
        {{Face(1, 0, 0)}, {Face(1, 0, 0)}, kVerdictUndecided},
        {{Face(1, 3, 0)}, {Face(1, 3, 0)}, kVerdictUndecided},
        {{Face(1, 1, 0)}, {Face(1, 1, 0)}, kVerdictOk},
        {{Face(1, 2, 5)}, {Face(1, 2, 5)}, kVerdictOk},
        {{Face(1, 1, -1)}, {Face(1, 1, -1)}, kVerdictNg},
        {{Face(1, 2, -7)}, {Face(1, 2, -7)}, kVerdictNg},
        // Only the smallest id counts, whatever the others say; the first of equal ids wins.
        {{Face(9, 1, 3), Face(4, 0, 1), Face(kNoId, 1, 2)}, {Face(4, 0, 1)}, kVerdictUndecided},
        {{Face(kNoId, 1, 2), Face(6, 1, -1), Face(8, 1, 0)}, {Face(6, 1, -1)}, kVerdictNg},
        {{Face(2, 1, 0), Face(2, 1, -1)}, {Face(2, 1, 0)}, kVerdictOk},
    };
    for (const auto& c : cases) {
        const std::vector<StabilizedFace> first = SelectFirstFace(c.faces);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(DecideRecognition(first), c.verdict);
    }
}

}  // namespace
