// The detector settings on the wire: thresholds, size ranges and angles, each checked whole before a byte
// of its request is written, and read back from its reply.
#pragma once
#include "tavikw_api.h"
#include "vision_wire.h"

namespace tavikw {

constexpr uint8_t setParameterCode = 0x01;
constexpr uint8_t getParameterCode = 0x02;
constexpr uint8_t setSwitchCode = 0x03;
constexpr uint8_t getSwitchCode = 0x04;
constexpr uint8_t setThresholdsCode = 0x40;
constexpr uint8_t getThresholdsCode = 0x41;
constexpr uint8_t setSizeRangesCode = 0x42;
constexpr uint8_t getSizeRangesCode = 0x43;
constexpr uint8_t setAnglesCode = 0x44;
constexpr uint8_t getAnglesCode = 0x45;
constexpr int32_t thresholdsWireSize = 10;
constexpr int32_t sizeRangesWireSize = 16;
constexpr int32_t anglesWireSize = 17;

enum AngleKind { AngleBody, AngleHand, AnglePet, AngleFace };
// What is left of value after removing every whole mask of its kind's set; valid when 0. -1 for the
// value 0 or an unknown kind.
int32_t tavikw_check_angle_mask(int32_t value, int32_t kind);

// Each writes the payload and answers 1, or answers 2 with nothing written.
TavikW_Result PutThresholds(LeWriter& w, const TavikW_Thresholds& t);
TavikW_Result PutSizeRanges(LeWriter& w, const TavikW_SizeRanges& s);
TavikW_Result PutAngles(LeWriter& w, const TavikW_Angles& a);

void ReadThresholds(LeReader& r, TavikW_Thresholds& t);
void ReadSizeRanges(LeReader& r, TavikW_SizeRanges& s);
void ReadAngles(LeReader& r, TavikW_Angles& a);

}  // namespace tavikw
