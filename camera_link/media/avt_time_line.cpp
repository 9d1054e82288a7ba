#include "avt_time_line.h"

#include "avt_log.h"
#include "avt_pkt_list.h"

#include <algorithm>
#include <cstdlib>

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

uint32_t frame_interval(const avt_pkt_manage* m)
{
    const avt_frame_pace& p = m->pace;
    if (p.count == 0)
        return kUnknownIntervalMsec;
    uint32_t sorted[std::size(p.intervals)];
    std::copy(p.intervals, p.intervals + p.count, sorted);
    std::nth_element(sorted, sorted + p.count / 2, sorted + p.count);
    return sorted[p.count / 2];
}

void note_interval(avt_pkt_manage* m, uint32_t interval)
{
    avt_frame_pace& p = m->pace;
    p.intervals[p.next] = interval;
    p.next = (p.next + 1) % std::size(p.intervals);
    p.count = std::min<uint32_t>(p.count + 1, std::size(p.intervals));
}

// Whether a block sent after `mark` keeps the camera's pace from it: the same frame, or a later stamp no
// further on than `frames` frames could take the camera or the time it took to come (both stamps and
// arrival move on while a camera pauses), and two frame intervals for jitter.
bool keeps_pace(const avt_pkt_manage* m, const avt_send_mark& mark, int64_t frames, const avt_pkt_item* item)
{
    const int64_t stamped = static_cast<int32_t>(item->timestamp - mark.timestamp);
    if (stamped < 0)
        return false;
    const int64_t interval = frame_interval(m);
    const int64_t took = static_cast<int32_t>(item->arrival - mark.arrival);
    return stamped <= std::max(frames * interval, took) + 2 * interval;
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
    if (!newFrame)
        return;
    note_interval(m, item->timestamp - from.timestamp);
    for (avt_line_run* run = m->runs; run != nullptr;) {
        avt_line_run* next = run->next;
        if (sent_after(item->sequence, run->first) > 0 && ++run->line_frames >= run->frames)
            drop_run(m, run);
        run = next;
    }
    tell_frame(m);
    m->line_told_at = m->frames_told;
}

// The run the stream went on with joins the line: its first block follows the line's newest before it as
// they arrived, and the stamps after keep their distances from it.
void join(avt_pkt_manage* m, avt_line_run* run)
{
    t_pkt_ctrl_info& t = m->timing;
    const uint32_t took = std::max<uint32_t>(1, run->first.arrival - run->base.arrival);
    const uint32_t shift = run->base.line_stamp + took - run->first.timestamp;
    AVT_LOG(3, "%s-%d camera clock stepped: the line follows it. timestamp[%u] step[%d] type[%d]\n",
            run->first.timestamp, static_cast<int>(t.line_shift - shift), m->stream_type);
    m->previous_shift = t.line_shift;
    t.line_shift = shift;
    m->stretch_start = run->first.sequence;
    ++m->time_lines;
    m->line_newest = run->newest;
    m->line_newest.line_stamp = run->newest.timestamp + shift;
    m->line_told_at = run->told_at;
    avt_pkt_item* held = unlink_run(m, run);
    while (held != nullptr) {
        avt_pkt_item* next = held->next;
        held->line_stamp = held->timestamp + shift;
        held->time_line = m->time_lines;
        avt_file(m, held);
        held = next;
    }
}

// The run a block goes on: one whose pace it keeps (with at least `frames` frames), or whose span it lies
// in, sent among its blocks.
avt_line_run* run_for(const avt_pkt_manage* m, const avt_pkt_item* item, uint32_t frames, bool* advances)
{
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next) {
        if (run->frames < frames)
            continue;
        const int32_t after = sent_after(item->sequence, run->newest);
        *advances = after > 0;
        if (after > 0 && keeps_pace(m, run->newest, 1 + m->frames_told - run->told_at, item))
            return run;
        if (after <= 0 && sent_after(item->sequence, run->first) >= 0 &&
            !avt_after(run->first.timestamp, item->timestamp) && !avt_after(item->timestamp, run->newest.timestamp))
            return run;
    }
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
    const uint32_t span = run->newest.timestamp - run->first.timestamp;
    if (run->frames >= kRunFrames && run->frames > run->line_frames && span >= m->buffering_wait_msec &&
        span < 0x80000000u)
        join(m, run);
    else
        bound_runs(m);
    return avt_line_verdict::held;
}

// A block sent before the newest on the line (a network reordered or repeated it): the shift of its
// stretch of the stream. It may lie behind the newest by the frames sent since it, or be late; ahead of the
// newest, or further behind, it was stamped by no clock the stream follows.
avt_line_verdict sent_before(avt_pkt_manage* m, avt_pkt_item* item, int32_t before)
{
    const t_pkt_ctrl_info& t = m->timing;
    const bool earlierStretch = static_cast<int16_t>(item->sequence - m->stretch_start) < 0;
    item->line_stamp = item->timestamp + (earlierStretch ? m->previous_shift : t.line_shift);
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
        m->stretch_start = item->sequence;
        item->line_stamp = item->timestamp + m->timing.line_shift;
        m->line_newest = mark_of(item);
        return avt_line_verdict::on_line;
    }
    const int32_t after = sent_after(item->sequence, m->line_newest);
    if (after <= 0)
        return sent_before(m, item, -after);
    item->line_stamp = item->timestamp + m->timing.line_shift;
    // A run the stream went on with (two frames or more) goes before the line: its newest block was sent
    // after the line's, so a clock set back by a little comes back among the line's stamps on it.
    bool advances = false;
    if (avt_line_run* run = run_for(m, item, 2, &advances))
        return hold_in(m, run, item, advances);
    if (keeps_pace(m, m->line_newest, 1 + m->frames_told - m->line_told_at, item)) {
        advance_line(m, item);
        return avt_line_verdict::on_line;
    }
    avt_line_run* run = run_for(m, item, 1, &advances);
    if (run == nullptr) {
        run = begin_run(m, item);
        advances = false;
    }
    if (run == nullptr)
        return avt_line_verdict::refuse;
    return hold_in(m, run, item, advances);
}

void avt_time_line_free_runs(avt_pkt_manage* m)
{
    while (m->runs != nullptr)
        drop_run(m, m->runs, false);
}
