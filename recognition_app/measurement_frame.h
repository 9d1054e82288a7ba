// One pass of the measurement workers, without windows: the detection (image fetched or not as the
// image button says), its JPEG decoded, and the frame stabilised.
#pragma once
#include <cstdint>
#include <vector>

#include "image_data.h"
#include "stabilizer_bridge.h"
#include "vision_device.h"

// ImageFlag of [AppInfo] in .\TillworkApp.ini (default 1): 1 fetches the detection image. Read afresh
// before every detection, so the image button takes effect at the next one.
bool ReadImageFlag();
int32_t WriteImageFlag(bool fetch);

struct MeasuredFrame {
    CImageData image;  // empty when the image was not fetched
    std::vector<StabilizedFace> faces;
};

// 0, or the detection's result (anything but 1) or the stabilizer's (non-zero) of a skipped frame. A
// fetched image that does not decode leaves the image empty; the faces still count.
int32_t MeasureFrame(CVisionDevice& device, StabilizerBlock& block, bool fetchImage, MeasuredFrame* frame);
