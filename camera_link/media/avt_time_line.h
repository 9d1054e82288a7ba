#pragma once
// The camera's time line in the packet manager. A block whose timestamp lies 10 s or more off the line
// (the clock-difference estimate taken into account) is not filed on it. Blocks far off that agree with
// each other and with the pace of their arrival (within 1 s) make a second line, which holds them
// meanwhile; two second lines are followed at a time, a new one taking the place of the weaker. A block
// that agrees with a second line and lies nearer to it than to the line goes with it.
//
// A second line wins and becomes the time line when the stream has gone on from it: its blocks came over
// at least the buffering time and carry at least three frames (timestamps), while the line filed fewer
// frames sent after its first block (blocks refused as late do not count). A camera whose clock stepped
// sends nothing more on the old line. The new line takes the time base the stream would have had from
// its first block, so its frames are due a buffering time after they came, as at a start, and the step
// costs no frame the old line had released; what the old line still held goes.
//
// A second line goes, its blocks with it, as soon as the line has filed as many frames sent since it
// began as it has, or when nothing has joined it for the buffering time: blocks off the line among a
// stream that stays on it cost only themselves. Of frames on two lines by turns, the line the stream
// mostly follows is kept, the current one on a tie. A far-off block sent before the newest on the line
// (an older sequence number) starts no second line: it is refused, or, far back once something was
// released, it keeps the rules of late blocks.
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

// After the time base came from another manager: drops what is held far off the adopted line and files
// the blocks of the second lines that lie on it. When that line is a new one to this manager (the other
// stream began it first), the blocks filed are marked as of a new line.
void avt_time_line_refile(avt_pkt_manage* m, uint32_t now);
