#include "measure_settings.h"

#include "settings_store.h"

MeasureSettings ReadMeasureSettings(int32_t mode)
{
    return {setting_param::ReadThresholds(mode), setting_param::ReadSizeRanges(mode), ReadStabilizerSettings(mode)};
}

int32_t VisionOutcome(TavikW_Result result, uint8_t status)
{
    if (result != TavikW_Result_Success)
        return result;
    return status == 0 ? 0 : 2000 + status;
}

int32_t ApplyMeasureSettings(TavikW_Handle* camera, const StabilizerBlock& block, const MeasureSettings& settings,
                             int32_t mode)
{
    using namespace setting_param;
    const auto& t = settings.thresholds;
    const TavikW_Thresholds thresholds{t[0], t[1], t[2], t[3], t[4]};
    uint8_t status = 0;
    int32_t result = VisionOutcome(TavikW_SetThresholds(camera, &thresholds, &status), status);
    if (result != 0)
        return result;
    WriteThresholds(t, mode);

    const auto& r = settings.sizeRanges;
    const TavikW_SizeRanges sizes{r[0].min, r[0].max, r[1].min, r[1].max, r[2].min, r[2].max, r[3].min, r[3].max};
    status = 0;
    result = VisionOutcome(TavikW_SetSizeRanges(camera, &sizes, &status), status);
    if (result != 0)
        return result;
    WriteSizeRanges(r, mode);

    const StabilizerSettings& s = settings.stabilizer;
    if ((result = ApplyTrackingChain(block, s)) != 0)
        return result;
    WriteInt(mode, kRetryCount, s.retryCount);

    if ((result = ApplyRecognitionChain(block, s)) != 0)
        return result;
    WriteInt(mode, kFrFrameCount, s.frFrameCount);
    WriteInt(mode, kFrRatio, s.frRatio);
    WriteFrUDAngle(s.upDown, mode);
    WriteFrLRAngle(s.leftRight, mode);
    WriteInt(mode, kFrConfidence, s.frConfidence);
    return 0;
}
