#pragma once
// What the simulated camera sees: bodies, hands, faces with every property, and pets, one scene per frame.
// A scenario is a list of scenes; each detection shows the next one (the last one repeats).
#include "le_bytes.h"

#include <cstdint>
#include <vector>

namespace camera_sim::vision {

struct Box {
    int16_t x = 0, y = 0, size = 0, confidence = 0;
};

struct Face {
    Box box;
    int16_t yaw = 0, pitch = 0, roll = 0, directionConfidence = 0;
    int8_t age = 0;
    int16_t ageConfidence = 0;
    int8_t gender = 0;
    int16_t genderConfidence = 0;
    int8_t gazeLeftRight = 0, gazeUpDown = 0;
    int16_t blinkLeft = 0, blinkRight = 0;
    int8_t expression[6] = {};
    int16_t recognitionUserId = 0, recognitionScore = 0;
};

struct Pet {
    Box box;
    uint8_t extra = 0;
};

struct Scene {
    std::vector<Box> bodies, hands;
    std::vector<Face> faces;
    std::vector<Pet> pets;
};

// A scene of the given counts (each at most 255) whose every field takes values over its whole wire range,
// negatives included; the same seed gives the same scene.
Scene RandomScene(uint32_t seed, int bodies, int hands, int faces, int pets);

// The detection reply data for a wire mask: the 6-byte inner header, the four counts (bodies, hands, faces,
// pets) and the sections the mask asks for.
Bytes EncodeDetection(const Scene& scene, uint16_t mask);

}  // namespace camera_sim::vision
