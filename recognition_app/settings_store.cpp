/*
 * Maps each setting to its INI key and default, and reads or writes it in the mode's section of
 * kFile. Every typed reader and writer goes down to ReadInt or WriteInt, which pick the section
 * from the mode. Size ranges pass through PackRange and UnpackRange so that each range is one
 * integer. The stabilizer angle windows use a pair of keys per range, with the range's ends as
 * defaults.
 */
#include "settings_store.h"

#include "settings_file.h"

namespace setting_param {

namespace {

// Key i stores element i of the thresholds array, so the keys' order and count must match the
// array of five.
constexpr std::wstring_view kThresholdKeys[] = {L"ThresholdBody", L"ThresholdHand", L"ThresholdPet", L"ThresholdFace",
                                                L"ThresholdFR"};
constexpr int32_t kDefaultThreshold = 500;
constexpr std::wstring_view kSizeKeys[] = {L"SizeBody", L"SizeHand", L"SizePet", L"SizeFace"};
// Packed defaults, one for each size key in the same order, unpacked the same way as a stored
// value.
constexpr int32_t kDefaultSizes[] = {536871112, 536870952, 536870952, 536871012};
constexpr std::wstring_view kAngleKeys[] = {L"AngleBody", L"AngleHand", L"AnglePet", L"AngleFace", L"AngleFaceDir"};
constexpr int32_t kDefaultAngles[] = {0x1001, 0x1001, 0x1001, 0x1001, 0};

struct RangeKeys {
    std::wstring_view minKey;
    std::wstring_view maxKey;
    CRange defaults;
};
const RangeKeys kUDAngle{L"FrUDAngleMin", L"FrUDAngleMax", CRange(-15, 30)};
const RangeKeys kLRAngle{L"FrLRAngleMin", L"FrLRAngleMax", CRange(-30, 30)};

CRange ReadRange(int32_t mode, const RangeKeys& keys)
{
    // Each end falls back to its own default alone, so a file holding only the min key gives the
    // stored min and the default max.
    return CRange(ReadInt(mode, keys.minKey, keys.defaults.min), ReadInt(mode, keys.maxKey, keys.defaults.max));
}

void WriteRange(int32_t mode, const RangeKeys& keys, const CRange& range)
{
    WriteInt(mode, keys.minKey, range.min);
    WriteInt(mode, keys.maxKey, range.max);
}

}  // namespace

std::wstring_view SettingSectionName(int32_t mode)
{
    switch (mode) {
    case 1:
        return L"IndividualRecognition";
    case 2:
        return L"AccessMonitoring";
    default:
        return L"";
    }
}

int32_t ReadInt(int32_t mode, std::wstring_view key, int32_t defaultValue)
{
    // Starts at the default, so the default is returned should GetIniInt not write the value.
    int32_t value = defaultValue;
    GetIniInt(SettingSectionName(mode), key, defaultValue, kFile, &value);
    return value;
}

void WriteInt(int32_t mode, std::wstring_view key, int32_t value)
{
    SetIniInt(SettingSectionName(mode), key, kFile, value);
}

// For example, min 10 and max 200 pack as 200 × 65536 + 10 = 13107210, and UnpackRange splits that
// back into 10 and 200.
int32_t PackRange(const CRange& range)
{
    // Worked in 32 unsigned bits so that any pair packs as the stored file expects, without overflow.
    return int32_t(uint32_t(range.max) * 65536u + uint32_t(range.min));
}

CRange UnpackRange(int32_t packed)
{
    // The low 16 bits become the first end and the high 16 bits the second, so each end always
    // lies within 0..65535.
    return CRange(int32_t(uint32_t(packed) & 0xFFFFu), int32_t(uint32_t(packed) >> 16));
}

std::array<int32_t, 5> ReadThresholds(int32_t mode)
{
    std::array<int32_t, 5> values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = ReadInt(mode, kThresholdKeys[i], kDefaultThreshold);
    return values;
}

void WriteThresholds(const std::array<int32_t, 5>& thresholds, int32_t mode)
{
    for (size_t i = 0; i < thresholds.size(); ++i)
        WriteInt(mode, kThresholdKeys[i], thresholds[i]);
}

std::array<CRange, 4> ReadSizeRanges(int32_t mode)
{
    std::array<CRange, 4> ranges;
    for (size_t i = 0; i < ranges.size(); ++i)
        ranges[i] = UnpackRange(ReadInt(mode, kSizeKeys[i], kDefaultSizes[i]));
    return ranges;
}

void WriteSizeRanges(const std::array<CRange, 4>& ranges, int32_t mode)
{
    for (size_t i = 0; i < ranges.size(); ++i)
        WriteInt(mode, kSizeKeys[i], PackRange(ranges[i]));
}

std::array<int32_t, 5> ReadAngles(int32_t mode)
{
    std::array<int32_t, 5> values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = ReadInt(mode, kAngleKeys[i], kDefaultAngles[i]);
    return values;
}

CRange ReadFrUDAngle(int32_t mode) { return ReadRange(mode, kUDAngle); }
void WriteFrUDAngle(const CRange& range, int32_t mode) { WriteRange(mode, kUDAngle, range); }
CRange ReadFrLRAngle(int32_t mode) { return ReadRange(mode, kLRAngle); }
void WriteFrLRAngle(const CRange& range, int32_t mode) { WriteRange(mode, kLRAngle, range); }
int32_t ReadFrConfidence(int32_t mode) { return ReadInt(mode, kFrConfidence, kDefaultFrConfidence); }

}  // namespace setting_param
