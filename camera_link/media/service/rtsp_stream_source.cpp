/*
 * Turns the groups the packet manager releases into the decoder's objects, and exposes one
 * rtsp_stream to the decoder as a live_stream_source of plain functions. The receive side inserts
 * blocks with rtsp_stream_insert, which wakes any taker. take_object pulls a due group and
 * converts it outside the stream lock: an AMR audio group becomes a copy of its payload, and any
 * other group goes through the FEC decoder. It then records the group's sequence numbers so that
 * groups lost whole can be counted. Opening builds a fresh packet manager and may restore the time
 * base a previous close saved; closing saves that time base and wakes a waiting taker, and reset
 * discards it.
 */
#include "rtsp_stream_source.h"

#include "avt_block.h"
#include "fec_wrap.h"
#include "tarn_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The audio codec value for which a group is passed on as a plain payload copy instead of an FEC
// object.
constexpr uint8_t kCodecAmr = 2;

int32_t amr_object(const avt_pkt_item* item, live_object* out)
{
    // The payload lies inside the block, so its length is the block length minus the payload's
    // offset from the block start. At least one byte is requested because malloc of zero may
    // return null, so an empty payload still yields an object.
    const uint32_t size = item->length - static_cast<uint32_t>(item->payload - item->block);
    auto* data = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (data == nullptr)
        return 0;
    memcpy(data, item->payload, size);
    *out = live_object{item->timestamp, data, size, 0, 0, nullptr, 1, 0, 0, 1, item->line_stamp};
    return 1;
}

// symbol_id is left out because it differs from block to block; every coding parameter must match
// for two headers to describe one object.
bool same_object(const fec_header& a, const fec_header& b)
{
    return a.seed == b.seed && a.object_size == b.object_size && a.left_degree == b.left_degree &&
           a.symbol_size == b.symbol_size && a.k == b.k && a.repair == b.repair;
}

// The FEC parameters most blocks of the group carry, so that a block of another object stamped alike (a
// wild timestamp) is left out wherever it sorts; false when no block has a readable header.
bool group_header(const avt_pkt_item* group, fec_header* out)
{
    // A majority vote: a matching header adds one, a differing one subtracts one, and when the
    // count is zero the next readable header becomes the candidate. Example: headers A, B, A, A
    // end on A with two votes; A, B, B end on B.
    uint32_t votes = 0;
    bool any = false;
    for (const avt_pkt_item* item = group; item != nullptr; item = item->next) {
        fec_header h{};
        // Blocks whose header cannot be read take no part in the vote.
        if (fec_read_header(AVT_BLK_HEADER_LEN, item->block, item->length, &h) != 0)
            continue;
        any = true;
        if (votes == 0) {
            *out = h;
            votes = 1;
        } else {
            votes += same_object(h, *out) ? 1 : -1;
        }
    }
    return any;
}

// Repairs the group's object with the FEC decoder: the source symbols known (received or rebuilt) are
// copied and marked, the others stay zero.
int32_t fec_object(const avt_pkt_item* group, live_object* out, fec_dec** decoder)
{
    fec_header first{};
    if (!group_header(group, &first)) {
        TARN_LOG(3, "%s no usable fec header. timestamp[%u]\n", group->timestamp);
        return 0;
    }
    const avt_pkt_item* item = group;
    // fec_dec_renew gets the kept decoder and the group's parameters and returns the one to use.
    // The result is stored back before the null check, so the caller keeps whatever it returned.
    fec_dec* dec = *decoder = fec_dec_renew(*decoder, AVT_BLK_HEADER_LEN, first.object_size, first.symbol_size, first.k,
                                            first.repair, first.seed, first.left_degree);
    // Room for all k source symbols, zeroed so that an unknown symbol reads as zeros; received
    // holds one flag per source symbol.
    auto* data = static_cast<uint8_t*>(calloc(size_t{first.k} * first.symbol_size, 1));
    auto* received = static_cast<uint8_t*>(calloc(first.k, 1));
    if (dec == nullptr || data == nullptr || received == nullptr) {
        TARN_LOG(4, "%s can not create fec decoder.\n");
        free(data);
        free(received);
        return 0;
    }
    uint32_t arrived = 0, packets = 0;
    int32_t complete = 0;
    // Blocks are fed until the decoder reports an end. Blocks of another object are skipped, and
    // symbol ids of k and above are repair symbols, which feed the decoder but do not count as
    // arrived.
    for (; item != nullptr && complete == 0; item = item->next) {
        ++packets;
        fec_header h{};
        if (fec_read_header(AVT_BLK_HEADER_LEN, item->block, item->length, &h) != 0)
            continue;
        if (!same_object(h, first)) {
            TARN_LOG(3, "%s pkt_exp wrong... init[%d][%d][%d] current[%d][%d][%d] total_pkt_count[%u]\n",
                     first.symbol_size, first.k, first.repair, h.symbol_size, h.k, h.repair, packets);
            continue;
        }
        if (h.symbol_id < h.k && !received[h.symbol_id]) {
            received[h.symbol_id] = 1;
            ++arrived;
        }
        // A negative result also ends the loop and skips fec_dec_finish; the object is still built
        // from the symbols the decoder holds, marked incomplete.
        complete = fec_dec_set_symb(dec, item->block, item->length);
        if (complete < 0)
            TARN_LOG(4, "%s fec_dec_set_symb failed ret=%d\n", complete);
    }
    // The whole group is in: what peeling left, elimination may still solve.
    if (complete == 0)
        complete = fec_dec_finish(dec);
    // Fewer than k arrived with the object complete means repair symbols made up for lost source
    // symbols.
    if (complete == 1 && arrived < first.k)
        TARN_LOG(2, "%s fec decode success! ( lost source symboles ) recv[%u] total[%u]\n", arrived, first.k);
    // The decoder's table holds every source symbol it knows, rebuilt ones included.
    for (uint32_t i = 0; i < first.k; ++i) {
        // The per-symbol flags are overwritten from the decoder's table, so rebuilt symbols count
        // as known.
        received[i] = dec->symbols[i] != nullptr;
        if (received[i])
            memcpy(data + size_t{i} * first.symbol_size, dec->symbols[i], first.symbol_size);
    }
    *out = live_object{group->timestamp,
                       data,
                       first.object_size,
                       first.symbol_size,
                       first.k,
                       received,
                       static_cast<uint8_t>(complete == 1),
                       0,
                       0,
                       uint32_t{first.k} + first.repair,
                       group->line_stamp};
    // Every group with a readable header yields an object, complete or not. The block count is k
    // plus repair, the number the object was sent as, which note_group compares with the sequence
    // span.
    return 1;
}

// The packet manager's event callback, called with its mutex held: it only counts.
int32_t count_refused(void* context, int32_t event, int32_t /*value*/)
{
    auto* losses = static_cast<live_stream_losses*>(context);
    if (losses == nullptr)
        return 0;
    // Any event other than the three named ones is counted as a block before the time base.
    if (event == AVT_PKT_EVENT_LATE)
        ++losses->late_blocks;
    else if (event == AVT_PKT_EVENT_OLD_SEQUENCE)
        ++losses->old_sequence_blocks;
    else if (event == AVT_PKT_EVENT_OFF_TIME_LINE)
        ++losses->time_line_blocks;
    else
        ++losses->before_base_blocks;
    return 0;
}

int32_t open_stream(void* ctx, uint32_t bufferingMsec, uint32_t beforeAllowMsec, uint8_t keepTimeBase,
                    live_stream_losses* losses)
{
    auto* s = static_cast<rtsp_stream*>(ctx);
    std::lock_guard<std::mutex> lock(s->lock);
    // Reopening finalises the old manager first. The sequence history is cleared, so the first
    // group after an open never reports blocks lost before it or a new time line.
    if (s->open)
        avt_fin_pkt_manage(&s->manage);
    s->open = false;
    s->losses = losses;
    s->has_last = false;
    s->last_time_line = 0;
    if (avt_init_pkt_manage(&s->manage, bufferingMsec, beforeAllowMsec, count_refused, s->stream_type, losses) != 0)
        return -1;
    // The saved timing is restored only when the caller asks for it and a close has saved one
    // since the last reset.
    if (keepTimeBase && s->has_kept)
        s->manage.timing = s->kept;
    s->open = true;
    return 0;
}

void close_locked(rtsp_stream* s)
{
    if (!s->open)
        return;
    // The manager's timing is copied under the manager's own mutex as well as the stream lock.
    pthread_mutex_lock(&s->manage.mutex);
    s->kept = s->manage.timing;
    pthread_mutex_unlock(&s->manage.mutex);
    s->has_kept = true;
    avt_fin_pkt_manage(&s->manage);
    s->open = false;
    // Wakes any taker blocked in take_object so that it checks open again.
    s->arrived.notify_all();
}

void close_stream(void* ctx)
{
    auto* s = static_cast<rtsp_stream*>(ctx);
    std::lock_guard<std::mutex> lock(s->lock);
    close_locked(s);
}

// The camera numbers every block of a stream in turn, so sequence numbers that never came between two
// groups, beyond those the two groups themselves lack, were blocks of groups lost whole (or strays the
// packet manager dropped). Also marks the first object of a new time line.
void note_group(rtsp_stream* s, const avt_pkt_item* group, live_object* out)
{
    const avt_pkt_item* last = group;
    while (last->next != nullptr)
        last = last->next;
    // The uint16_t cast keeps the span right across a wrap: sequences 65534 to 1 give 4. Example:
    // a group 10 to 13 sent as 6 blocks has span 4 and 2 unseen. If the last group ended at 5 with
    // 1 unseen, between is 4 and known is 3, so 1 block is reported lost before this group.
    const uint32_t span = static_cast<uint16_t>(last->sequence - group->sequence) + 1u;
    const uint32_t unseen = out->blocks > span ? out->blocks - span : 0;
    // The int16_t cast turns a wrap from 65535 to 2 into 2 missing numbers, and a group older than
    // the last into a negative count that reports nothing.
    const auto between = static_cast<int16_t>(group->sequence - s->last_sequence - 1);
    out->new_time_line = s->has_last && group->time_line != s->last_time_line;
    const uint32_t known = s->last_unseen + unseen;
    if (s->has_last && between > 0 && uint32_t(between) > known)
        out->blocks_lost_before = uint32_t(between) - known;
    s->has_last = true;
    s->last_sequence = last->sequence;
    s->last_unseen = unseen;
    s->last_time_line = group->time_line;
}

// Returns 1 with *out filled, or 0 once waitMsec has passed without a usable group. An unusable
// group counts in unusable_groups, and the loop goes on with the time left.
int32_t take_object(void* ctx, live_object* out, uint32_t waitMsec)
{
    auto* s = static_cast<rtsp_stream*>(ctx);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMsec);
    std::unique_lock<std::mutex> lock(s->lock);
    for (;;) {
        uint8_t more = 0;
        uint32_t wait = waitMsec;
        avt_pkt_item* group = s->open ? avt_get_packet_list(&s->manage, &more, &wait) : nullptr;
        if (group != nullptr) {
            live_stream_losses* losses = s->losses;
            // The stream lock is dropped while the group is converted, so inserts are not held up
            // by FEC decoding; the decoder and the sequence history are used here without it.
            lock.unlock();
            int32_t made = rtsp_group_to_object(s->stream_type, group, out, &s->decoder);
            if (made == 1)
                note_group(s, group, out);
            avt_free_packet_list(group);
            if (made == 1)
                return 1;
            if (losses != nullptr)
                ++losses->unusable_groups;
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked only when no group is due, so a group that becomes due at the
        // deadline is still returned.
        if (now >= deadline)
            return 0;
        // An insertion may make something due sooner than the manager said; it wakes the wait.
        auto until = now + std::chrono::milliseconds(wait == 0 ? 1 : wait);
        // A manager wait of zero is raised to 1 ms so the loop does not spin, and the sleep never
        // goes past the caller's deadline.
        s->arrived.wait_until(lock, until < deadline ? until : deadline);
    }
}

void adopt_time_base(void* ctx, void* otherCtx)
{
    auto* s = static_cast<rtsp_stream*>(ctx);
    auto* other = static_cast<rtsp_stream*>(otherCtx);
    // The other stream's timing is copied and its lock released before this stream's lock is
    // taken, so the two stream locks are never held together. Nothing happens when either stream
    // is closed.
    t_pkt_ctrl_info timing{};
    {
        std::lock_guard<std::mutex> lock(other->lock);
        if (!other->open)
            return;
        pthread_mutex_lock(&other->manage.mutex);
        timing = other->manage.timing;
        pthread_mutex_unlock(&other->manage.mutex);
    }
    std::lock_guard<std::mutex> lock(s->lock);
    if (s->open)
        avt_adjustment_basetime(&s->manage, timing);
}

int32_t clock_diff(void* ctx)
{
    auto* s = static_cast<rtsp_stream*>(ctx);
    std::lock_guard<std::mutex> lock(s->lock);
    if (!s->open)
        return 0;
    pthread_mutex_lock(&s->manage.mutex);
    const int64_t diff = s->manage.timing.clock_diff_average;
    pthread_mutex_unlock(&s->manage.mutex);
    // The average is narrowed to 32 bits; a closed stream reports 0.
    return static_cast<int32_t>(diff);
}

}  // namespace

int32_t rtsp_group_to_object(int32_t streamType, const avt_pkt_item* group, live_object* out, fec_dec** decoder)
{
    if (group == nullptr)
        return 0;
    // Only audio streams take the AMR shortcut; every other group, video or audio, goes through
    // FEC.
    if (streamType == RTSP_STREAM_AUDIO && group->audio_codec == kCodecAmr)
        return amr_object(group, out);
    return fec_object(group, out, decoder);
}

rtsp_stream::~rtsp_stream() { fec_dec_destroy(decoder); }

int32_t rtsp_stream_insert(rtsp_stream* stream, avt_blk block)
{
    std::lock_guard<std::mutex> lock(stream->lock);
    if (!stream->open)
        return -1;
    // The block is moved into the manager, and only a successful insert wakes the taker.
    int32_t rc = avt_ins_packet_item(&stream->manage, std::move(block));
    if (rc == 0)
        stream->arrived.notify_all();
    return rc;
}

void rtsp_stream_reset(rtsp_stream* stream)
{
    std::lock_guard<std::mutex> lock(stream->lock);
    close_locked(stream);
    // Without a saved time base, the next open starts afresh even when keepTimeBase is set.
    stream->has_kept = false;
}

live_stream_source rtsp_stream_source(rtsp_stream* stream)
{
    return {stream, open_stream, take_object, adopt_time_base, clock_diff, close_stream};
}
