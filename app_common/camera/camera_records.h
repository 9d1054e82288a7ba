#pragma once
#include <cstdint>
#include <vector>

#include "tavikw_api.h"
#include "wide_string.h"

// One camera of the account, as the portal's camera list gives it.
class CCameraInfo {
public:
    CCameraInfo() = default;
    CCameraInfo(const CCameraInfo&) = default;
    CCameraInfo& operator=(const CCameraInfo&) = default;

    CWideString cameraId;
    CWideString cameraName;
    CWideString cameraMacAddr;
    int32_t appId;      // filled by the list reader
    int32_t ownerType;  // filled by the list reader
    CWideString ownerEmail;
};

// A detection as the programs use it: the requested flags and the elements found. Conversion appends.
struct CDetectionResult {
    uint8_t flags[TavikW_FlagCount] = {};
    std::vector<TavikW_ObjectResult> bodies;
    std::vector<TavikW_ObjectResult> hands;
    std::vector<TavikW_FaceResult> faces;
    std::vector<TavikW_PetResult> pets;
};

// A copy of an image file's bytes (JPEG); the caller frees bytes with delete[] after decoding.
struct ImageBytes {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
};

// Each face keeps only the parts the flags asked for; the direction confidence is always 1000, whatever
// the camera sent, because the stabilizer treats the camera's value as unreliable.
void ConvertDetectionResult(const TavikW_DetectionResult* in, CDetectionResult* out,
                            const uint8_t flags[TavikW_FlagCount]);
