#pragma once
// The detection image: a real JPEG of the scene (a grey frame with a light square per detected object).
#include "scene.h"

namespace camera_sim::vision {

constexpr int imageWidth = 320, imageHeight = 240;

Bytes SceneJpeg(const Scene& scene);
// A small JPEG standing for one registered face.
Bytes FaceJpeg(const Face& face);

}  // namespace camera_sim::vision
