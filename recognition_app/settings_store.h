// The detection settings sent to the camera and the stabilizer parameters of each mode, kept in the
// INI file .\SettingParam of the program folder. Nothing is cached: every call reads or writes the file,
// key by key, and a missing file or key reads as its default.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "range.h"

namespace setting_param {

inline constexpr std::wstring_view kFile = L".\\SettingParam";

// Keys the stabilizer set-up reads directly, with their defaults.
inline constexpr std::wstring_view kRetryCount = L"RetryCount";
inline constexpr std::wstring_view kFrFrameCount = L"FrFrameCount";
inline constexpr std::wstring_view kFrRatio = L"FrRatio";
inline constexpr std::wstring_view kFrConfidence = L"FrConfidence";
inline constexpr int32_t kDefaultRetryCount = 2;
inline constexpr int32_t kDefaultFrFrameCount = 5;
inline constexpr int32_t kDefaultFrRatio = 60;
inline constexpr int32_t kDefaultFrConfidence = 300;

// Mode 1 "IndividualRecognition", mode 2 "AccessMonitoring", any other mode the empty section.
std::wstring_view SettingSectionName(int32_t mode);

// Body, hand, pet, face, face recognition.
std::array<int32_t, 5> ReadThresholds(int32_t mode);
void WriteThresholds(const std::array<int32_t, 5>& thresholds, int32_t mode);
// Body, hand, pet, face; stored packed as max x 65536 + min.
std::array<CRange, 4> ReadSizeRanges(int32_t mode);
void WriteSizeRanges(const std::array<CRange, 4>& ranges, int32_t mode);
// Body, hand, pet, face, face-direction option (never written by the program).
std::array<int32_t, 5> ReadAngles(int32_t mode);
CRange ReadFrUDAngle(int32_t mode);
void WriteFrUDAngle(const CRange& range, int32_t mode);
CRange ReadFrLRAngle(int32_t mode);
void WriteFrLRAngle(const CRange& range, int32_t mode);
int32_t ReadFrConfidence(int32_t mode);

// A key of the mode's section read with its default, or written, as the stabilizer keys are.
int32_t ReadInt(int32_t mode, std::wstring_view key, int32_t defaultValue);
void WriteInt(int32_t mode, std::wstring_view key, int32_t value);

// The packing of a size range.
int32_t PackRange(const CRange& range);
CRange UnpackRange(int32_t packed);

}  // namespace setting_param
