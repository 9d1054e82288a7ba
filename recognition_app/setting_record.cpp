/*
 * Moves a mode's whole settings record between the settings file and memory. ReadSettingRecord
 * gathers each field through the setting_param readers, which use defaults for missing keys.
 * StoreSettingRecord writes the same fields back key by key.
 */
#include "setting_record.h"

#include "settings_store.h"

SettingRecord ReadSettingRecord(int32_t mode)
{
    using namespace setting_param;
    SettingRecord r;
    r.detection.thresholds = ReadThresholds(mode);
    r.detection.sizeRanges = ReadSizeRanges(mode);
    r.detection.retryCount = ReadInt(mode, kRetryCount, kDefaultRetryCount);
    r.stabilizer.frameCount = ReadInt(mode, kFrFrameCount, kDefaultFrFrameCount);
    r.stabilizer.ratio = ReadInt(mode, kFrRatio, kDefaultFrRatio);
    r.stabilizer.upDownAngle = ReadFrUDAngle(mode);
    r.stabilizer.leftRightAngle = ReadFrLRAngle(mode);
    r.stabilizer.confidence = ReadFrConfidence(mode);
    return r;
}

void StoreSettingRecord(const SettingRecord& record, int32_t mode)
{
    using namespace setting_param;
    WriteThresholds(record.detection.thresholds, mode);
    WriteSizeRanges(record.detection.sizeRanges, mode);
    WriteInt(mode, kRetryCount, record.detection.retryCount);
    WriteInt(mode, kFrFrameCount, record.stabilizer.frameCount);
    WriteInt(mode, kFrRatio, record.stabilizer.ratio);
    WriteFrUDAngle(record.stabilizer.upDownAngle, mode);
    WriteFrLRAngle(record.stabilizer.leftRightAngle, mode);
    // Confidence goes through the plain key writer under the same key that ReadFrConfidence reads,
    // so a stored value reads back unchanged.
    WriteInt(mode, kFrConfidence, record.stabilizer.confidence);
}
