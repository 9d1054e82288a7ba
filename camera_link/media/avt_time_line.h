#pragma once
// The camera's time line in the packet manager, judged in the order the camera sent its blocks (their
// sequence numbers), never by arrival: a network that delays, bunches, reorders or repeats blocks changes
// their arrival while their stamps keep the camera's pace. A block sent after the newest block on the line
// keeps that pace when its stamp is not before the newest one and lies past it by no more than the frames
// its sequence number can begin, or the time it took to come (a camera that pauses sends nothing, so stamps
// and arrival move on together), and two frame intervals (the median of the line's last ones). Blocks that break the line's pace are held aside in runs of blocks that keep each other's. A run that the
// stream goes on with (its stamps span the buffering time, with three frames or more and more frames than
// the line filed since it began) is where the camera's clock stepped: it joins the line with its stamps
// shifted so that its first block follows the line's block before it as they arrived, so the step costs no
// frame, holds none longer and leaves the clock-difference estimate as it was; its blocks carry the next
// line number. A run the stream leaves (three frames told elsewhere since its newest, or as many frames
// filed on the line since it began as it has) costs only itself. A block sent before the newest on the
// line takes the shift of its own stretch of the stream and keeps the ordinary rules, unless it lies
// further off the newest than its place in the send order allows.
#include "avt_pkt_manage.h"

#include <cstdint>

enum class avt_line_verdict {
    on_line,   // filed under the ordinary rules (late, old sequence, time base); its line stamp is set
    held,      // the time line took the item: held in a run, or filed with the run it made win
    refuse,    // off the line, and no run takes it
    repeated,  // a block a run holds already
};

// Called for each valid block, made an item, under the manager's mutex at system time now.
avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now);

// At a release: a run the stream went on with, and nothing on the line since, joins once its first block
// has waited the buffering time, though its stamps span less (the camera paused or stopped after a step).
void avt_time_line_tick(avt_pkt_manage* m, uint32_t now);

// Frees the blocks of every run, as freeing all the manager holds does (nothing reported).
void avt_time_line_free_runs(avt_pkt_manage* m);
