#pragma once
// The line's last few frame intervals, offsets or counts of blocks a frame (avt_pace_samples in
// avt_pkt_manage.h), and their median, taken as each comes: every block the time line judges reads them.
#include "avt_pkt_manage.h"

#include <cstdint>

// The median, or `unknown` while there is no sample.
inline uint32_t median(const avt_pace_samples& p, uint32_t unknown) { return p.count == 0 ? unknown : p.median; }

// Takes a sample in, putting out the oldest past the samples kept.
void note(avt_pace_samples& p, uint32_t value);
