// The measurement dialogs' side of the tracking stabilizer: the block they own, the frame record built
// from a detection, the two parameter chains and the stabilised faces and bodies of a frame.
#pragma once
#include <cstdint>
#include <vector>

#include "camera_records.h"
#include "olvo_api.h"
#include "range.h"
#include "setting_record.h"
#include "stabilized_face.h"

struct StabilizedBody {
    int32_t trackingId, x, y, size;
    bool operator==(const StabilizedBody&) const = default;
};

struct StabilizerBlock {
    Olvo_Handle handle = 0;
    Olvo_FaceResult faces[Olvo_MaxObjects] = {};
    Olvo_BodyResult bodies[Olvo_MaxObjects] = {};
};

// Face, face direction and recognition: what the measurement workers ask the camera for.
inline constexpr int32_t kStabilizerFunctions = 0x20C;

// A block with its handle and the mode's parameters (a refused parameter keeps the library's default).
StabilizerBlock* CreateStabilizer(int32_t mode);
// The handle deleted (when there is one) and the block freed.
void DeleteStabilizer(StabilizerBlock* block);
void ClearStabilizer(StabilizerBlock* block);

// The record's retry count, then the tracking parameters: 0, or the first refusal.
int32_t ApplyTrackingChain(const StabilizerBlock& block, const SettingRecord& settings);
// Confidence, angle window, frame count, ratio, each only after the one before was taken.
int32_t ApplyRecognitionChain(const StabilizerBlock& block, const SettingRecord& settings);

// The record the library takes for a detection: bodies only with the body flag, and of each face only
// the parts its flags asked for (never gaze, blink or expression); at most 35 of each.
void BuildFrameInput(const CDetectionResult& detection, Olvo_FrameInput* frame);
// Feeds one frame and appends what the library reports: 0, or the first non-zero library result.
int32_t StabilizeFrame(StabilizerBlock& block, const CDetectionResult& detection, std::vector<StabilizedFace>* faces,
                       std::vector<StabilizedBody>* bodies);
