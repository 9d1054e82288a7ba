#pragma once
// The detection command: the flags' wire mask, the request, and the unpacking of the assembled reply data
// into the caller's TavikW_DetectionResult. Pure functions; the exchange itself is in vision_exports.
#include "tavikw_api.h"
#include "vision_wire.h"

#include <cstdint>

namespace tavikw {

// OR of the wire bits of the flags that are 1 (flags already checked to be 0 or 1).
uint16_t DetectionMask(const int32_t* flags);
// The 11 flags (each 0 or 1) of a wire mask.
void FlagsFromMask(uint16_t mask, int32_t* flags);

// Appends the payload of the detection request (pass-through, inner code 0x04).
void PutDetectionRequest(LeWriter& payload, uint16_t mask);

// The most reply data a camera can send for these flags (255 of every kind).
int32_t LargestDetectionReply(const int32_t* flags);

// A reply header's total and block count before anything is allocated: 40 unless the total holds at least
// the inner header and the four counts, is no larger than the largest reply for the flags, and comes in
// exactly the blocks that carry it.
TavikW_Result CheckDetectionTotal(int32_t total, int32_t blocks, const int32_t* flags);

// Unpacks total bytes of reply data. The four counts are cleared first. Counts above a kind's capacity keep
// the capacity and the further elements are stepped over; data too short for its counts gives 40 with the
// counts cleared. Fields of parts the flags do not request keep their values.
TavikW_Result ParseDetectionReply(const uint8_t* data, int32_t total, const int32_t* flags,
                                  TavikW_DetectionResult* result);

}  // namespace tavikw
