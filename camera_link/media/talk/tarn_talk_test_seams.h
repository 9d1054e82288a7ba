#pragma once
// Seams for tests of the talk-back sender; internal, never exported.
#include <cstdint>

// The millisecond clock of the chunk timestamps; nullptr restores tarn_get_time_msec.
void tarn_talk_set_clock_for_test(uint32_t (*clockMsec)());
// Puts the camera's sender `usec` further behind its schedule when it starts pacing its next chunk.
void tarn_talk_add_lag_for_test(const char* cameraId, uint32_t usec);
