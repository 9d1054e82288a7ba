// One handle's state: the tracks of faces and bodies and the parameters that settle them.
#pragma once
#include <cstdint>
#include <vector>

#include "olvo_api.h"

namespace olvo {

struct Parameters {
    int32_t retryCount = 2;
    int32_t distancePercent = 50;
    int32_t sizePercent = 50;
    int32_t frConfidence = 300;
    int32_t upDownMin = -15, upDownMax = 30;
    int32_t leftRightMin = -30, leftRightMax = 30;
    int32_t frFrameCount = 5;
    int32_t frRatio = 60;
};

// A detection as the tracker sees it: place and size, plus what settles a face.
struct Detection {
    int32_t x, y, size, confidence;
    const Olvo_FaceInput* face;  // null for a body
};

struct Track {
    int32_t id = 0;
    int32_t x = 0, y = 0, size = 0, confidence = 0;
    int32_t missed = 0;          // frames since the last detection
    std::vector<int32_t> votes;  // user id (-1 unknown) of each sample inside the angle window
    int32_t recognitionStatus = -1;
    int32_t userId = -1;
    int64_t ageSum = 0;
    int32_t ageSamples = 0;
    int32_t genderVotes[2] = {0, 0};
};

class Tracker {
public:
    Parameters parameters;

    // Matches the detections to the tracks (nearest centres first, within the distance and size
    // limits), starts a track for each one left over and ages out tracks missed too long.
    void Update(const std::vector<Detection>& detections);
    void Clear() { tracks_.clear(); }
    const std::vector<Track>& Tracks() const { return tracks_; }

private:
    bool Matches(const Track& track, const Detection& detection, int64_t* distance) const;
    void Settle(Track& track, const Olvo_FaceInput& face) const;

    std::vector<Track> tracks_;
    int32_t nextId_ = 1;
};

void FillFace(const Track& track, int32_t index, int32_t minSamples, Olvo_FaceResult* out);
void FillBody(const Track& track, int32_t index, Olvo_BodyResult* out);

}  // namespace olvo
