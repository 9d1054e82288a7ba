#pragma once
// The packet manager of one live stream: received blocks kept in timestamp order, held for a buffering
// time, then released group by group (all blocks of one timestamp) when their media time falls due
// against the time base that the first release fixes. Late, repeated and old blocks are refused. When the
// camera's clock steps and the stream goes on from there, the line follows it (avt_time_line.h); blocks
// stamped off the line among a stream that stays on it cost only themselves. The
// clock-difference estimate is the trimmed mean of a minute's accepted blocks (avt_clock_average.h).
//
// Times are milliseconds of the 32-bit system clock; timestamps and sequence numbers are compared as
// signed differences, so their wraps pass unnoticed. A numbering that jumps or begins again is told as a
// step of the camera's clock is (avt_time_line.h).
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
    // Added to a block's timestamp to give its place on the line: the steps of the camera's clock the
    // line followed (avt_time_line.h). The times above are of the line.
    uint32_t line_shift;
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
    uint8_t form;         // 0 old header form, 1 new
    uint8_t* header;      // the block start
    uint8_t* payload;     // behind the block header (and its extension)
    uint32_t time_line;   // the line it was filed on: the manager's time_lines then
    uint32_t line_stamp;  // its timestamp on the manager's line: list order, due time, late rule, estimate
    uint32_t arrival;     // system time it came
    int64_t order;        // its frame's place in the list (avt_pkt_list.cpp)
};

// A block as the camera's send order places it (avt_time_line.h).
struct avt_send_mark {
    uint16_t sequence;
    uint32_t timestamp;   // the camera's
    uint32_t line_stamp;  // on the manager's line
    uint32_t arrival;     // system time
};

// Blocks that broke the line's pace and keep each other's, held in arrival order until the run joins the
// line or goes (avt_time_line.h). Runs are a list of their own allocations, at most a few (avt_line_runs.h).
struct avt_line_run {
    avt_line_run* next;
    avt_pkt_item* head;
    avt_pkt_item* tail;
    uint32_t count;
    uint64_t bytes;
    avt_send_mark base;   // the line's newest block when the run began
    avt_send_mark first;  // its own first and newest blocks in send order
    avt_send_mark newest;
    uint16_t frame_first;  // sequence of its newest frame's first block
    uint32_t frames;       // stamps its blocks advanced to in send order: one a frame
    uint32_t line_frames;  // frames filed on the line since its first block
    uint32_t counted;      // the manager's line_frames_filed when a line frame was last counted here
    uint32_t told_at;      // the manager's frames_told at its newest frame
    uint32_t unheard;      // frames told elsewhere since its newest frame, sent after it
};

// The line's last few frame intervals, or counts of blocks a frame, and their median, taken as each comes
// (every block reads it).
struct avt_pace_samples {
    uint32_t values[9];
    uint32_t count;
    uint32_t next;
    uint32_t median;
    uint32_t low;     // the smallest
    uint32_t spread;  // the largest less the smallest
};

// The clock differences of the averaging minute; past `AVT_CLOCK_SAMPLES` of them, an even sample
// (every `stride`-th) is kept (avt_clock_average.h).
struct avt_clock_samples {
    int32_t* values;  // malloc'd on first use, freed by avt_fin_pkt_manage
    uint32_t count;
    uint32_t stride;
    uint32_t skipped;  // differences since the last one kept
};

enum : uint32_t { AVT_CLOCK_SAMPLES = 4096 };

// Blocks the time line keeps waiting for a neighbour in the numbering (avt_time_line.h).
enum : uint32_t { AVT_LINE_WAITING = 8 };

struct avt_pkt_index;

struct avt_pkt_manage {
    pthread_mutex_t mutex;
    avt_pkt_item* head;
    avt_pkt_item* tail;
    avt_pkt_index* index;  // the list's frames by their place in it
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
    // The camera's time line (avt_time_line.h): time_lines counts the steps it followed; the newest block
    // on the line in send order; the shift before the last step, and the step's first block.
    uint32_t time_lines;
    uint8_t line_known;
    avt_send_mark line_newest;
    uint32_t previous_shift;
    avt_send_mark step_first;
    avt_pace_samples intervals;               // ms between the stamps of its frames in send order
    avt_pace_samples frame_blocks;            // sequence numbers from one frame's first block to the next's
    uint16_t frame_first;                     // of the line's newest frame
    avt_pace_samples offsets;                 // of its frames' line stamps from their arrivals, biased by 2^31
    uint32_t offset_base;                     // the line's first block's: offsets are counted from it
    uint32_t frames_told;                     // frames the line and the runs advanced by
    uint32_t line_told_at;                    // frames_told at the line's newest frame
    uint32_t line_frames_filed;               // frames the line advanced by
    uint32_t seen_off_line;                   // blocks sent since the line's newest that came and went elsewhere
    avt_pkt_item* waiting[AVT_LINE_WAITING];  // by sequence: numbered past blocks never seen (avt_time_line.h)
    uint16_t waiting_from[AVT_LINE_WAITING];  // the line's newest (its sequence) when each began to wait
    uint32_t waiting_items;
    avt_line_run* runs;
    uint32_t run_count;
    uint32_t run_items;
    uint64_t run_bytes;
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
