#pragma once
// The detection image: a real JPEG of the scene (a grey frame with a light square per detected object; a
// staged scene as people in front of a wall, at a third of the sensor's size).
#include "scene.h"

namespace camera_sim::vision {

constexpr int imageWidth = 320, imageHeight = 240;
constexpr int stagedWidth = 640, stagedHeight = 360;

Bytes SceneJpeg(const Scene& scene);
// A small JPEG standing for one registered face.
Bytes FaceJpeg(const Face& face);

}  // namespace camera_sim::vision
