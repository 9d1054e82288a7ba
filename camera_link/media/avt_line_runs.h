#pragma once
// The runs of the time line (avt_time_line.h): blocks that broke the line's pace, held aside in arrival order
// until their run joins the line or goes; and the blocks that wait for a neighbour in the numbering. What they hold is bounded, and so is their number, so that a block
// costs the same however many strays came before it. Every function here is called with the manager's mutex
// held.
#include "avt_pkt_manage.h"

#include <cstdint>

inline avt_send_mark avt_mark_of(const avt_pkt_item* item)
{
    return {item->sequence, item->timestamp, item->line_stamp, item->arrival};
}

// A new run of the block, its base the line's newest. When the runs are as many as they may be, the one of
// the fewest frames that began first goes first. NULL when no run can be allocated.
avt_line_run* avt_run_begin(avt_pkt_manage* m, const avt_pkt_item* item);
// Adds the block at the run's end.
void avt_run_hold(avt_pkt_manage* m, avt_line_run* run, avt_pkt_item* item);
// Takes the run off the manager and frees it: its blocks, in arrival order, are the caller's.
avt_pkt_item* avt_run_unlink(avt_pkt_manage* m, avt_line_run* run);
// Frees the run and its blocks, each reported off the time line when `report`.
void avt_run_drop(avt_pkt_manage* m, avt_line_run* run, bool report);
// Past half of what the line may hold, the oldest blocks of the oldest run go, each reported.
void avt_runs_bound(avt_pkt_manage* m);
// A frame was told on the line or on the run `teller`, its first block numbered `sequence`: runs that heard
// nothing for a few frames sent after their newest go. It counts in the paces (frames_told) when `paces`.
void avt_runs_tell_frame(avt_pkt_manage* m, uint16_t sequence, const avt_line_run* teller, bool paces);

// Blocks that wait for a neighbour in the numbering, one a slot by sequence number (avt_time_line.h).
// The block waiting with this sequence number, if one does.
avt_pkt_item* avt_waiting_at(avt_pkt_manage* m, uint16_t sequence);
// Takes the waiting block out of its slot.
avt_pkt_item* avt_waiting_take(avt_pkt_manage* m, avt_pkt_item* item);
// The block waits in its slot, seen off the line. Of it and a block waiting there, the one numbered further
// from the line's newest goes, reported.
void avt_waiting_put(avt_pkt_manage* m, avt_pkt_item* item);
// Frees every waiting block (nothing reported).
void avt_waiting_free(avt_pkt_manage* m);
