#pragma once
// Pieces the packet manager's parts share (avt_pkt_manage.cpp, avt_time_line.cpp, avt_clock_average.cpp):
// the timestamp-ordered item list, the events to the owner, and where a block lies against the time line.
// Every function here is called with the manager's mutex held.
#include "avt_pkt_manage.h"

#include <cstdint>

// a after b, for 32-bit timestamps and times that wrap.
inline bool avt_after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Whether itemSeq is 1 to 16382 ahead of newSeq: the window within which sequence numbers are ordered.
inline bool avt_sequence_ahead(uint16_t itemSeq, uint16_t newSeq)
{
    const uint16_t d = static_cast<uint16_t>(itemSeq - newSeq);
    return d >= 1 && d < 16383;
}

void avt_item_free(avt_pkt_item* item);
void avt_item_unlink(avt_pkt_manage* m, avt_pkt_item* item);
// Inserts in list order; false when an item of the same timestamp and sequence is there already.
bool avt_item_insert(avt_pkt_manage* m, avt_pkt_item* item);

void avt_report(avt_pkt_manage* m, int32_t event, int32_t value);

// How much later a block of this timestamp is on the camera's clock, at system time now, than the first
// block of the line was when it came.
inline int32_t avt_clock_diff(const t_pkt_ctrl_info& t, uint32_t timestamp, uint32_t now)
{
    return static_cast<int32_t>(timestamp + (t.buffering_start - t.first_buffered_timestamp) - now);
}

// How far off the time line a block of this timestamp is at system time now, after the clock-difference
// estimate: above 0 ahead of it, below 0 behind.
inline int64_t avt_line_offset(const t_pkt_ctrl_info& t, uint32_t timestamp, uint32_t now)
{
    return int64_t{avt_clock_diff(t, timestamp, now)} - t.clock_diff_average;
}

// Off the time line by at least the clock difference the averaging refuses to take (10 s).
inline bool avt_far_off(int64_t offset)
{
    constexpr int64_t kFarOffMsec = 10000;
    return offset >= kFarOffMsec || offset <= -kFarOffMsec;
}

// The ordinary rules for a block on the time line (late, old sequence, before the time base): 0, or the
// rejection, reported to the owner.
inline int32_t avt_refusal(avt_pkt_manage* m, const avt_pkt_item* item)
{
    const t_pkt_ctrl_info& t = m->timing;
    if (t.output_done) {
        if (!avt_after(item->timestamp, t.last_out_timestamp)) {
            avt_report(m, AVT_PKT_EVENT_LATE, static_cast<int32_t>(t.last_out_timestamp - item->timestamp));
            return AVT_PKT_LATE;
        }
        if (avt_sequence_ahead(t.last_out_sequence, item->sequence)) {
            avt_report(m, AVT_PKT_EVENT_OLD_SEQUENCE, 0);
            return AVT_PKT_OLD_SEQUENCE;
        }
    }
    if (t.time_base_set && avt_after(t.first_pkt_timestamp, item->timestamp)) {
        avt_report(m, AVT_PKT_EVENT_BEFORE_BASE, 0);
        return AVT_PKT_BEFORE_BASE;
    }
    return 0;
}
