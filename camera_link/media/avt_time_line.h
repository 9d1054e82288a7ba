#pragma once
// The camera's time line in the packet manager, judged in the order the camera sent its blocks (their sequence
// numbers), never by arrival alone: a network that delays, bunches, reorders or repeats blocks changes their arrival
// while their stamps keep the camera's pace. A block sent after the line's newest keeps that pace when its stamp is not
// before the newest's and lies past it by no more than the frames between could take (the blocks sent between that
// never came, at the line's blocks a frame) or the time it took to come (a camera that pauses sends nothing, so stamps
// and arrival move on together), and two frame intervals (the median of the line's last ones). Blocks that break the
// pace are held aside in runs that keep each other's pace, a run going before the line when a block keeps both (its
// newest was sent later) unless the block lies nearer the line's pace by more than the line's frame intervals vary. A
// run the stream goes on with (three frames or more spanning the buffering time; or, with nothing on the line since,
// once its first block waited the buffering time) is where the camera's clock stepped: it joins the line with its
// stamps shifted so that its first block is due a buffering time after it came (before the line's first release: to lie
// from their arrivals as the line's frames did), after what the line holds before it and what it released, so the step
// loses no frame and holds none longer; its blocks carry the next line number. A run the stream leaves (three frames
// told elsewhere since its newest, or as many frames filed on the line since it began) costs only itself. A block sent
// before the line's newest takes the shift before or after the last step, whichever puts it nearer the newest, and the
// ordinary rules, unless it lies ahead of the newest or further behind than the frames sent since allow.
#include "avt_pkt_manage.h"

#include <cstdint>

enum class avt_line_verdict {
    on_line,   // filed under the ordinary rules (late, old sequence, time base); its line stamp is set
    held,      // the time line took the item: held in a run, or filed with the run it made join
    refuse,    // off the line, and no run takes it
    repeated,  // a block a run holds already
};

// Called for each valid block, made an item, under the manager's mutex at system time now.
avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now);

// How long a due group of this line stamp waits for the rest of its frame: while it is the line's newest
// frame and a frame interval has not passed since its last block came (nothing sent after it came yet).
uint32_t avt_time_line_arriving(const avt_pkt_manage* m, uint32_t lineStamp, uint32_t now);

// At a release: a run the stream went on with, and nothing on the line since, joins once its first block
// has waited the buffering time, though its stamps span less (the camera paused or stopped after a step).
void avt_time_line_tick(avt_pkt_manage* m, uint32_t now);

// Frees the blocks of every run, as freeing all the manager holds does (nothing reported).
void avt_time_line_free_runs(avt_pkt_manage* m);
