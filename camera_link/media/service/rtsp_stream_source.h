#pragma once
// One received stream of a camera as its live decoder sees it: the stream's packet manager, filled by the
// receive service's packet callback while the stream is open, and the live_stream_source over it that
// hands each due group to the decoder as one object (FEC objects repaired as far as the received symbols
// allow; an AMR packet as its payload).
#include "avt_pkt_manage.h"
#include "fec_wrap.h"
#include "live_source.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

enum : int32_t { RTSP_STREAM_VIDEO = 0, RTSP_STREAM_AUDIO = 1 };

struct rtsp_stream {
    // Guards `open` and the manager's life (init and finalisation); the manager locks its own list.
    std::mutex lock;
    std::condition_variable arrived;  // a block was inserted, or the stream closed
    bool open = false;
    int32_t stream_type = RTSP_STREAM_VIDEO;
    avt_pkt_manage manage{};
    live_stream_losses* losses = nullptr;  // of the decoder that opened the stream
    // The timing block of the last run, so that a restart goes on with the same time base.
    t_pkt_ctrl_info kept{};
    bool has_kept = false;
    // The FEC decoder of the thread that takes the objects, kept from object to object so that a stream
    // of objects of one size builds its code once.
    fec_dec* decoder = nullptr;
    // The group taken last, to tell from the sequence numbers what never came between it and the next,
    // and the manager's time line it was of.
    bool has_last = false;
    uint16_t last_sequence = 0;  // its last block's
    uint32_t last_unseen = 0;    // its blocks outside the span of sequence numbers that came
    uint32_t last_time_line = 0;
    ~rtsp_stream();
};

// Inserts a received block (the stream takes it): the packet manager's result, or -1 when the stream is
// not open (the block is freed).
int32_t rtsp_stream_insert(rtsp_stream* stream, avt_blk block);

// Closes the stream and forgets its time base (the next open starts afresh).
void rtsp_stream_reset(rtsp_stream* stream);

// The decoder's view of the stream; valid as long as the stream lives.
live_stream_source rtsp_stream_source(rtsp_stream* stream);

// Turns a due group into the object the decoder takes: 1 with *out filled, 0 when the group carries
// nothing usable. The group stays the caller's; *decoder is the caller's FEC decoder, made, renewed or
// destroyed here as the group needs.
int32_t rtsp_group_to_object(int32_t streamType, const avt_pkt_item* group, live_object* out, fec_dec** decoder);
