// The settings record of a measurement mode applied, step by step, to the camera and the stabilizer.
// Each step is stored once the device has taken it, so the store never holds a value the devices
// refused and always holds what they run with.
#pragma once
#include <array>
#include <cstdint>

#include "range.h"
#include "setting_record.h"
#include "stabilizer_bridge.h"
#include "tavikw_api.h"

// A vision library result with its status: 0 for acceptance, 2000 + status for a refusal, else the
// library's result. Take the result into a variable first: an argument list does not order the call
// that fills the status before the status is read.
int32_t VisionOutcome(TavikW_Result result, uint8_t status);

// The camera's detection records, each sent on its own: 0, or the outcome of the refusal.
int32_t SendThresholds(TavikW_Handle* camera, const std::array<int32_t, 5>& thresholds);
int32_t SendSizeRanges(TavikW_Handle* camera, const std::array<CRange, 4>& ranges);

// Thresholds, size ranges, the stabilizer's tracking link, then its recognition link: 0, or the first
// refusal's result, with the steps before it stored and none after it sent.
int32_t ApplyMeasureSettings(TavikW_Handle* camera, const StabilizerBlock& block, const SettingRecord& settings,
                             int32_t mode);
