#pragma once
// What the simulated camera sees: bodies, hands, faces with every property, and pets, one scene per frame.
// A scenario is a list of scenes; each detection shows the next one (the last one repeats).
#include "le_bytes.h"

#include <cstdint>
#include <functional>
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
    // A staged scene shows people, each at a place of their own: faces[i] is the face of people[i].
    bool staged = false;
    std::vector<int> people;
};

// The highest person number of a staged scene.
constexpr int lastPerson = 99;
// Camera coordinates of a detection: the sensor's 1920 x 1080 picture.
constexpr int sensorWidth = 1920, sensorHeight = 1080;

// A scene of the given counts (each at most 255) whose every field takes values over its whole wire range,
// negatives included; the same seed gives the same scene.
Scene RandomScene(uint32_t seed, int bodies, int hands, int faces, int pets);

// A staged scene: the given people look straight at the camera, each always at the same place with the
// same age and gender, so a tracker follows them from frame to frame. recognise gives the user id the
// camera matches a person's face with, or -1 for a face it does not know.
Scene StagedScene(const std::vector<int>& people, const std::function<int(int person)>& recognise);

// The detection reply data for a wire mask: the 6-byte inner header, the four counts (bodies, hands, faces,
// pets) and the sections the mask asks for.
Bytes EncodeDetection(const Scene& scene, uint16_t mask);

}  // namespace camera_sim::vision
