// The settings record of a measurement mode as the settings dialog edits it: the on-camera detection
// values and the stabilizer values, read from and stored to .\SettingParam.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "range.h"

// The face's place among the thresholds and the size ranges.
inline constexpr size_t kFaceIndex = 3;

struct DetectionSettings {
    std::array<int32_t, 5> thresholds{};  // body, hand, pet, face, face recognition
    std::array<CRange, 4> sizeRanges;     // body, hand, pet, face
    int32_t retryCount = 0;
};

struct StabilizerSettings {
    int32_t frameCount = 0;
    int32_t ratio = 0;
    CRange upDownAngle;
    CRange leftRightAngle;
    int32_t confidence = 0;
};

struct SettingRecord {
    DetectionSettings detection;
    StabilizerSettings stabilizer;
};

// The mode's record with the defaults of missing keys.
SettingRecord ReadSettingRecord(int32_t mode);
// Every key of the record into the mode's section.
void StoreSettingRecord(const SettingRecord& record, int32_t mode);
