#pragma once
// What the receive side hands a live decoder: one object per due group of packets of a stream (all
// packets of one timestamp), already taken from the stream's packet manager and, where it is FEC coded,
// repaired as far as the received symbols allow.
//
// Video and u-law objects are FEC objects: `data` holds k source symbols of `symbol_size` bytes, of which
// those marked in `received` arrived or were rebuilt; `size` bytes of them are the object. An AMR object
// is the payload of the group's first packet behind its block header (audio header and frames), with
// k = 0 and no marks.
#include <atomic>
#include <cstdint>

struct live_object {
    uint32_t time_stamp;   // the group's timestamp, milliseconds
    uint8_t* data;         // malloc'd; owned by whoever holds the object
    uint32_t size;         // bytes of the object (object size of the FEC header)
    uint16_t symbol_size;  // FEC layout; 0 for an object that is not FEC coded
    uint16_t k;
    uint8_t* received;  // k marks, 1 = source symbol known; malloc'd, NULL when k is 0
    uint8_t complete;   // every source symbol is known
    // What the source knows of the stream before this object: blocks of other groups that never reached
    // it (sequence numbers skipped beyond what this group and the one before lack), and whether this is
    // the first object of a new time line (the camera's clock stepped; its timestamps jump here).
    uint32_t blocks_lost_before;
    uint8_t new_time_line;
    uint32_t blocks;  // blocks the group was sent as: k + repair symbols, 1 for an AMR packet
    // The group's place on the packet manager's time line, which goes on through steps of the camera's
    // clock: the gaps between objects measure time also where their timestamps jump.
    uint32_t line_stamp;
};

void live_object_free(live_object* object);

// What a stream lost before its objects reached the decoder: blocks its packet manager refused once
// groups had begun to leave (the picture or sound they belonged to left without them, or not at all),
// and due groups that held no usable object.
struct live_stream_losses {
    std::atomic<uint32_t> late_blocks{0};          // not after the timestamp released last
    std::atomic<uint32_t> old_sequence_blocks{0};  // behind the sequence number released last
    std::atomic<uint32_t> before_base_blocks{0};   // before the time base, which may come from the other stream
    // Off the time line: blocks stamped off it that the line never followed (strays, runs the stream left).
    std::atomic<uint32_t> time_line_blocks{0};
    std::atomic<uint32_t> unusable_groups{0};

    void reset()
    {
        late_blocks = 0;
        old_sequence_blocks = 0;
        before_base_blocks = 0;
        time_line_blocks = 0;
        unusable_groups = 0;
    }
    uint32_t total() const
    {
        return late_blocks + old_sequence_blocks + before_base_blocks + time_line_blocks + unusable_groups;
    }
};

// One stream of one camera as its decoder sees it. The receive service implements it over the stream's
// packet manager and the FEC decoder; tests implement it over a queue.
struct live_stream_source {
    void* ctx;
    // Begins a new run of the stream's side: buffering time and before-allow time of the packet manager.
    // keepTimeBase carries the time base and clock-difference estimate over from the previous run (a
    // restart). The stream counts what it loses into `losses` (may be NULL) until it closes. 0 on success.
    int32_t (*open)(void* ctx, uint32_t bufferingMsec, uint32_t beforeAllowMsec, uint8_t keepTimeBase,
                    live_stream_losses* losses);
    // Takes the next due object, waiting at most waitMsec for one: 1 with *out filled (the caller owns it),
    // 0 when none is due.
    int32_t (*take)(void* ctx, live_object* out, uint32_t waitMsec);
    // Makes this stream adopt the time base of the other stream (its first due group came first).
    void (*adopt_time_base)(void* ctx, void* otherCtx);
    // The stream's current camera-to-local clock-difference estimate, milliseconds.
    int32_t (*clock_diff)(void* ctx);
    // Frees what the stream still holds; ends the run.
    void (*close)(void* ctx);
};
