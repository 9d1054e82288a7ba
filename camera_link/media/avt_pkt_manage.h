#pragma once
// The packet manager of one live stream: received blocks kept in timestamp order, held for a buffering
// time, then released group by group (all blocks of one timestamp) when their media time falls due
// against the time base that the first release fixes. Late, repeated and old blocks are refused. When the
// camera's clock steps far off the time line and the stream goes on from there, a new line begins
// (avt_time_line.h); blocks far off among a stream that stays on its line cost only themselves. The
// clock-difference estimate is the trimmed mean of a minute's accepted blocks (avt_clock_average.h).
//
// Times are milliseconds of the 32-bit system clock; timestamps and sequence numbers are compared as
// signed differences, so their wraps pass unnoticed.
#include "avt_block.h"
#include "tarn_time.h"

#include <cstdint>
#include <pthread.h>

// Rejections of avt_ins_packet_item.
enum : int32_t {
    AVT_PKT_INVALID = -1,
    AVT_PKT_LATE = -5,
    AVT_PKT_OLD_SEQUENCE = -6,
    AVT_PKT_NO_MEMORY = -9,
    AVT_PKT_DUPLICATE = -10,
    AVT_PKT_BEFORE_BASE = -15,
    AVT_PKT_OFF_TIME_LINE = -16,
};

// Events to the owner's callback, one for each block refused or dropped.
enum : int32_t {
    AVT_PKT_EVENT_LATE = 0,
    AVT_PKT_EVENT_OLD_SEQUENCE = 1,
    AVT_PKT_EVENT_BEFORE_BASE = 2,
    AVT_PKT_EVENT_OFF_TIME_LINE = 3,
    // Held on the line, or of the second line's first frames, when the stream went on from that line.
    AVT_PKT_EVENT_LINE_LEFT = 4,
};

// Bounds on what one manager holds; a flood past them drops the oldest items. The bytes counted are the
// blocks'; blocks cut from one datagram share its buffer (at most 1400 bytes), so the item bound also bounds
// the memory held.
enum : uint32_t { AVT_PKT_MAX_ITEMS = 8192, AVT_PKT_MAX_BYTES = 8u << 20 };

using avt_pkt_event_cb = int32_t (*)(void* context, int32_t event, int32_t value);

// The timing block, copied whole from one manager to another. A zero value can be a real time or
// timestamp, so each "set" state has its own flag.
struct t_pkt_ctrl_info {
    uint32_t buffering_start;    // system time of the first insertion
    uint16_t last_out_sequence;  // of the last item of the last released group
    uint32_t last_out_timestamp;
    uint32_t first_pkt_timestamp;  // time base: media time of the first release ...
    uint32_t first_sys_timestamp;  // ... and the system time it was released at
    int64_t clock_diff_average;
    uint32_t first_buffered_timestamp;
    uint32_t num_of_diff_average;
    int64_t clock_diff_ave_total;
    uint32_t diff_window_start;
    uint8_t buffering_started;
    uint8_t output_done;  // something was released
    uint8_t time_base_set;
    uint8_t diff_window_open;
};

struct avt_pkt_item {
    avt_pkt_item* prev;
    avt_pkt_item* next;
    uint16_t sequence;
    uint8_t magic_no;
    uint8_t pkt_type;
    uint8_t payload_type;  // the new form's codec; 0 in the old form
    uint8_t audio_codec;   // as the block's view read it
    uint32_t timestamp;
    uint8_t* block;  // owned by the item: freed by block_free
    avt_blk_deleter block_free;
    uint32_t length;
    uint8_t form;        // 0 old header form, 1 new
    uint8_t* header;     // the block start
    uint8_t* payload;    // behind the block header (and its extension)
    uint32_t time_line;  // the line it was filed on: the manager's time_lines then
    // The first block filed after the line heard nothing for longer than the buffering time while blocks
    // sent meanwhile went elsewhere: their timestamps were of no line the stream follows, so the gap between
    // the line's timestamps does not tell how much was lost.
    uint8_t after_line_gap;
};

// A time line other than the current one that blocks far off it agree on, with those blocks, held in
// arrival order until the line wins or is dropped (avt_time_line.h).
struct avt_line_candidate {
    avt_pkt_item* head;
    avt_pkt_item* tail;
    uint32_t count;
    uint64_t bytes;
    uint32_t overflowed;                       // its oldest blocks dropped for the bound, reported when it goes or wins
    uint32_t first_arrival, last_arrival;      // system times
    uint32_t first_timestamp, last_timestamp;  // its first block's and the latest of its blocks'
    uint16_t first_sequence, newest_sequence;
    uint32_t frames;      // timestamps of its blocks that advanced on the latest: one a frame
    uint32_t old_frames;  // frames on the current line sent after its first block
    uint32_t old_last_timestamp;
    uint8_t old_seen;
    uint8_t active;
};

// Room for a second line that goes on beside a few strays that each begin one.
enum : uint32_t { AVT_LINE_CANDIDATES = 4 };

// Where a one-frame second line pushed out for a stray began: a block that agrees with it is that line's
// next frame, so that no number of strays at a step keeps the step's line from forming.
struct avt_line_trace {
    uint32_t timestamp, arrival;
    uint16_t sequence;
    uint8_t used;
};

enum : uint32_t { AVT_LINE_TRACES = 32 };

// The clock differences of the averaging minute; past `AVT_CLOCK_SAMPLES` of them, an even sample
// (every `stride`-th) is kept (avt_clock_average.h).
struct avt_clock_samples {
    int32_t* values;  // malloc'd on first use, freed by avt_fin_pkt_manage
    uint32_t count;
    uint32_t stride;
    uint32_t skipped;  // differences since the last one kept
};

enum : uint32_t { AVT_CLOCK_SAMPLES = 4096 };

struct avt_pkt_manage {
    pthread_mutex_t mutex;
    avt_pkt_item* head;
    avt_pkt_item* tail;
    uint32_t count;
    avt_pkt_event_cb event_cb;
    void* event_context;
    t_pkt_ctrl_info timing;
    uint32_t buffering_wait_msec;
    uint32_t before_allow_msec;
    int32_t stream_type;  // 0 video, 1 audio
    // Flood bound: the bytes held, the limits (tests lower them) and the items dropped for them.
    uint64_t bytes;
    uint32_t max_items;
    uint64_t max_bytes;
    uint32_t dropped_items;
    // The camera's time line. A stream that goes on off it begins a new one (time_lines counts them); the
    // newest block filed on it (by sequence number) tells a stale block from one sent since, and a clock
    // set back from one that comes late.
    uint32_t time_lines;
    uint16_t newest_sequence;
    uint32_t newest_timestamp;
    uint32_t newest_arrival;
    uint8_t line_gap;  // seen, and not yet told with a block filed (avt_pkt_item::after_line_gap)
    uint8_t sequence_seen;
    avt_line_candidate candidates[AVT_LINE_CANDIDATES];
    avt_line_trace traces[AVT_LINE_TRACES];
    uint32_t next_trace;
    avt_clock_samples clock_samples;
};

int32_t avt_init_pkt_manage(avt_pkt_manage* manage, uint32_t bufferingWaitMsec, uint32_t beforeAllowMsec,
                            avt_pkt_event_cb eventCb, int32_t streamType, void* context);
// Takes the block over: 0 accepted, else a rejection code with the block freed.
int32_t avt_ins_packet_item(avt_pkt_manage* manage, avt_blk block);
// The due group (a NULL-terminated list the caller owns) or NULL; *more tells whether items remain and
// *waitMsec how long until the head is due.
avt_pkt_item* avt_get_packet_list(avt_pkt_manage* manage, uint8_t* more, uint32_t* waitMsec);
void avt_adjustment_basetime(avt_pkt_manage* manage, t_pkt_ctrl_info timing);
void avt_free_packet_list(avt_pkt_item* list);
void avt_free_all_packet(avt_pkt_manage* manage);
void avt_fin_pkt_manage(avt_pkt_manage* manage);
int32_t avt_free_buffer(void* buffer);

// The packet manager's clock in milliseconds; tests put a clock of their own in its place.
extern tarn_clock avt_pkt_clock;
