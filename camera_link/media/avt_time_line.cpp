#include "avt_time_line.h"

#include "avt_clock_average.h"
#include "avt_log.h"
#include "avt_pkt_list.h"

#include <cstdlib>

namespace {

// Blocks of one line agree with the pace of their arrival within this; lines of a stepped or wild clock
// lie 10 s and more apart.
constexpr int64_t kAgreementMsec = 1000;
// A second line wins with at least this many frames: several, so that no one object of a few blocks can.
constexpr uint32_t kLineFrames = 3;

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

// Frees a second line's blocks, each reported as off the time line unless the manager is being emptied.
void drop(avt_pkt_manage* m, avt_line_candidate& c, bool report = true)
{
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

// Whether a block of this timestamp, `offset` from the line (`far` off it), goes with a second line: it
// agrees with it, and lies nearer to it than to the line. A step of about 10 s, with jitter, puts some of
// its blocks just within the line's bound.
bool goes_with(const avt_line_candidate& c, uint32_t timestamp, uint32_t now, bool far, int64_t offset)
{
    if (!c.active)
        return false;
    const int64_t off = line_offset(c, timestamp, now);
    return off < kAgreementMsec && off > -kAgreementMsec && (far || std::llabs(off) < std::llabs(offset));
}

void hold(avt_pkt_manage* m, avt_line_candidate& c, avt_pkt_item* item, uint32_t now)
{
    if (!c.active) {
        c.active = 1;
        c.first_arrival = now;
        c.first_timestamp = c.last_timestamp = item->timestamp;
        c.first_sequence = c.newest_sequence = item->sequence;
        c.frames = 1;
    } else if (item->timestamp != c.last_timestamp) {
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
    // A second line holds at most a quarter of what the line may.
    while (c.head != item && (c.count > m->max_items / 4 || c.bytes > m->max_bytes / 4)) {
        avt_pkt_item* oldest = c.head;
        c.head = oldest->next;
        c.head->prev = nullptr;
        --c.count;
        c.bytes -= oldest->length;
        avt_item_free(oldest);
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
    }
}

avt_line_candidate& weakest(avt_pkt_manage* m)
{
    avt_line_candidate* weak = &m->candidates[0];
    for (avt_line_candidate& c : m->candidates) {
        if (!c.active)
            return c;
        if (c.frames < weak->frames || (c.frames == weak->frames && avt_after(weak->last_arrival, c.last_arrival)))
            weak = &c;
    }
    return *weak;
}

// Files the items of a list (linked by next) on the manager's line; duplicates go.
void file(avt_pkt_manage* m, avt_pkt_item* item)
{
    while (item != nullptr) {
        avt_pkt_item* next = item->next;
        item->time_line = m->time_lines;
        if (!avt_item_insert(m, item))
            avt_item_free(item);
        item = next;
    }
}

void begin_line(avt_pkt_manage* m, avt_line_candidate& won)
{
    const int64_t offset =
        int64_t{avt_clock_diff(m->timing, won.first_timestamp, won.first_arrival)} - m->timing.clock_diff_average;
    AVT_LOG(3, "%s-%d camera clock stepped: new time line. timestamp[%u] offset[%lld] type[%d]\n", won.first_timestamp,
            static_cast<long long>(offset), m->stream_type);
    while (avt_pkt_item* item = m->head) {
        avt_item_unlink(m, item);
        avt_item_free(item);
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
    }
    for (avt_line_candidate& c : m->candidates)
        if (&c != &won)
            drop(m, c);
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
    m->newest_sequence = won.newest_sequence;
    m->sequence_seen = 1;
    ++m->time_lines;
    avt_pkt_item* held = won.head;
    won = avt_line_candidate{};
    file(m, held);
}

}  // namespace

avt_line_verdict avt_time_line_check(avt_pkt_manage* m, avt_pkt_item* item, uint32_t now)
{
    int64_t offset = 0;
    const bool far = m->timing.buffering_started && avt_far_off(m->timing, item->timestamp, now, &offset);
    if (any_second_line(m)) {
        for (avt_line_candidate& c : m->candidates)
            if (c.active && now - c.last_arrival > m->buffering_wait_msec)
                drop(m, c);
        for (avt_line_candidate& c : m->candidates) {
            if (!goes_with(c, item->timestamp, now, far, offset))
                continue;
            hold(m, c, item, now);
            if (c.frames < kLineFrames || now - c.first_arrival < m->buffering_wait_msec)
                return avt_line_verdict::held;
            begin_line(m, c);
            return avt_line_verdict::new_line;
        }
    }
    const bool sentSince = newer(m, item->sequence);
    if (!far) {
        if (sentSince) {
            m->sequence_seen = 1;
            m->newest_sequence = item->sequence;
        }
        return avt_line_verdict::on_line;
    }
    if (!sentSince)
        return m->timing.output_done && offset < 0 ? avt_line_verdict::on_line : avt_line_verdict::refuse;
    avt_line_candidate& c = weakest(m);
    drop(m, c);
    hold(m, c, item, now);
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
    bool elsewhere = false;
    if (t.output_done && avt_far_off(t, t.last_out_timestamp, now)) {
        t.output_done = 0;
        elsewhere = true;
    }
    for (avt_pkt_item* item = m->head; item != nullptr;) {
        avt_pkt_item* next = item->next;
        if (avt_far_off(t, item->timestamp, now)) {
            avt_item_unlink(m, item);
            avt_item_free(item);
            avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
            elsewhere = true;
        }
        item = next;
    }
    if (elsewhere)
        ++m->time_lines;
    for (avt_line_candidate& c : m->candidates) {
        avt_pkt_item* item = c.head;
        c = avt_line_candidate{};
        while (item != nullptr) {
            avt_pkt_item* next = item->next;
            if (avt_far_off(t, item->timestamp, now)) {
                avt_item_free(item);
                avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
            } else if (t.time_base_set && !avt_after(item->timestamp, t.first_pkt_timestamp)) {
                avt_item_free(item);
                avt_report(m, AVT_PKT_EVENT_BEFORE_BASE, 0);
            } else {
                item->next = nullptr;
                file(m, item);
            }
            item = next;
        }
    }
}
