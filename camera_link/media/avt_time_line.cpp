#include "avt_time_line.h"

#include "avt_log.h"
#include "avt_pkt_list.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace {

// The frame interval taken while the line has shown none: a slow camera's.
constexpr uint32_t kUnknownIntervalMsec = 100;
// A run joins the line with at least this many frames: several, so that no one object of a few blocks can.
constexpr uint32_t kRunFrames = 3;
// A run goes when this many frames were told elsewhere since its newest: a step's next frame comes within
// one, however many strays come between.
constexpr uint32_t kRunSilenceFrames = 3;

avt_send_mark mark_of(const avt_pkt_item* item)
{
    return {item->sequence, item->timestamp, item->line_stamp, item->arrival};
}

// How many sequence numbers `sequence` was sent after `mark` (0 or less: not after it).
int32_t sent_after(uint16_t sequence, const avt_send_mark& mark)
{
    return static_cast<int16_t>(sequence - mark.sequence);
}

uint32_t median(const avt_pace_samples& p, uint32_t unknown) { return p.count == 0 ? unknown : p.median; }

void note(avt_pace_samples& p, uint32_t value)
{
    p.values[p.next] = value;
    p.next = (p.next + 1) % std::size(p.values);
    p.count = std::min<uint32_t>(p.count + 1, std::size(p.values));
    uint32_t sorted[std::extent_v<decltype(p.values)>] = {};
    std::copy(p.values, p.values + p.count, sorted);
    // Of two middle values the lower: in a stream's first frames a stray just ahead of the line is one of
    // two samples, its interval and its offset both the higher, and must not set the line's pace.
    std::nth_element(sorted, sorted + (p.count - 1) / 2, sorted + p.count);
    p.median = sorted[(p.count - 1) / 2];
    const auto [low, high] = std::minmax_element(p.values, p.values + p.count);
    p.spread = *high - *low;
}

uint32_t frame_interval(const avt_pkt_manage* m) { return median(m->intervals, kUnknownIntervalMsec); }

// How far a block's line stamp lies from its arrival, against the line's first block.
int32_t line_offset(const avt_pkt_manage* m, uint32_t lineStamp, uint32_t arrival)
{
    return static_cast<int32_t>(lineStamp - arrival - m->offset_base);
}

// How far past the camera's pace from `mark` a block sent after it lies: 0 for the same frame or a later stamp
// no further on than `frames` frames could take the camera or the time it took to come (both stamps and
// arrival move on while a camera pauses); -1 when it breaks the pace, lying before the mark or more than two
// frame intervals (jitter) past that.
int64_t pace_miss(const avt_pkt_manage* m, const avt_send_mark& mark, int64_t frames, const avt_pkt_item* item)
{
    const int64_t stamped = static_cast<int32_t>(item->timestamp - mark.timestamp);
    const int64_t interval = frame_interval(m);
    const int64_t took = static_cast<int32_t>(item->arrival - mark.arrival);
    const int64_t past = stamped - std::max(frames * interval, took);
    if (stamped < 0 || past > 2 * interval)
        return -1;
    return std::max<int64_t>(past, 0);
}

void report_dropped(avt_pkt_manage* m, avt_pkt_item* list, bool report)
{
    while (list != nullptr) {
        avt_pkt_item* next = list->next;
        avt_item_free(list);
        if (report)
            avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        list = next;
    }
}

// Unlinks a run from the manager's list and frees it; its blocks are the caller's.
avt_pkt_item* unlink_run(avt_pkt_manage* m, avt_line_run* run)
{
    for (avt_line_run** p = &m->runs; *p != nullptr; p = &(*p)->next) {
        if (*p == run) {
            *p = run->next;
            break;
        }
    }
    m->run_items -= run->count;
    m->run_bytes -= run->bytes;
    avt_pkt_item* held = run->head;
    std::free(run);
    return held;
}

void drop_run(avt_pkt_manage* m, avt_line_run* run, bool report = true)
{
    report_dropped(m, unlink_run(m, run), report);
}

void hold(avt_pkt_manage* m, avt_line_run* run, avt_pkt_item* item)
{
    item->next = nullptr;
    item->prev = run->tail;
    (run->tail ? run->tail->next : run->head) = item;
    run->tail = item;
    ++run->count;
    run->bytes += item->length;
    ++m->run_items;
    m->run_bytes += item->length;
}

// Runs together hold at most half of what the line may: past it, the oldest blocks of the oldest run go.
void bound_runs(avt_pkt_manage* m)
{
    while (m->runs != nullptr && (m->run_items > m->max_items / 2 || m->run_bytes > m->max_bytes / 2)) {
        avt_line_run* oldest = m->runs;
        avt_pkt_item* item = oldest->head;
        if (item == oldest->tail) {
            drop_run(m, oldest);
            continue;
        }
        oldest->head = item->next;
        oldest->head->prev = nullptr;
        --oldest->count;
        oldest->bytes -= item->length;
        --m->run_items;
        m->run_bytes -= item->length;
        item->next = nullptr;
        report_dropped(m, item, true);
    }
}

// A frame was told on the line or a run: runs that heard nothing for a few frames go.
void tell_frame(avt_pkt_manage* m)
{
    ++m->frames_told;
    for (avt_line_run* run = m->runs; run != nullptr;) {
        avt_line_run* next = run->next;
        if (m->frames_told - run->told_at > kRunSilenceFrames)
            drop_run(m, run);
        run = next;
    }
}

// The block goes on the line, sent after its newest: a new frame when its stamp advanced.
void advance_line(avt_pkt_manage* m, avt_pkt_item* item)
{
    const avt_send_mark from = m->line_newest;
    const bool newFrame = item->timestamp != from.timestamp;
    m->line_newest = mark_of(item);
    m->seen_off_line = 0;
    if (!newFrame)
        return;
    note(m->intervals, item->timestamp - from.timestamp);
    note(m->offsets, static_cast<uint32_t>(line_offset(m, item->line_stamp, item->arrival)) + 0x80000000u);
    note(m->frame_blocks, static_cast<uint16_t>(item->sequence - m->frame_first));
    m->frame_first = item->sequence;
    for (avt_line_run* run = m->runs; run != nullptr;) {
        avt_line_run* next = run->next;
        if (sent_after(item->sequence, run->first) > 0 && ++run->line_frames >= run->frames)
            drop_run(m, run);
        run = next;
    }
    tell_frame(m);
    m->line_told_at = m->frames_told;
}

// Frames that `blocks` sequence numbers hold at the line's count of blocks a frame.
uint32_t frames_in(const avt_pkt_manage* m, uint32_t blocks)
{
    // A repeated or wrapped sequence number can make a frame of no blocks.
    const uint32_t perFrame = std::max<uint32_t>(1, median(m->frame_blocks, 1));
    return (blocks + perFrame - 1) / perFrame;
}

// The run the stream went on with joins the line: its first block is due a buffering time after it came
// (before the line's first release: lies as far from its arrival as the line's frames did, the median), and
// lies after the line's newest block before it and the frames sent between that never came, unless that
// block lay a frame or more off the line (a stray), and after what the line released; the stamps after keep
// their distances from it.
void join(avt_pkt_manage* m, avt_line_run* run)
{
    t_pkt_ctrl_info& t = m->timing;
    const int64_t usual = static_cast<int64_t>(median(m->offsets, 0x80000000u)) - 0x80000000;
    const uint32_t interval = frame_interval(m);
    // Once the line has a time base, due a buffering time after it came, as a block that came undelayed is:
    // the line's last offsets may carry a network stall the step came in, and a run placed by them would keep
    // it and leave the line no time to take reordered blocks in.
    const uint32_t came = run->first.arrival;
    uint32_t first = t.time_base_set ? t.first_pkt_timestamp + (came + m->buffering_wait_msec - t.first_sys_timestamp) +
                                           static_cast<uint32_t>(t.clock_diff_average)
                                     : came + m->offset_base + static_cast<uint32_t>(usual);
    const avt_send_mark& base = run->base;
    if (std::llabs(line_offset(m, base.line_stamp, base.arrival) - usual) <= interval) {
        const uint32_t between = static_cast<uint16_t>(run->first.sequence - base.sequence - 1);
        const uint32_t after = base.line_stamp + 1 + frames_in(m, between) * interval;
        if (avt_after(after, first))
            first = after;
    }
    // Nor before what the line released: a stray among it may have been.
    if (t.output_done && !avt_after(first, t.last_out_timestamp))
        first = t.last_out_timestamp + 1;
    const uint32_t shift = first - run->first.timestamp;
    AVT_LOG(3, "%s-%d camera clock stepped: the line follows it. timestamp[%u] step[%d] type[%d]\n",
            run->first.timestamp, static_cast<int>(t.line_shift - shift), m->stream_type);
    m->previous_shift = t.line_shift;
    t.line_shift = shift;
    ++m->time_lines;
    m->line_newest = run->newest;
    m->line_newest.line_stamp = run->newest.timestamp + shift;
    m->line_told_at = run->told_at;
    m->seen_off_line = 0;
    avt_pkt_item* held = unlink_run(m, run);
    while (held != nullptr) {
        avt_pkt_item* next = held->next;
        held->line_stamp = held->timestamp + shift;
        held->time_line = m->time_lines;
        // A repeat the network brought the line first is one block of the run gone, as a run's that goes.
        if (avt_file(m, held) == AVT_PKT_DUPLICATE)
            avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        held = next;
    }
}

// The run a block goes on: of those whose pace it keeps, the one whose newest block was sent last (the
// block sent just before it), with how far past that pace it lies in `paceMiss`; else one whose span it lies
// in, sent among its blocks (`paceMiss` -1).
avt_line_run* run_for(const avt_pkt_manage* m, const avt_pkt_item* item, int64_t* paceMiss)
{
    avt_line_run* paced = nullptr;
    *paceMiss = -1;
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next) {
        const int64_t miss = pace_miss(m, run->newest, 1 + m->frames_told - run->told_at, item);
        if (sent_after(item->sequence, run->newest) > 0 && miss >= 0 &&
            (paced == nullptr || sent_after(run->newest.sequence, paced->newest) > 0)) {
            paced = run;
            *paceMiss = miss;
        }
    }
    if (paced != nullptr)
        return paced;
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next)
        if (sent_after(item->sequence, run->newest) <= 0 && sent_after(item->sequence, run->first) >= 0 &&
            !avt_after(run->first.timestamp, item->timestamp) && !avt_after(item->timestamp, run->newest.timestamp))
            return run;
    return nullptr;
}

avt_line_run* begin_run(avt_pkt_manage* m, const avt_pkt_item* item)
{
    auto* run = static_cast<avt_line_run*>(std::calloc(1, sizeof(avt_line_run)));
    if (run == nullptr)
        return nullptr;
    run->base = m->line_newest;
    run->first = run->newest = mark_of(item);
    run->frames = 1;
    run->told_at = m->frames_told;
    avt_line_run** tail = &m->runs;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = run;
    return run;
}

// Holds a block in its run; the run joins the line once the stream went on with it.
avt_line_verdict hold_in(avt_pkt_manage* m, avt_line_run* run, avt_pkt_item* item, bool advances)
{
    // A block sent among the run's: the network may repeat one.
    for (const avt_pkt_item* held = run->head; !advances && held != nullptr; held = held->next)
        if (held->sequence == item->sequence)
            return avt_line_verdict::repeated;
    if (advances) {
        const bool newFrame = item->timestamp != run->newest.timestamp;
        run->newest = mark_of(item);
        if (newFrame) {
            ++run->frames;
            run->told_at = m->frames_told + 1;
            tell_frame(m);
        }
    }
    hold(m, run, item);
    // The stream went on with it for the buffering time: it joins. (A run the line filed as many frames
    // since has gone.)
    const uint32_t span = run->newest.timestamp - run->first.timestamp;
    if (run->frames >= kRunFrames && span >= m->buffering_wait_msec && span < 0x80000000u)
        join(m, run);
    else
        bound_runs(m);
    return avt_line_verdict::held;
}

// A block sent before the newest on the line (a network reordered or repeated it): the shift of the
// stretch of the stream before the last step or after it, whichever puts it nearer the newest. It may lie behind the newest by the frames sent since it, or be late; ahead of the
// newest, or further behind, it was stamped by no clock the stream follows.
avt_line_verdict sent_before(avt_pkt_manage* m, avt_pkt_item* item, int32_t before)
{
    const t_pkt_ctrl_info& t = m->timing;
    const uint32_t current = item->timestamp + t.line_shift, previous = item->timestamp + m->previous_shift;
    const auto from = [&](uint32_t lineStamp) {
        return std::abs(static_cast<int32_t>(m->line_newest.line_stamp - lineStamp));
    };
    item->line_stamp = from(previous) < from(current) ? previous : current;
    const int64_t behind = static_cast<int32_t>(m->line_newest.line_stamp - item->line_stamp);
    const int64_t interval = frame_interval(m);
    const bool late = t.output_done && !avt_after(item->line_stamp, t.last_out_timestamp);
    if (behind < -2 * interval || (!late && behind > (int64_t{before} + 2) * interval))
        return avt_line_verdict::refuse;
    return avt_line_verdict::on_line;
}

}  // namespace

avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now)
{
    item->arrival = now;
    item->time_line = m->time_lines;
    if (!m->line_known) {
        m->line_known = 1;
        m->offset_base = item->timestamp + m->timing.line_shift - now;
        m->frame_first = item->sequence;
        item->line_stamp = item->timestamp + m->timing.line_shift;
        m->line_newest = mark_of(item);
        return avt_line_verdict::on_line;
    }
    const int32_t after = sent_after(item->sequence, m->line_newest);
    if (after <= 0)
        return sent_before(m, item, -after);
    item->line_stamp = item->timestamp + m->timing.line_shift;
    int64_t runMiss = -1;
    avt_line_run* run = run_for(m, item, &runMiss);
    // Blocks sent since the line's newest that never came (on their way, or lost) were frames at the
    // stream's count of blocks a frame (sequence numbers, strays among them).
    const uint32_t unseen = static_cast<uint32_t>(after) - 1 - std::min<uint32_t>(after - 1, m->seen_off_line);
    const int64_t lineMiss =
        pace_miss(m, m->line_newest, 1 + frames_in(m, unseen) + m->frames_told - m->line_told_at, item);
    // A block that keeps the pace of both the line and a run goes on from the run, whose newest was sent later
    // (a clock set back by a little, whose stamps soon come back among the line's, is followed), unless it lies
    // nearer the line's pace by more than the line's frame intervals vary (by a frame interval at most): then the
    // run began with a stray stamped behind the line.
    const bool advances = runMiss >= 0;
    const int64_t jitter = std::min(m->intervals.spread, frame_interval(m));
    if (lineMiss >= 0 && (run == nullptr || (advances && lineMiss + jitter < runMiss))) {
        advance_line(m, item);
        return avt_line_verdict::on_line;
    }
    ++m->seen_off_line;
    if (run == nullptr && (run = begin_run(m, item)) == nullptr)
        return avt_line_verdict::refuse;
    return hold_in(m, run, item, advances);
}

uint32_t avt_time_line_arriving(const avt_pkt_manage* m, uint32_t lineStamp, uint32_t now)
{
    if (!m->line_known || lineStamp != m->line_newest.line_stamp)
        return 0;
    const uint32_t since = now - m->line_newest.arrival, interval = frame_interval(m);
    return since < interval ? interval - since : 0;
}

void avt_time_line_tick(avt_pkt_manage* m, uint32_t now)
{
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next) {
        if (run->frames >= 2 && run->line_frames == 0 &&
            static_cast<int32_t>(now - run->first.arrival) >= static_cast<int32_t>(m->buffering_wait_msec)) {
            join(m, run);
            return;
        }
    }
}

void avt_time_line_free_runs(avt_pkt_manage* m)
{
    while (m->runs != nullptr)
        drop_run(m, m->runs, false);
}
