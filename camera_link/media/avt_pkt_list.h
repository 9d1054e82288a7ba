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
// Inserts in list order (line stamps, then the camera's stamps, then sequence numbers): 0, AVT_PKT_DUPLICATE
// when an item of the same frame (both stamps) and sequence is there already, or AVT_PKT_NO_MEMORY.
int32_t avt_item_insert(avt_pkt_manage* m, avt_pkt_item* item);
// Takes the head frame (all items of the head's stamps) off the list: a NULL-terminated list, or NULL;
// *last is its last item.
avt_pkt_item* avt_take_head_frame(avt_pkt_manage* m, avt_pkt_item** last);
// Frees the list's index of frames, once the list is empty.
void avt_item_index_free(avt_pkt_manage* m);

void avt_report(avt_pkt_manage* m, int32_t event, int32_t value);

// How much later a block of this line stamp is on the camera's clock, at system time `arrival`, than the
// first block of the line was when it came.
inline int32_t avt_clock_diff(const t_pkt_ctrl_info& t, uint32_t lineStamp, uint32_t arrival)
{
    return static_cast<int32_t>(lineStamp + (t.buffering_start - t.first_buffered_timestamp) - arrival);
}

// The ordinary rules for a block on the time line (late, old sequence, before the time base): 0, or the
// rejection, reported to the owner.
inline int32_t avt_refusal(avt_pkt_manage* m, const avt_pkt_item* item)
{
    const t_pkt_ctrl_info& t = m->timing;
    if (t.output_done) {
        if (!avt_after(item->line_stamp, t.last_out_timestamp)) {
            avt_report(m, AVT_PKT_EVENT_LATE, static_cast<int32_t>(t.last_out_timestamp - item->line_stamp));
            return AVT_PKT_LATE;
        }
        if (avt_sequence_ahead(t.last_out_sequence, item->sequence)) {
            avt_report(m, AVT_PKT_EVENT_OLD_SEQUENCE, 0);
            return AVT_PKT_OLD_SEQUENCE;
        }
    }
    if (t.time_base_set && avt_after(t.first_pkt_timestamp, item->line_stamp)) {
        avt_report(m, AVT_PKT_EVENT_BEFORE_BASE, 0);
        return AVT_PKT_BEFORE_BASE;
    }
    return 0;
}

// Files an item on the line under the ordinary rules (the item is taken over: freed when refused or
// repeated): 0, or the rejection. The first item filed starts the buffering; with a time base, each adds
// its clock difference at its arrival to the estimate.
int32_t avt_file(avt_pkt_manage* m, avt_pkt_item* item);
