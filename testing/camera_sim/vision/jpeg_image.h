#pragma once
// The detection image: a real JPEG of the scene (a grey frame with a light square per detected object; a
// staged scene as people in front of a wall, at two thirds of the sensor's size, as the camera's
// detection images are).
#include "scene.h"

namespace camera_sim::vision {

constexpr int imageWidth = 320, imageHeight = 240;
constexpr int stagedWidth = 1280, stagedHeight = 720;

Bytes SceneJpeg(const Scene& scene);
// A small JPEG standing for one registered face.
Bytes FaceJpeg(const Face& face);
// A plain grey JPEG of any size (a camera's picture of a size it should not send).
Bytes PlainJpeg(int width, int height);

}  // namespace camera_sim::vision
