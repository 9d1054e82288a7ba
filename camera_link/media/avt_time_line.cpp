#include "avt_time_line.h"

#include "avt_clock_average.h"
#include "avt_log.h"
#include "avt_pkt_list.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Blocks of one line agree with the pace of their arrival within this; lines of a stepped or wild clock
// lie further apart.
constexpr int64_t kAgreementMsec = 1000;
// A second line wins with at least this many frames: several, so that no one object of a few blocks can.
constexpr uint32_t kLineFrames = 3;
// A clock set back by less than this leaves its frames among at most a frame or two of those sent before
// the step, which the frame numbers show; a block this much behind the line and stamped before the newest
// one on it was stamped by a clock set back.
constexpr int64_t kStepBackMsec = 100;

bool newer(const avt_pkt_manage* m, uint16_t sequence)
{
    return !m->sequence_seen || (sequence != m->newest_sequence && !avt_sequence_ahead(m->newest_sequence, sequence));
}

// Nearly always there is none: the blocks of a stream keep to its line.
bool any_second_line(const avt_pkt_manage* m)
{
    for (const avt_line_candidate& c : m->candidates)
        if (c.active)
            return true;
    return false;
}

bool sent_after(uint16_t sequence, uint16_t first) { return static_cast<int16_t>(sequence - first) > 0; }

// Whether a block, `offset` from the line, lies off it: ahead by the buffering time, and by more than
// blocks of one line agree (a shorter step forward is ordinary lateness, which the clock-difference
// estimate takes up); behind it and stamped before the newest block on it (the camera's blocks advance in
// the order they are sent, also when a network pause makes them late); or 10 s either way.
bool off_line(const avt_pkt_manage* m, uint32_t timestamp, int64_t offset)
{
    const bool steppedBack = offset <= -kStepBackMsec && m->sequence_seen && avt_after(m->newest_timestamp, timestamp);
    return offset >= std::max<int64_t>(m->buffering_wait_msec, kAgreementMsec) || steppedBack || avt_far_off(offset);
}

// Frees a second line's blocks, each reported as off the time line unless the manager is being emptied.
void drop(avt_pkt_manage* m, avt_line_candidate& c, bool report = true)
{
    for (uint32_t i = 0; report && i < c.overflowed; ++i)
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
    while (avt_pkt_item* item = c.head) {
        c.head = item->next;
        avt_item_free(item);
        if (report)
            avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
    }
    c = avt_line_candidate{};
}

// How far off a second line a block of this timestamp is at system time now.
int64_t line_offset(const avt_line_candidate& c, uint32_t timestamp, uint32_t now)
{
    return int64_t{static_cast<int32_t>(timestamp - c.first_timestamp)} -
           int64_t{static_cast<int32_t>(now - c.first_arrival)};
}

// Whether a block of this timestamp, `offset` from the line (`off` it), goes with a second line: it
// agrees with it, and lies nearer to it than to the line. A step near a bound, with jitter, puts some of
// its blocks just within it.
bool goes_with(const avt_line_candidate& c, uint32_t timestamp, uint32_t now, bool off, int64_t offset)
{
    if (!c.active)
        return false;
    const int64_t o = line_offset(c, timestamp, now);
    return o < kAgreementMsec && o > -kAgreementMsec && (off || std::llabs(o) < std::llabs(offset));
}

void hold(avt_pkt_manage* m, avt_line_candidate& c, avt_pkt_item* item, uint32_t now)
{
    if (!c.active) {
        c.active = 1;
        c.first_arrival = now;
        c.first_timestamp = c.last_timestamp = item->timestamp;
        c.first_sequence = c.newest_sequence = item->sequence;
        c.frames = 1;
    } else if (avt_after(item->timestamp, c.last_timestamp)) {
        // Frames advance: blocks of a few stamps by turns are no more frames than their stamps.
        c.last_timestamp = item->timestamp;
        ++c.frames;
    }
    if (sent_after(item->sequence, c.newest_sequence))
        c.newest_sequence = item->sequence;
    c.last_arrival = now;
    item->next = nullptr;
    item->prev = c.tail;
    (c.tail ? c.tail->next : c.head) = item;
    c.tail = item;
    ++c.count;
    c.bytes += item->length;
    // The second lines together hold at most half of what the line may.
    while (c.head != item &&
           (c.count > m->max_items / (2 * AVT_LINE_CANDIDATES) || c.bytes > m->max_bytes / (2 * AVT_LINE_CANDIDATES))) {
        avt_pkt_item* oldest = c.head;
        c.head = oldest->next;
        c.head->prev = nullptr;
        --c.count;
        c.bytes -= oldest->length;
        avt_item_free(oldest);
        ++c.overflowed;
    }
}

// Where a block that begins a second line goes: a free place, else that of the one-frame line that heard
// nothing for longest (a stray, or a step whose second frame is still to come). A line that goes on is
// never evicted by a stray: with every place taken by one, the block is refused.
avt_line_candidate* place_for_new_line(avt_pkt_manage* m)
{
    avt_line_candidate* stray = nullptr;
    for (avt_line_candidate& c : m->candidates) {
        if (!c.active)
            return &c;
        if (c.frames < 2 && (stray == nullptr || avt_after(stray->last_arrival, c.last_arrival)))
            stray = &c;
    }
    return stray;
}

// Notes where a one-frame line about to be pushed out began (its blocks are reported as strays).
void trace(avt_pkt_manage* m, const avt_line_candidate& c)
{
    if (!c.active)
        return;
    m->traces[m->next_trace] = avt_line_trace{c.first_timestamp, c.first_arrival, c.first_sequence, 1};
    m->next_trace = (m->next_trace + 1) % AVT_LINE_TRACES;
}

// The trace of a pushed-out line whose next frame a block off the line is: it agrees with it, advances
// on it, and came within the buffering time of it.
avt_line_trace* trace_for(avt_pkt_manage* m, uint32_t timestamp, uint32_t now)
{
    for (avt_line_trace& r : m->traces) {
        if (!r.used || now - r.arrival > m->buffering_wait_msec || !avt_after(timestamp, r.timestamp))
            continue;
        const int64_t o =
            int64_t{static_cast<int32_t>(timestamp - r.timestamp)} - int64_t{static_cast<int32_t>(now - r.arrival)};
        if (o < kAgreementMsec && o > -kAgreementMsec)
            return &r;
    }
    return nullptr;
}

// Files the items of a list (linked by next) on the manager's line under its ordinary rules: late,
// repeated and old blocks go.
void file(avt_pkt_manage* m, avt_pkt_item* item)
{
    while (item != nullptr) {
        avt_pkt_item* next = item->next;
        item->time_line = m->time_lines;
        if (avt_refusal(m, item) != 0 || !avt_item_insert(m, item))
            avt_item_free(item);
        item = next;
    }
}

// The line goes on from a second line: what the line still holds goes, and so do the other second lines;
// the second line's blocks are filed. What the stream lost at the change (the line's blocks, the second
// line's first ones dropped for the bound) is told apart from the strays.
void follow(avt_pkt_manage* m, avt_line_candidate& line)
{
    while (avt_pkt_item* item = m->head) {
        avt_item_unlink(m, item);
        avt_item_free(item);
        avt_report(m, AVT_PKT_EVENT_LINE_LEFT, 0);
    }
    for (uint32_t i = 0; i < line.overflowed; ++i)
        avt_report(m, AVT_PKT_EVENT_LINE_LEFT, 0);
    for (avt_line_candidate& c : m->candidates)
        if (&c != &line)
            drop(m, c);
    m->newest_sequence = line.newest_sequence;
    m->newest_timestamp = line.last_timestamp;
    m->newest_arrival = line.last_arrival;
    m->sequence_seen = 1;
    m->line_gap = 0;
    for (avt_line_trace& r : m->traces)
        r.used = 0;
    ++m->time_lines;
    avt_pkt_item* held = line.head;
    line = avt_line_candidate{};
    file(m, held);
}

void begin_line(avt_pkt_manage* m, avt_line_candidate& won)
{
    const int64_t offset = avt_line_offset(m->timing, won.first_timestamp, won.first_arrival);
    AVT_LOG(3, "%s-%d camera clock stepped: new time line. timestamp[%u] offset[%lld] type[%d]\n", won.first_timestamp,
            static_cast<long long>(offset), m->stream_type);
    uint32_t lowest = won.first_timestamp;
    for (const avt_pkt_item* item = won.head; item != nullptr; item = item->next)
        if (avt_after(lowest, item->timestamp))
            lowest = item->timestamp;
    t_pkt_ctrl_info& t = m->timing;
    t = t_pkt_ctrl_info{};
    t.buffering_started = 1;
    t.buffering_start = won.first_arrival;
    t.first_buffered_timestamp = won.first_timestamp;
    // The time base of a stream that began with the line's first block: due a buffering time after it came.
    t.time_base_set = 1;
    t.first_pkt_timestamp = lowest;
    t.first_sys_timestamp = won.first_arrival + m->buffering_wait_msec + (lowest - won.first_timestamp);
    avt_clock_average_clear(m);
    follow(m, won);
}

// How far a line whose block of this timestamp came at `arrival` lies from the manager's time line.
int64_t distance(const avt_pkt_manage* m, uint32_t timestamp, uint32_t arrival)
{
    return std::llabs(avt_line_offset(m->timing, timestamp, arrival));
}

}  // namespace

avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now)
{
    const int64_t offset = m->timing.buffering_started ? avt_line_offset(m->timing, item->timestamp, now) : 0;
    const bool off = m->timing.buffering_started && off_line(m, item->timestamp, offset);
    if (any_second_line(m)) {
        for (avt_line_candidate& c : m->candidates)
            if (c.active && now - c.last_arrival > m->buffering_wait_msec)
                drop(m, c);
        for (avt_line_candidate& c : m->candidates) {
            if (!goes_with(c, item->timestamp, now, off, offset))
                continue;
            hold(m, c, item, now);
            if (c.frames < kLineFrames || now - c.first_arrival < m->buffering_wait_msec)
                return avt_line_verdict::held;
            begin_line(m, c);
            return avt_line_verdict::new_line;
        }
    }
    const bool sentSince = newer(m, item->sequence);
    if (!off) {
        if (sentSince) {
            const bool skipped = m->sequence_seen && item->sequence != static_cast<uint16_t>(m->newest_sequence + 1);
            if (skipped && now - m->newest_arrival > m->buffering_wait_msec)
                m->line_gap = 1;
            m->sequence_seen = 1;
            m->newest_sequence = item->sequence;
            m->newest_timestamp = item->timestamp;
            m->newest_arrival = now;
        }
        return avt_line_verdict::on_line;
    }
    // A block sent before the newest on the line: behind it, it keeps the rules of late blocks (far behind,
    // once something was released); ahead, it was stamped by no clock the stream follows.
    if (!sentSince)
        return offset < 0 && (m->timing.output_done || !avt_far_off(offset)) ? avt_line_verdict::on_line
                                                                             : avt_line_verdict::refuse;
    avt_line_candidate* c = place_for_new_line(m);
    if (c == nullptr)
        return avt_line_verdict::refuse;
    avt_line_trace* resumed = trace_for(m, item->timestamp, now);
    trace(m, *c);
    drop(m, *c);
    hold(m, *c, item, now);
    if (resumed != nullptr) {
        // The line goes on from its first frame, whose blocks went as strays.
        c->first_timestamp = resumed->timestamp;
        c->first_arrival = resumed->arrival;
        c->first_sequence = resumed->sequence;
        c->frames = 2;
        resumed->used = 0;
    }
    return avt_line_verdict::held;
}

void avt_time_line_filed(avt_pkt_manage* m, const avt_pkt_item* item)
{
    if (!any_second_line(m))
        return;
    for (avt_line_candidate& c : m->candidates) {
        if (!c.active || !sent_after(item->sequence, c.first_sequence))
            continue;
        if (!c.old_seen || item->timestamp != c.old_last_timestamp) {
            c.old_seen = 1;
            c.old_last_timestamp = item->timestamp;
            ++c.old_frames;
        }
        if (c.old_frames >= c.frames)
            drop(m, c);
    }
}

void avt_time_line_free_candidates(avt_pkt_manage* m)
{
    for (avt_line_candidate& c : m->candidates)
        drop(m, c, false);
}

void avt_time_line_refile(avt_pkt_manage* m, uint32_t now)
{
    t_pkt_ctrl_info& t = m->timing;
    // The line adopted is the one of this manager's lines that lies nearest to it: its own, or one it
    // holds aside because the other stream began it first.
    avt_line_candidate* nearest = nullptr;
    int64_t nearestDistance = m->sequence_seen ? distance(m, m->newest_timestamp, m->newest_arrival) : INT64_MAX;
    for (avt_line_candidate& c : m->candidates) {
        if (!c.active)
            continue;
        if (const int64_t d = distance(m, c.last_timestamp, c.last_arrival); d < nearestDistance) {
            nearest = &c;
            nearestDistance = d;
        }
    }
    if (nearest != nullptr) {
        t.output_done = 0;
        follow(m, *nearest);
        return;
    }
    // Its own: what it released or holds 10 s and more off the adopted line is of a line left behind.
    bool elsewhere = false;
    if (t.output_done && avt_far_off(avt_line_offset(t, t.last_out_timestamp, now))) {
        t.output_done = 0;
        elsewhere = true;
    }
    for (avt_pkt_item* item = m->head; item != nullptr;) {
        avt_pkt_item* next = item->next;
        if (avt_far_off(avt_line_offset(t, item->timestamp, now))) {
            avt_item_unlink(m, item);
            avt_item_free(item);
            avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
            elsewhere = true;
        }
        item = next;
    }
    if (elsewhere)
        ++m->time_lines;
}
