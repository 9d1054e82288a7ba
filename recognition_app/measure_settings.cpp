/*
 * Applies a measurement mode's settings to the camera and the stabilizer one step at a time. Each
 * step is written to the store under the mode only after its device has accepted it. VisionOutcome
 * folds a camera call's result and status into a single code, so ApplyMeasureSettings can stop at
 * the first non-zero value.
 */
#include "measure_settings.h"

#include "settings_store.h"

int32_t VisionOutcome(TavikW_Result result, uint8_t status)
{
    if (result != TavikW_Result_Success)
        return result;
    // Example: success with status 5 gives 2005; a failed call returns the library's result
    // unchanged and ignores the status.
    return status == 0 ? 0 : 2000 + status;
}

int32_t SendThresholds(TavikW_Handle* camera, const std::array<int32_t, 5>& t)
{
    const TavikW_Thresholds thresholds{t[0], t[1], t[2], t[3], t[4]};
    uint8_t status = 0;
    // The result is taken into a variable first, so the call has filled status before
    // VisionOutcome reads it.
    const TavikW_Result result = TavikW_SetThresholds(camera, &thresholds, &status);
    return VisionOutcome(result, status);
}

int32_t SendSizeRanges(TavikW_Handle* camera, const std::array<CRange, 4>& r)
{
    const TavikW_SizeRanges sizes{r[0].min, r[0].max, r[1].min, r[1].max, r[2].min, r[2].max, r[3].min, r[3].max};
    uint8_t status = 0;
    const TavikW_Result result = TavikW_SetSizeRanges(camera, &sizes, &status);
    return VisionOutcome(result, status);
}

int32_t ApplyMeasureSettings(TavikW_Handle* camera, const StabilizerBlock& block, const SettingRecord& settings,
                             int32_t mode)
{
    using namespace setting_param;
    int32_t result = SendThresholds(camera, settings.detection.thresholds);
    if (result != 0)
        return result;
    WriteThresholds(settings.detection.thresholds, mode);

    if ((result = SendSizeRanges(camera, settings.detection.sizeRanges)) != 0)
        return result;
    WriteSizeRanges(settings.detection.sizeRanges, mode);

    if ((result = ApplyTrackingChain(block, settings)) != 0)
        return result;
    // The retry count is stored only after the tracking link has been accepted.
    WriteInt(mode, kRetryCount, settings.detection.retryCount);

    if ((result = ApplyRecognitionChain(block, settings)) != 0)
        return result;
    const StabilizerSettings& s = settings.stabilizer;
    WriteInt(mode, kFrFrameCount, s.frameCount);
    WriteInt(mode, kFrRatio, s.ratio);
    WriteFrUDAngle(s.upDownAngle, mode);
    WriteFrLRAngle(s.leftRightAngle, mode);
    WriteInt(mode, kFrConfidence, s.confidence);
    return 0;
}
