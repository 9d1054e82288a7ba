// One face of a frame as the tracking stabilizer reports it, shared by the recognition program's
// workers and the drawing contexts. A status of 1 or 2 means the value beside it is to be shown.
#pragma once
#include <cstdint>

struct StabilizedFace {
    int32_t trackingId;
    int32_t x, y;  // centre, image coordinates
    int32_t size;  // side length
    int32_t age, ageStatus, gender, genderStatus, userId, recognitionStatus;
    bool operator==(const StabilizedFace&) const = default;
};
