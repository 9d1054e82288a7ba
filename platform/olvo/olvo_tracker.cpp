/*
 * Matches each frame's detections to lasting tracks, counts misses and retires tracks missed too
 * often. For face tracks it also accumulates age, gender and recognition votes. Update pairs
 * detections with tracks through Matches, calls Settle for each matched or new face track, and
 * appends tracks for the leftover detections. FillFace and FillBody turn a track into a result
 * row.
 */
#include "olvo_tracker.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace olvo {

namespace {

void Place(Track& track, const Detection& detection)
{
    std::tie(track.x, track.y, track.size, track.confidence) =
        std::tie(detection.x, detection.y, detection.size, detection.confidence);
}

}  // namespace

bool Tracker::Matches(const Track& track, const Detection& detection, int64_t* distance) const
{
    int64_t dx = int64_t(detection.x) - track.x, dy = int64_t(detection.y) - track.y;
    *distance = dx * dx + dy * dy;
    // The match radius is distancePercent of the track's size. For size 100 at 50 %, the limit is
    // 50 and its square is 2500, so a centre 30 away (900) matches.
    int64_t limit = int64_t(std::max(track.size, 1)) * parameters.distancePercent / 100;
    // Sizes compared in percent: the larger may exceed the smaller by at most sizePercent.
    int64_t small = std::max(std::min(track.size, detection.size), 1);
    int64_t large = std::max(track.size, detection.size);
    // For track size 120 and detection size 240 at 50 %: 24000 > 120*150 = 18000, so they do not
    // match.
    return *distance <= limit * limit && large * 100 <= small * (100 + parameters.sizePercent);
}

void Tracker::Settle(Track& track, const Olvo_FaceInput& face) const
{
    // Age counts only when its confidence is positive. Gender counts only when its value is 0 or
    // 1.
    if (face.ageConfidence > 0) {
        track.ageSum += face.age;
        ++track.ageSamples;
    }
    if (face.genderConfidence > 0 && (face.gender == 0 || face.gender == 1))
        ++track.genderVotes[face.gender];

    // Status -1 means no sample yet, 0 collecting, 1 decided at this sample, 2 held. A 1 turns
    // into 2 at the next sample or miss, and a held track casts no more votes.
    if (track.recognitionStatus == 1)
        track.recognitionStatus = 2;
    if (track.recognitionStatus == 2)
        return;
    bool inWindow = face.pitch >= parameters.upDownMin && face.pitch <= parameters.upDownMax &&
                    face.yaw >= parameters.leftRightMin && face.yaw <= parameters.leftRightMax;
    // A frame outside the angle window casts no vote and leaves the status as it was, so it stays
    // -1 until the first sample inside the window.
    if (!inWindow)
        return;
    // A sample with a negative id or a low score votes -1, so "unknown" can win the vote.
    bool confident = face.userId >= 0 && face.recognitionScore >= parameters.frConfidence;
    track.votes.push_back(confident ? face.userId : -1);
    size_t window = size_t(parameters.frFrameCount);
    if (track.votes.size() > window)  // the newest samples; the frame count may have been lowered
        track.votes.erase(track.votes.begin(), track.votes.end() - std::ptrdiff_t(window));
    track.recognitionStatus = 0;
    // No decision is made until the window is full.
    if (track.votes.size() < window)
        return;
    std::map<int32_t, int32_t> counts;
    for (int32_t vote : track.votes)
        ++counts[vote];
    // max_element keeps the first maximum, and the map is in ascending key order, so in a tie the
    // smaller id wins; -1 beats 7.
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // With window 5 and ratio 60, a decision needs best*100 >= 300, that is 3 of 5 votes. A split
    // of 2/2/1 stays at 0.
    if (int64_t(best->second) * 100 >= int64_t(parameters.frRatio) * int64_t(window)) {
        track.userId = best->first;
        track.recognitionStatus = 1;
    }
}

void Tracker::Update(const std::vector<Detection>& detections)
{
    // Every admissible pair, nearest first; each track and each detection is taken once.
    std::vector<std::tuple<int64_t, size_t, size_t>> pairs;
    for (size_t t = 0; t < tracks_.size(); ++t)
        for (size_t d = 0; d < detections.size(); ++d) {
            int64_t distance = 0;
            if (Matches(tracks_[t], detections[d], &distance))
                pairs.emplace_back(distance, t, d);
        }
    // Pairs are sorted by distance, then track index, then detection index, so equal distances
    // resolve the same way every time.
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> trackTaken(tracks_.size()), detectionTaken(detections.size());
    // Greedy matching: the nearest free pair is taken first, and later pairs that reuse either
    // side are skipped.
    for (auto [distance, t, d] : pairs) {
        if (trackTaken[t] || detectionTaken[d])
            continue;
        trackTaken[t] = detectionTaken[d] = true;
        Track& track = tracks_[t];
        const Detection& detection = detections[d];
        Place(track, detection);
        track.missed = 0;
        if (detection.face != nullptr)
            Settle(track, *detection.face);
    }
    for (size_t t = 0; t < tracks_.size(); ++t) {
        if (trackTaken[t])
            continue;
        ++tracks_[t].missed;
        // A decision that went unseen is held, just as one that was seen again.
        if (tracks_[t].recognitionStatus == 1)
            tracks_[t].recognitionStatus = 2;
    }
    // With retryCount 2, a track is removed at its third miss in a row. Removal runs before the
    // new tracks are added, which frees room for them.
    std::erase_if(tracks_, [&](const Track& track) { return track.missed > parameters.retryCount; });
    for (size_t d = 0; d < detections.size(); ++d) {
        // New tracks are added only while there are fewer than Olvo_MaxObjects; surplus detections
        // are dropped for this frame.
        if (detectionTaken[d] || tracks_.size() >= size_t(Olvo_MaxObjects))
            continue;
        const Detection& detection = detections[d];
        Track track;
        // Ids only increase, so a tracker never reuses an id, even after Clear.
        track.id = nextId_++;
        Place(track, detection);
        if (detection.face != nullptr)
            Settle(track, *detection.face);
        tracks_.push_back(track);
    }
}

void FillFace(const Track& track, int32_t index, int32_t minSamples, Olvo_FaceResult* out)
{
    *out = Olvo_FaceResult{};
    int32_t* e = out->element;
    e[Olvo_FaceIndex] = index;
    e[Olvo_FaceTrackingId] = track.id;
    e[Olvo_FaceX] = track.x;
    e[Olvo_FaceY] = track.y;
    e[Olvo_FaceSize] = track.size;
    e[Olvo_FaceConfidence] = track.confidence;
    e[Olvo_FaceMissedFrames] = track.missed;
    // The status is -1 with no samples, 0 with fewer than minSamples, and 1 otherwise. The age is
    // the truncated mean.
    e[Olvo_FaceAgeStatus] = track.ageSamples == 0 ? -1 : track.ageSamples < minSamples ? 0 : 1;
    e[Olvo_FaceAge] = track.ageSamples == 0 ? 0 : int32_t(track.ageSum / track.ageSamples);
    int32_t genderSamples = track.genderVotes[0] + track.genderVotes[1];
    e[Olvo_FaceGenderStatus] = genderSamples == 0 ? -1 : genderSamples < minSamples ? 0 : 1;
    // A tie between the gender votes reports 0.
    e[Olvo_FaceGender] = track.genderVotes[1] > track.genderVotes[0] ? 1 : 0;
    e[Olvo_FaceRecognitionStatus] = track.recognitionStatus;
    e[Olvo_FaceVotes] = int32_t(track.votes.size());
    // A user id is reported only once the recognition status is decided (1) or held (2).
    e[Olvo_FaceUserId] = track.recognitionStatus >= 1 ? track.userId : -1;
}

void FillBody(const Track& track, int32_t index, Olvo_BodyResult* out)
{
    *out = Olvo_BodyResult{{index, track.id, track.x, track.y, track.size, track.missed}};
}

}  // namespace olvo
