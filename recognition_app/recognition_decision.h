// What individual recognition makes of a stabilised frame: the face that decides and the verdict.
#pragma once
#include <cstdint>
#include <vector>

#include "stabilizer_bridge.h"

// The face with the smallest tracking id (the first of equal ones) as a list of one; a face the
// stabilizer has not given an id yet (the largest int32) never decides. Empty without such face.
std::vector<StabilizedFace> SelectFirstFace(const std::vector<StabilizedFace>& faces);

enum RecognitionVerdict : int32_t { kVerdictNg = -1, kVerdictUndecided = 0, kVerdictOk = 1 };

// OK for a settled recognition (status 1 or 2) of a registered user (id 0 or more), NG for a settled
// one of anybody else, undecided otherwise.
RecognitionVerdict DecideRecognition(const std::vector<StabilizedFace>& firstFace);
