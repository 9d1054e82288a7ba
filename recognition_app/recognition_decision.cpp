/*
 * Picks the face that decides a stabilised frame, then turns its recognition status and user id
 * into a verdict; SelectFirstFace's list of one feeds DecideRecognition.
 */
#include "recognition_decision.h"

#include <limits>

std::vector<StabilizedFace> SelectFirstFace(const std::vector<StabilizedFace>& faces)
{
    const StabilizedFace* first = nullptr;
    for (const StabilizedFace& face : faces) {
        if (face.trackingId == std::numeric_limits<int32_t>::max())
            continue;
        // The strict "<" keeps the earliest of equal ids: ids 5, 3, 3 pick the first 3.
        if (first == nullptr || face.trackingId < first->trackingId)
            first = &face;
    }
    if (first == nullptr)
        return {};
    return {*first};
}

RecognitionVerdict DecideRecognition(const std::vector<StabilizedFace>& firstFace)
{
    if (firstFace.empty())
        return kVerdictUndecided;
    const StabilizedFace& face = firstFace.front();
    // Any other status is undecided, whatever the user id holds.
    if (face.recognitionStatus != 1 && face.recognitionStatus != 2)
        return kVerdictUndecided;
    return face.userId >= 0 ? kVerdictOk : kVerdictNg;
}
