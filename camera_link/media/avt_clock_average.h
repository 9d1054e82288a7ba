#pragma once
// The packet manager's estimate of how far the camera's clock runs from the local one: over a minute,
// how much later each accepted block's timestamp lies than the time line puts it at its arrival, averaged.
// Refused blocks never enter it. The average is taken of the differences within the buffering time of
// the minute's median: ordinary lateness is averaged in full, while a block far off that the time line
// still took moves the estimate no further than ordinary lateness would. With fewer than three
// differences no median tells the odd one out; those within the buffering time of the estimate are taken.
#include "avt_pkt_manage.h"

#include <cstdint>

// Adds the difference of a block filed on the line that came at system time `arrival` (the time base is
// set); when the minute has run out, takes its average and begins the next.
void avt_clock_average_add(avt_pkt_manage* m, uint32_t lineStamp, uint32_t arrival);
// Forgets the differences of the minute begun (the estimate itself stays in the timing block).
void avt_clock_average_clear(avt_pkt_manage* m);
// Frees what avt_clock_average_add allocated.
void avt_clock_average_free(avt_pkt_manage* m);
