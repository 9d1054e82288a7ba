#pragma once
// The camera's time line in the packet manager, judged in the order the camera sent its blocks (their sequence
// numbers), never by arrival alone: a network that delays, bunches, reorders or repeats blocks changes their
// arrival while their stamps keep the camera's pace. Each rule is one condition; its threshold is named in
// avt_time_line.cpp or avt_line_runs.cpp.
//
// - The numbering is believed as far as it holds: a block is sent after the line's newest when it lies ahead
//   with at most kMaxDropout blocks never seen between (strays that came and went elsewhere are seen), and
//   sent before it when it lies at most kMaxMisorder behind. Any other block was numbered by no count the line
//   follows (a jump, a sender that began again, another sender): it is judged as off the line's pace, and its
//   run joins as a step's does.
// - A block sent after the line's newest with blocks never seen between is not believed alone: it waits
//   (at most AVT_LINE_WAITING blocks, one a slot by sequence number, the one numbered nearer the line's newest
//   kept) until the block numbered just before or just after it comes keeping its pace, and the two are
//   judged in order, the earlier on the line's pace though blocks between never came; or until the stream
//   goes on from it: with the line standing still for a frame interval or more, a block numbered after it by
//   at most kUnseenAlone + 1 comes keeping its pace (objects numbered in the same count that the service
//   refuses). A block waiting that the line reached or passed is judged again. One stray numbered ahead
//   could otherwise carry the line off: all the camera's next blocks sent before it, and refused as old
//   once it is released.
// - A block sent after the line's newest keeps that pace when its stamp is not before the newest's and lies
//   past it by no more than the frames between could take (the blocks never seen between, at the line's
//   median blocks a frame, and the frames told elsewhere since: on runs holding at least half the blocks
//   their frames would at that median, strays keeping each other's pace by chance being a block a frame) or
//   the time it took to come (a camera that
//   pauses sends nothing, so stamps and arrival move on together), and kJitterFrames frame intervals (the
//   median of the line's last ones).
// - Blocks that break the pace are held aside in runs of blocks that keep each other's pace, at most
//   kMaxRuns of them (a new one puts out the one of fewest frames begun first) holding at most half of what
//   the line may. A block goes on the run whose pace it keeps whose newest was sent last; one that keeps the
//   pace of both a run and the line goes on the run (a clock set back by a little is followed) unless it lies
//   nearer the line's pace by more than the line's frame intervals vary (a frame interval at most): then the
//   run began with a stray just behind the line.
// - A run the stream goes on with is where the camera's clock stepped, and joins the line: once it holds
//   kRunFrames frames spanning the buffering time, or, with no line frame filed since it began, once its
//   first block waited the buffering time and it holds kStoppedRunFrames frames (the camera stopped after the
//   step). It joins with its stamps shifted so that its first block is due a buffering time after it came
//   (before the line's first release: as far from its arrival as the line's frames lay), after the line's
//   newest before it and the frames never seen between as far as the time it took allows (a gap left for
//   frames that never were reads as a loss to the decoder), and after what the line released; so the step
//   loses no frame and holds none longer. Its blocks carry the next line number. A run whose first block,
//   when it joins, keeps the line's pace from the line's newest, sent before it, is no step (a network let
//   it overtake the blocks between, and the line took them since): it joins the line as it is.
// - The stream went on with a run sent since the line's newest (kRunFrames frames or more, holding at least
//   half the blocks its frames would at the line's median blocks a frame, which strays keeping each other's
//   pace do not) and comes back to the line's pace stamped short of the time the run's frames took, by more
//   than the jitter: the camera's clock stepped forward and back again before the run could join. The run
//   joins then, and the block is judged after it.
// - A run the stream leaves costs only itself: it goes at the kRunSilenceFrames-th frame told elsewhere since
//   its newest and sent after it (frames a network held up while the run's first overtook them say nothing of
//   it), or once the line filed as many frames (a frame counted when one of its blocks was sent after
//   the run's first) as the run holds.
// - A block sent before the line's newest may lie ahead of the newest by the jitter and behind it by the
//   frames sent since could take (at the fewest blocks of the line's last frames) and the jitter. It takes the
//   shift before the last step (sent before the step's first block) or after it under which it lies so, the
//   one that puts it nearer the newest when both or neither do, and the ordinary rules; it is refused when it
//   lies ahead by more, or, not late, further behind. Lying ahead of the newest while the newest waits, it
//   takes the newest's place (it would leave after the blocks sent since and make them late).
// - Groups leave by line stamp, each of one camera stamp: frames a step or a stray placed on one line stamp
//   leave one after the other, never mixed.
#include "avt_pkt_manage.h"

#include <cstdint>

// Judges each valid block, made an item, under the manager's mutex at system time now, and files it on the line
// (the ordinary rules), holds it, or refuses it (freed and reported): 0 when filed or held, else the rejection.
int32_t avt_time_line_file(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now);

// How long a due group of this line stamp waits for the rest of its frame: while it is the line's newest
// frame and a frame interval has not passed since its last block came (nothing sent after it came yet).
uint32_t avt_time_line_arriving(const avt_pkt_manage* m, uint32_t lineStamp, uint32_t now);

// At a release: a run of kStoppedRunFrames frames or more, with no line frame filed since it began, joins once
// its first block has waited the buffering time, though its stamps span less (the camera paused or stopped
// after a step).
void avt_time_line_tick(avt_pkt_manage* m, uint32_t now);

// Frees the blocks of every run and every waiting block, as freeing all the manager holds does (nothing reported).
void avt_time_line_free_runs(avt_pkt_manage* m);
