// The settings record of a measurement dialog's mode and its application, step by step, to the camera
// and the stabilizer. Each step is stored once the device has taken it, so the store never holds a
// value the devices refused and always holds what they run with.
#pragma once
#include <array>
#include <cstdint>

#include "stabilizer_bridge.h"
#include "tavikw_api.h"

struct MeasureSettings {
    std::array<int32_t, 5> thresholds;  // body, hand, pet, face, face recognition
    std::array<CRange, 4> sizeRanges;   // body, hand, pet, face
    StabilizerSettings stabilizer;
};

MeasureSettings ReadMeasureSettings(int32_t mode);

// A vision library result with its status: 0 for acceptance, 2000 + status for a refusal, else the
// library's result.
int32_t VisionOutcome(TavikW_Result result, uint8_t status);

// Thresholds, size ranges, the stabilizer's tracking link, then its recognition link: 0, or the first
// refusal's result, with the steps before it stored and none after it sent.
int32_t ApplyMeasureSettings(TavikW_Handle* camera, const StabilizerBlock& block, const MeasureSettings& settings,
                             int32_t mode);
