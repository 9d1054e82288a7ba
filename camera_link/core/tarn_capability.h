#pragma once
// The capability table: which status items a camera supports, decided by its device type (1 to 4) and
// firmware version. Written into the camera's status block when a session starts; needs no session.
#include <cstdint>

struct tarn_camera_version {
    uint8_t major = 0, minor = 0, patch = 0, trial = 0;
    uint16_t product = 0;  // the device type
    // major.minor.patch as one number, 0xMMmmpp00, the form the table compares.
    uint32_t number() const
    {
        return static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 16 |
               static_cast<uint32_t>(patch) << 8;
    }
    bool known_type() const { return product >= 1 && product <= 4; }
};

// Before the camera's own status items are read: the items that reading may still correct.
void tarn_capability_preset(int32_t index, const tarn_camera_version& version);
// After it: the device type and every item the version decides, whatever the camera said.
void tarn_capability_apply(int32_t index, const tarn_camera_version& version);
