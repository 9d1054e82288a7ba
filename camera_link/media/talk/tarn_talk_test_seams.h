#pragma once
// Seams for tests of the talk-back sender; internal, never exported.
#include "tarn_time.h"

#include <cstdint>

// The millisecond clock of the chunk timestamps.
extern tarn_clock tarn_talk_chunk_clock;
// Puts the camera's sender `usec` further behind its schedule when it starts pacing its next chunk.
void tarn_talk_add_lag_for_test(const char* cameraId, uint32_t usec);
// Puts a microsecond clock in place of the steady clock the senders pace their packets by; nullptr
// restores the steady clock.
void tarn_talk_pace_clock_for_test(uint64_t (*nowUsec)());
