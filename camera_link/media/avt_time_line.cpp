#include "avt_time_line.h"

#include "avt_line_runs.h"
#include "avt_pace_samples.h"
#include "avt_log.h"
#include "avt_pkt_list.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum class avt_line_verdict {
    on_line,  // filed under the ordinary rules (late, old sequence, time base); its line stamp is set
    held,     // the time line took the item: held in a run, or filed with the run it made join
    waits,    // numbered past blocks never seen: it waits for a neighbour in the numbering
    refuse,   // off the line, and no run takes it
};

// The frame interval taken while the line has shown none: a slow camera's.
constexpr uint32_t kUnknownIntervalMsec = 100;
// A run joins the line with at least this many frames: several, so that no one object of a few blocks can.
constexpr uint32_t kRunFrames = 3;
// A run the camera stopped after joins by the buffering time with at least this many frames: it went on
// with the run, if only for a frame.
constexpr uint32_t kStoppedRunFrames = 2;
// The camera's numbering is believed this far: a block sent after a mark with more blocks never seen
// between, or this far before it, was numbered by no count the mark's blocks follow (a jump, a sender that
// began again, another sender). A latency that drops by 2 s at the link's rate lets blocks overtake by
// fewer; a numbering that jumps further is told as a clock step is.
constexpr int32_t kMaxDropout = 3000;
constexpr int32_t kMaxMisorder = 3000;
// A block the stream went on from may have this many blocks never seen after it: the blocks of a few small
// objects that the camera numbers in the same count but the service refuses, or a small loss.
constexpr uint32_t kUnseenAlone = 16;
// A camera's stamps jitter: the pace allows this many frame intervals on top of what the frames took.
constexpr int64_t kJitterFrames = 2;

// How many sequence numbers `sequence` was sent after `mark` (0 or less: not after it).
int32_t sent_after(uint16_t sequence, const avt_send_mark& mark)
{
    return static_cast<int16_t>(sequence - mark.sequence);
}

// Whether a block `after` numbers past a mark is numbered by the mark's count, `seen` of the blocks between
// having come.
bool numbering_holds(int32_t after, uint32_t seen)
{
    if (after <= 0)
        return -after <= kMaxMisorder;
    return static_cast<uint32_t>(after) - 1 - std::min<uint32_t>(after - 1, seen) <= kMaxDropout;
}

uint32_t frame_interval(const avt_pkt_manage* m) { return median(m->intervals, kUnknownIntervalMsec); }

// How far a block's line stamp lies from its arrival, against the line's first block.
int32_t line_offset(const avt_pkt_manage* m, uint32_t lineStamp, uint32_t arrival)
{
    return static_cast<int32_t>(lineStamp - arrival - m->offset_base);
}

// How far past the camera's pace from `mark` a block sent after it lies: 0 for the same frame or a later stamp
// no further on than `frames` frames could take the camera or the time it took to come (both stamps and
// arrival move on while a camera pauses); -1 when it breaks the pace, lying before the mark or more than the
// jitter's frame intervals past that.
int64_t pace_miss(const avt_pkt_manage* m, const avt_send_mark& mark, int64_t frames, const avt_send_mark& block)
{
    const int64_t stamped = static_cast<int32_t>(block.timestamp - mark.timestamp);
    const int64_t interval = frame_interval(m);
    const int64_t took = static_cast<int32_t>(block.arrival - mark.arrival);
    const int64_t past = stamped - std::max(frames * interval, took);
    if (stamped < 0 || past > kJitterFrames * interval)
        return -1;
    return std::max<int64_t>(past, 0);
}

// A line block sent after a run's first: the line's frame counts against the run once. A run that the line
// filed as many frames since as it has itself is a stray, or another sender's, and goes.
void count_line_frame(avt_pkt_manage* m, const avt_pkt_item* item)
{
    for (avt_line_run* run = m->runs; run != nullptr;) {
        avt_line_run* next = run->next;
        const int32_t after = sent_after(item->sequence, run->first);
        if (run->counted != m->line_frames_filed && after > 0 && after <= kMaxDropout) {
            run->counted = m->line_frames_filed;
            if (++run->line_frames >= run->frames)
                avt_run_drop(m, run, true);
        }
        run = next;
    }
}

// The block goes on the line, sent after its newest: a new frame when its stamp advanced.
void advance_line(avt_pkt_manage* m, avt_pkt_item* item)
{
    const avt_send_mark from = m->line_newest;
    const bool newFrame = item->timestamp != from.timestamp;
    m->line_newest = avt_mark_of(item);
    m->seen_off_line = 0;
    if (newFrame) {
        note(m->intervals, item->timestamp - from.timestamp);
        note(m->offsets, static_cast<uint32_t>(line_offset(m, item->line_stamp, item->arrival)) + 0x80000000u);
        note(m->frame_blocks, static_cast<uint16_t>(item->sequence - m->frame_first));
        m->frame_first = item->sequence;
        ++m->line_frames_filed;
    }
    count_line_frame(m, item);
    if (newFrame) {
        avt_runs_tell_frame(m, item->sequence, nullptr, true);
        m->line_told_at = m->frames_told;
    }
}

// Frames that `blocks` sequence numbers hold at the line's count of blocks a frame.
uint32_t frames_in(const avt_pkt_manage* m, uint32_t blocks)
{
    // A repeated or wrapped sequence number can make a frame of no blocks.
    const uint32_t perFrame = std::max<uint32_t>(1, median(m->frame_blocks, 1));
    return (blocks + perFrame - 1) / perFrame;
}

// The most frames `blocks` sequence numbers could hold: at the fewest blocks of the line's last frames.
uint32_t frames_at_most(const avt_pkt_manage* m, uint32_t blocks)
{
    const uint32_t perFrame = std::max<uint32_t>(1, m->frame_blocks.count == 0 ? 1 : m->frame_blocks.low);
    return (blocks + perFrame - 1) / perFrame;
}

// Where a run the camera's clock stepped to begins on the line: its first block is due a buffering time after
// it came (before the line's first release: lies as far from its arrival as the line's frames did, the
// median), and lies after the line's newest block before it and the frames sent between that never came (no
// more of them than the time it took to come and the jitter allow: a gap left for frames that never were reads
// as a loss to the decoder; none where the numbering between does not hold), unless that block lay a frame or
// more off the line once it had a time base (a stray) or was sent after the run's first, and after what the
// line released.
uint32_t stepped_first(const avt_pkt_manage* m, const avt_line_run* run)
{
    const t_pkt_ctrl_info& t = m->timing;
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
    const int32_t after = sent_after(run->first.sequence, base);
    // Before the line's first release a run joins only among blocks that came bunched (a backlog): each of their
    // frames lies a frame interval further from its arrival than the one before, and their offsets tell no stray.
    const bool stray = t.time_base_set && std::llabs(line_offset(m, base.line_stamp, base.arrival) - usual) > interval;
    // A numbering that jumped tells nothing of the frames sent between, but the run came after that block.
    const bool numbered = numbering_holds(after, 0);
    if ((after > 0 || !numbered) && !stray) {
        const int64_t took = std::max(0, static_cast<int32_t>(came - base.arrival));
        const auto room =
            !numbered
                ? 0u
                : static_cast<uint32_t>(std::min(int64_t{frames_in(m, static_cast<uint32_t>(after) - 1)} * interval,
                                                 took + kJitterFrames * interval));
        if (avt_after(base.line_stamp + 1 + room, first))
            first = base.line_stamp + 1 + room;
    }
    // Nor before what the line released: a stray among it may have been.
    if (t.output_done && !avt_after(first, t.last_out_timestamp))
        first = t.last_out_timestamp + 1;
    return first;
}

// Whether the run's first block keeps the line's pace from the line's newest, sent before it: a network let
// the block overtake those sent between, and the line took them since. The run is the line's own, no step.
bool keeps_line_pace(const avt_pkt_manage* m, const avt_line_run* run)
{
    const int32_t after = sent_after(run->first.sequence, m->line_newest);
    return after > 0 && numbering_holds(after, 0) &&
           pace_miss(m, m->line_newest, 1 + frames_in(m, static_cast<uint32_t>(after) - 1), run->first) >= 0;
}

// The run the stream went on with joins the line: as it is when it keeps the line's pace, else on a line
// shifted to where the camera's clock stepped; the stamps after its first keep their distances from it.
void join(avt_pkt_manage* m, avt_line_run* run)
{
    t_pkt_ctrl_info& t = m->timing;
    if (!keeps_line_pace(m, run)) {
        const uint32_t shift = stepped_first(m, run) - run->first.timestamp;
        AVT_LOG(3, "%s-%d camera clock stepped: the line follows it. timestamp[%u] step[%d] type[%d]\n",
                run->first.timestamp, static_cast<int>(t.line_shift - shift), m->stream_type);
        m->previous_shift = t.line_shift;
        m->step_first = run->first;
        t.line_shift = shift;
        ++m->time_lines;
    }
    const uint32_t shift = t.line_shift;
    m->line_newest = run->newest;
    m->line_newest.line_stamp = run->newest.timestamp + shift;
    m->frame_first = run->frame_first;
    m->line_told_at = run->told_at;
    m->seen_off_line = 0;
    avt_pkt_item* held = avt_run_unlink(m, run);
    while (held != nullptr) {
        avt_pkt_item* next = held->next;
        held->line_stamp = held->timestamp + shift;
        held->time_line = m->time_lines;
        // A repeat the network brought twice, or the line first, is one block of the run gone, as a run's
        // that goes.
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
        const int32_t after = sent_after(item->sequence, run->newest);
        if (after <= 0 || after > kMaxDropout)
            continue;
        const int64_t miss = pace_miss(m, run->newest, 1 + m->frames_told - run->told_at, avt_mark_of(item));
        if (miss >= 0 && (paced == nullptr || sent_after(run->newest.sequence, paced->newest) > 0)) {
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

// Whether the run holds at least half the blocks its frames would at the line's median blocks a frame: strays
// that happen to keep each other's pace are a block a frame, and no frames of the camera's.
bool holds_frames(const avt_pkt_manage* m, const avt_line_run* run)
{
    return 2 * uint64_t{run->count} >= uint64_t{run->frames} * median(m->frame_blocks, 1);
}

// Holds a block in its run; the run joins the line once the stream went on with it.
void hold_in(avt_pkt_manage* m, avt_line_run* run, avt_pkt_item* item, bool advances)
{
    if (advances) {
        const bool newFrame = item->timestamp != run->newest.timestamp;
        run->newest = avt_mark_of(item);
        if (newFrame) {
            // Strays that keep each other's pace by chance, told as frames of the camera's, would widen every
            // pace by as many: a run's frames count in the paces only while it holds frames.
            const bool paces = holds_frames(m, run);
            ++run->frames;
            run->frame_first = item->sequence;
            run->unheard = 0;
            run->told_at = m->frames_told + (paces ? 1 : 0);
            avt_runs_tell_frame(m, item->sequence, run, paces);
        }
    }
    avt_run_hold(m, run, item);
    // The stream went on with it for the buffering time: it joins. (A run the line filed as many frames
    // since has gone.)
    const uint32_t span = run->newest.timestamp - run->first.timestamp;
    if (run->frames >= kRunFrames && span >= m->buffering_wait_msec)
        join(m, run);
    else
        avt_runs_bound(m);
}

// The run the stream went on with since the line's newest, sent before `item`: of kRunFrames frames or more,
// its first sent after the line's newest, holding at least half the blocks its frames would at the line's
// median blocks a frame (strays that happen to keep each other's pace are a block a frame); the one of most
// frames.
avt_line_run* run_between(const avt_pkt_manage* m, const avt_pkt_item* item)
{
    avt_line_run* most = nullptr;
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next) {
        const int32_t first = sent_after(run->first.sequence, m->line_newest);
        const int32_t after = sent_after(item->sequence, run->newest);
        if (run->frames >= kRunFrames && holds_frames(m, run) && first > 0 && first <= kMaxDropout && after > 0 &&
            after <= kMaxDropout && (most == nullptr || run->frames > most->frames))
            most = run;
    }
    return most;
}

// A block sent before the newest on the line (a network reordered or repeated it): the shift of the
// stretch of the stream before the last step (when it was sent before the step's first block) or after it
// that places it where such a block may lie, the one nearer the newest when both or neither do. It may lie behind the newest by the frames sent since it and the
// jitter, or be late; ahead of the newest by more than the jitter, or further behind, it was stamped by no
// clock the stream follows.
avt_line_verdict sent_before(avt_pkt_manage* m, avt_pkt_item* item, uint32_t before)
{
    const t_pkt_ctrl_info& t = m->timing;
    const int64_t interval = frame_interval(m);
    const int64_t frames = frames_at_most(m, before);
    const auto behind = [&](uint32_t lineStamp) {
        return int64_t{static_cast<int32_t>(m->line_newest.line_stamp - lineStamp)};
    };
    const auto ahead = [&](uint32_t lineStamp) { return behind(lineStamp) < -kJitterFrames * interval; };
    const auto further = [&](uint32_t lineStamp) { return behind(lineStamp) > (frames + kJitterFrames) * interval; };
    // Only a block sent before the step's first was stamped by the clock before it.
    const bool beforeStep = sent_after(item->sequence, m->step_first) < 0;
    const uint32_t current = item->timestamp + t.line_shift;
    const uint32_t previous = item->timestamp + (beforeStep ? m->previous_shift : t.line_shift);
    const bool previousFits = !ahead(previous) && !further(previous),
               currentFits = !ahead(current) && !further(current);
    const bool previousNearer = std::llabs(behind(previous)) < std::llabs(behind(current));
    item->line_stamp = (previousFits == currentFits ? previousNearer : previousFits) ? previous : current;
    const bool late = t.output_done && !avt_after(item->line_stamp, t.last_out_timestamp);
    if (ahead(item->line_stamp) || (!late && further(item->line_stamp)))
        return avt_line_verdict::refuse;
    // Stamped a little ahead of the newest, it would leave after blocks sent since and make them late: while
    // the newest waits, it takes the newest's place.
    const bool newestWaits = !t.output_done || avt_after(m->line_newest.line_stamp, t.last_out_timestamp);
    if (behind(item->line_stamp) < 0 && newestWaits)
        item->line_stamp = m->line_newest.line_stamp;
    return avt_line_verdict::on_line;
}

avt_line_verdict judge(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now, bool vouched)
{
    item->arrival = now;
    item->time_line = m->time_lines;
    if (!m->line_known) {
        m->line_known = 1;
        m->offset_base = item->timestamp + m->timing.line_shift - now;
        m->frame_first = item->sequence;
        item->line_stamp = item->timestamp + m->timing.line_shift;
        m->line_newest = avt_mark_of(item);
        return avt_line_verdict::on_line;
    }
    const int32_t after = sent_after(item->sequence, m->line_newest);
    // A numbering that jumped, or began again, tells nothing of what was sent between: the block is judged
    // as one off the line's pace, and its run joins as a step's does.
    const bool numbered = numbering_holds(after, m->seen_off_line);
    if (numbered && after <= 0)
        return sent_before(m, item, static_cast<uint32_t>(-after));
    item->line_stamp = item->timestamp + m->timing.line_shift;
    int64_t runMiss = -1;
    avt_line_run* run = run_for(m, item, &runMiss);
    // Blocks sent since the line's newest that never came (on their way, or lost) were frames at the
    // stream's count of blocks a frame (sequence numbers, strays among them).
    int64_t lineMiss = -1;
    uint32_t unseen = 0;
    if (numbered) {
        unseen = static_cast<uint32_t>(after) - 1 - std::min<uint32_t>(after - 1, m->seen_off_line);
        lineMiss = pace_miss(m, m->line_newest, 1 + frames_in(m, unseen) + m->frames_told - m->line_told_at,
                             avt_mark_of(item));
    }
    // A block that keeps the pace of both the line and a run goes on from the run, whose newest was sent later
    // (a clock set back by a little, whose stamps soon come back among the line's, is followed), unless it lies
    // nearer the line's pace by more than the line's frame intervals vary (by a frame interval at most): then the
    // run began with a stray stamped behind the line.
    const bool advances = runMiss >= 0;
    const int64_t jitter = std::min(m->intervals.spread, frame_interval(m));
    if (lineMiss >= 0 && (run == nullptr || (advances && lineMiss + jitter < runMiss))) {
        if (unseen > 0 && !vouched)
            return avt_line_verdict::waits;
        // The stream went on with a run since the line's newest, and comes back stamped short of the time the
        // run's frames took at the line's frame interval, by more than the jitter: its clock stepped back after
        // the run. The run joins, and the block is judged after it.
        avt_line_run* between = run_between(m, item);
        const int64_t interval = frame_interval(m);
        const int64_t stamped = static_cast<int32_t>(item->timestamp - m->line_newest.timestamp);
        if (between != nullptr && stamped + kJitterFrames * interval < between->frames * interval) {
            join(m, between);
            return judge(m, item, now, vouched);
        }
        advance_line(m, item);
        return avt_line_verdict::on_line;
    }
    if (numbered)
        ++m->seen_off_line;
    if (run == nullptr && (run = avt_run_begin(m, item)) == nullptr)
        return avt_line_verdict::refuse;
    hold_in(m, run, item, advances);
    return avt_line_verdict::held;
}

// Blocks numbered past blocks never seen wait for a neighbour in the numbering (avt_line_runs.h): one stray
// numbered ahead, however well stamped, must not carry the line off (the camera's next blocks would all be
// sent before it). A camera's block after a loss is vouched for by the one numbered next to it.
int32_t settle(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now, bool vouched);

// A waiting block was taken when it came: what becomes of it now is told to the owner, a repeat as a block
// off the line, as a run's that joins.
void settle_taken(avt_pkt_manage* m, avt_pkt_item* item, bool vouched)
{
    if (settle(m, item, item->arrival, vouched) == AVT_PKT_DUPLICATE)
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
}

// The waiting block the stream went on from, if `item` shows one: it waited a frame interval or more with the
// line standing still (no block sent between came), and `item` came numbered after it by at most
// kUnseenAlone + 1 keeping its pace. Strays numbered ahead are overtaken by the camera's next frame within an
// interval.
avt_pkt_item* went_on_from(const avt_pkt_manage* m, const avt_pkt_item* item)
{
    for (size_t at = 0; at < std::size(m->waiting); ++at) {
        const avt_pkt_item* from = m->waiting[at];
        if (from == nullptr || m->waiting_from[at] != m->line_newest.sequence)
            continue;
        const auto after = static_cast<uint16_t>(item->sequence - from->sequence);
        if (after >= 1 && after <= kUnseenAlone + 1 && item->arrival - from->arrival >= frame_interval(m) &&
            pace_miss(m, avt_mark_of(from), 1, avt_mark_of(item)) >= 0)
            return m->waiting[at];
    }
    return nullptr;
}

// A block that waits for a neighbour: the one numbered just before it, or just after, keeping its pace
// vouches for both, and the earlier goes on the line first.
int32_t vouch_or_wait(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now)
{
    avt_pkt_item* before = avt_waiting_at(m, static_cast<uint16_t>(item->sequence - 1));
    if (before != nullptr && pace_miss(m, avt_mark_of(before), 1, avt_mark_of(item)) >= 0) {
        settle_taken(m, avt_waiting_take(m, before), true);
        return settle(m, item, now, false);
    }
    avt_pkt_item* next = avt_waiting_at(m, static_cast<uint16_t>(item->sequence + 1));
    if (next != nullptr && pace_miss(m, avt_mark_of(item), 1, avt_mark_of(next)) >= 0) {
        avt_waiting_take(m, next);
        const int32_t result = settle(m, item, now, true);
        settle_taken(m, next, false);
        return result;
    }
    if (avt_pkt_item* from = went_on_from(m, item)) {
        settle_taken(m, avt_waiting_take(m, from), true);
        return settle(m, item, now, false);
    }
    avt_waiting_put(m, item);
    return 0;
}

// Waiting blocks the line reached (the next one) or passed are judged again.
void settle_waiting(avt_pkt_manage* m)
{
    for (avt_pkt_item*& slot : m->waiting) {
        if (slot != nullptr && sent_after(slot->sequence, m->line_newest) <= 1)
            settle_taken(m, avt_waiting_take(m, slot), false);
    }
}

int32_t settle(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now, bool vouched)
{
    int32_t result = 0;
    switch (judge(m, item, now, vouched)) {
    case avt_line_verdict::on_line:
        result = avt_file(m, item);
        break;
    case avt_line_verdict::held:
        break;
    case avt_line_verdict::waits:
        return vouch_or_wait(m, item, now);
    case avt_line_verdict::refuse:
        avt_item_free(item);
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        result = AVT_PKT_OFF_TIME_LINE;
        break;
    }
    if (m->waiting_items != 0)
        settle_waiting(m);
    return result;
}

}  // namespace

int32_t avt_time_line_file(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now) { return settle(m, item, now, false); }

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
        if (run->frames >= kStoppedRunFrames && run->line_frames == 0 &&
            static_cast<int32_t>(now - run->first.arrival) >= static_cast<int32_t>(m->buffering_wait_msec)) {
            join(m, run);
            return;
        }
    }
}

void avt_time_line_free_runs(avt_pkt_manage* m)
{
    avt_waiting_free(m);
    while (m->runs != nullptr)
        avt_run_drop(m, m->runs, false);
}
