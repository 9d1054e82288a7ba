#pragma once
// The camera's time line in the packet manager. A block off the line is not filed on it: ahead of it by
// more than the buffering time (and than blocks of one line agree: 1 s), or 10 s either way (the
// clock-difference estimate taken into account), or sent after the newest block on the line and stamped
// before it while it lies behind the line, as only a clock set back stamps them (a network pause makes
// blocks late, but they still advance in the order they were sent). A shorter step forward is ordinary
// lateness, which the estimate takes up. Blocks off the line that agree with each other and with the pace
// of their arrival (within 1 s) make a second line, which holds them meanwhile; a few second lines are
// followed at a time. A block that agrees with a second line and lies nearer to it than to the line goes
// with it.
//
// A second line wins and becomes the time line when the stream has gone on from it: its blocks came over
// at least the buffering time and carry at least three frames (timestamps, each after the one before),
// while the line filed fewer frames sent after its first block (blocks refused as late do not count). A
// camera whose clock stepped sends nothing more on the old line. The new line takes the time base the
// stream would have had from its first block, so its frames are due a buffering time after they came, as
// at a start, and the step costs no frame the old line had released; what the old line still held goes.
//
// A second line goes, its blocks with it, as soon as the line has filed as many frames sent since it
// began as it has, or when nothing has joined it for the buffering time: blocks off the line among a
// stream that stays on it cost only themselves. A stray begins a second line in a free place or in that
// of a one-frame line, never in that of a line that goes on; a block that agrees with a one-frame line
// pushed out within the buffering time goes on from its first frame (whose blocks went as strays), so that
// no number of strays at a step keeps its line from forming. Of frames on two lines by turns, the line the
// stream mostly follows is kept, the current one on a tie. A block off the line sent before the newest on
// it starts no second line: behind the line it keeps the rules of late blocks, ahead it is refused.
#include "avt_pkt_manage.h"

#include <cstdint>

enum class avt_line_verdict {
    on_line,   // the ordinary rules (late, old sequence, time base) decide
    held,      // a second line holds the item
    new_line,  // the item's second line won: the item is filed on the manager's new line
    refuse,    // off the line, and no second line takes it
};

// Called for each valid block, made an item, under the manager's mutex at system time now; held and
// new_line take the item over.
avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now);

// A block filed on the line (the ordinary rules took it): each second line it was sent after loses ground.
void avt_time_line_filed(avt_pkt_manage* m, const avt_pkt_item* item);

// Frees the blocks of every second line, as freeing all the manager holds does (nothing reported).
void avt_time_line_free_candidates(avt_pkt_manage* m);

// After the time base came from another manager: when one of this manager's second lines lies nearer to
// the adopted line than its own line (the other stream began it first), the manager goes on from that
// second line, its blocks filed as of a new line; otherwise what it released or holds 10 s and more off
// the adopted line is of a line left behind.
void avt_time_line_refile(avt_pkt_manage* m, uint32_t now);
