#pragma once
// The media the camera streams, read once from the fixture folder: the H.264 clips by resolution index
// (0 1280x720, 1 640x360, 2 176x144; one access unit a frame, 15 frames a second), the u-law tone and the
// AMR-NB frames.
#include "frame.h"

#include <array>
#include <string>
#include <vector>

namespace camera_sim::media {

struct VideoClip {
    std::string name;          // "clip_640x360"
    std::vector<Bytes> units;  // access units, 4-byte start codes
    std::vector<bool> idr;     // an IDR picture (and its parameter sets) starts the unit
    uint32_t fps = 15;
};

struct MediaLibrary {
    std::array<VideoClip, 3> clips;
    Bytes ulaw;
    Bytes amr;  // frames back to back
    uint32_t amrFrameSize = 32;
};

// Throws std::runtime_error when a file is missing or does not hold what it should.
MediaLibrary LoadMediaLibrary(const std::string& folder);

// Resolution code of the block headers for a resolution index: 1, 2, 4.
inline uint8_t ResolutionCode(int index) { return static_cast<uint8_t>(1 << index); }

}  // namespace camera_sim::media
