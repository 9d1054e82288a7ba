#include "avt_pkt_manage.h"

#include "avt_block.h"
#include "avt_log.h"
#include "tarn_time.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFecHeaderLen = 24;
constexpr uint32_t kAverageWindowMsec = 60000;
constexpr int64_t kLargeClockDiff = 10000;
// Two blocks far off the time line begin a new one when they are off by about the same amount.
constexpr int64_t kStepAgreementMsec = 1000;
constexpr uint16_t kSequenceWindow = 16383;

// a after b, for 32-bit timestamps and times that wrap.
bool after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The new item goes before `item` of the same timestamp when item's sequence is 1 to 16382 ahead.
bool sequence_ahead(uint16_t itemSeq, uint16_t newSeq)
{
    const uint16_t d = static_cast<uint16_t>(itemSeq - newSeq);
    return d >= 1 && d < kSequenceWindow;
}

class Locked {
public:
    explicit Locked(pthread_mutex_t& m) : m_(m)
    {
        if (int rc = pthread_mutex_lock(&m_); rc != 0)
            AVT_LOG(4, "%s-%d failed pthread_mutex_lock() errno=[%d]\n", rc);
    }
    ~Locked()
    {
        if (int rc = pthread_mutex_unlock(&m_); rc != 0)
            AVT_LOG(4, "%s-%d failed pthread_mutex_unlock() errno=[%d]\n", rc);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pthread_mutex_t& m_;
};

void free_item(avt_pkt_item* item)
{
    item->block_free(item->block);
    std::free(item);
}

void unlink_item(avt_pkt_manage* m, avt_pkt_item* item)
{
    (item->prev ? item->prev->next : m->head) = item->next;
    (item->next ? item->next->prev : m->tail) = item->prev;
    --m->count;
    m->bytes -= item->length;
}

// How much later a block of this timestamp is on the camera's clock, at system time now, than the first
// block of the line was when it came.
int32_t clock_diff(const t_pkt_ctrl_info& t, uint32_t timestamp, uint32_t now)
{
    return static_cast<int32_t>(timestamp + (t.buffering_start - t.first_buffered_timestamp) - now);
}

// Off the time line by at least the clock difference the averaging refuses to take.
bool far_off(const t_pkt_ctrl_info& t, uint32_t timestamp, uint32_t now, int64_t* offset = nullptr)
{
    const int64_t off = int64_t{clock_diff(t, timestamp, now)} - t.clock_diff_average;
    if (offset != nullptr)
        *offset = off;
    return off >= kLargeClockDiff || off <= -kLargeClockDiff;
}

void average_clock_diff(avt_pkt_manage* m, uint32_t timestamp, uint32_t now)
{
    t_pkt_ctrl_info& t = m->timing;
    if (!t.diff_window_open) {
        t.diff_window_open = 1;
        t.diff_window_start = now;
    }
    const int32_t diff = clock_diff(t, timestamp, now);
    t.clock_diff_ave_total += diff;
    ++t.num_of_diff_average;
    if (now - t.diff_window_start <= kAverageWindowMsec)
        return;
    // The whole 64-bit total: its low 32 bits alone would wrap on a long window of large differences.
    const int64_t average = t.clock_diff_ave_total / t.num_of_diff_average;
    if (average >= kLargeClockDiff) {
        AVT_LOG(4, "%s-%d detected learge clock_diff_average[%d] clock_diff_ave_total[%d] num_of_diff_average[%d]\n",
                static_cast<int>(average), static_cast<int>(t.clock_diff_ave_total),
                static_cast<int>(t.num_of_diff_average));
    } else {
        t.clock_diff_average = average;
        AVT_LOG(2, "%s-%d clock_diff_average[%d] type[%d]\n", static_cast<int>(average), m->stream_type);
    }
    t.diff_window_open = 0;
    t.diff_window_start = 0;
    t.clock_diff_ave_total = 0;
    t.num_of_diff_average = 0;
}

// Inserts in list order; false when an item of the same timestamp and sequence is there already. Blocks
// nearly always arrive in order, so the walk starts at the tail.
bool insert_ordered(avt_pkt_manage* m, avt_pkt_item* item)
{
    avt_pkt_item* before = m->tail;  // the new item goes after this one
    while (before != nullptr) {
        if (before->timestamp == item->timestamp) {
            if (before->sequence == item->sequence)
                return false;
            if (!sequence_ahead(before->sequence, item->sequence))
                break;
        } else if (!after(before->timestamp, item->timestamp)) {
            break;
        }
        before = before->prev;
    }
    // Items of the same timestamp further towards the head may still hold this sequence.
    for (avt_pkt_item* p = before; p != nullptr && p->timestamp == item->timestamp; p = p->prev)
        if (p->sequence == item->sequence)
            return false;
    item->prev = before;
    item->next = before ? before->next : m->head;
    (item->next ? item->next->prev : m->tail) = item;
    (before ? before->next : m->head) = item;
    ++m->count;
    m->bytes += item->length;
    return true;
}

void drop_flood(avt_pkt_manage* m)
{
    while (m->head != nullptr && (m->count > m->max_items || m->bytes > m->max_bytes)) {
        avt_pkt_item* oldest = m->head;
        unlink_item(m, oldest);
        free_item(oldest);
        ++m->dropped_items;
    }
}

void report(avt_pkt_manage* m, int32_t event, int32_t value)
{
    if (m->event_cb)
        m->event_cb(m->event_context, event, value);
}

enum class line_verdict { on_line, refuse, new_line };

// A camera whose clock steps (set through the library, by the network time, or reset) goes on far off the
// time line: its blocks would be refused as late, or held as far ahead, for as long as the step. Two
// blocks in a row with newer sequence numbers, off by about the same amount, begin a new line; a lone one
// is a stray and is refused. A block of an older sequence number keeps the ordinary rules (late, old),
// and is refused while the current line has released nothing yet.
line_verdict check_time_line(avt_pkt_manage* m, const avt_blk_view& v, uint32_t now)
{
    const bool newer =
        !m->sequence_seen || (v.sequence != m->newest_sequence && !sequence_ahead(m->newest_sequence, v.sequence));
    if (newer) {
        m->sequence_seen = 1;
        m->newest_sequence = v.sequence;
    }
    int64_t offset = 0;
    if (!m->timing.buffering_started || !far_off(m->timing, v.timestamp, now, &offset)) {
        m->step_pending = 0;
        return line_verdict::on_line;
    }
    if (!newer)
        return m->timing.output_done ? line_verdict::on_line : line_verdict::refuse;
    const int64_t agreement = offset - m->step_offset;
    if (m->step_pending && agreement < kStepAgreementMsec && agreement > -kStepAgreementMsec)
        return line_verdict::new_line;
    m->step_pending = 1;
    m->step_offset = offset;
    return line_verdict::refuse;
}

// Begins a new time line with this block, as the first block began the first: what is held of the old
// line goes, and the buffering time starts again.
void start_time_line(avt_pkt_manage* m, const avt_blk_view& v, uint32_t now)
{
    AVT_LOG(3, "%s-%d camera clock stepped: new time line. timestamp[%u] offset[%lld] type[%d]\n", v.timestamp,
            static_cast<long long>(m->step_offset), m->stream_type);
    while (avt_pkt_item* item = m->head) {
        unlink_item(m, item);
        free_item(item);
        report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
    }
    m->timing = t_pkt_ctrl_info{};
    m->timing.buffering_started = 1;
    m->timing.buffering_start = now;
    m->timing.first_buffered_timestamp = v.timestamp;
    m->step_pending = 0;
    ++m->time_lines;
}

// The due test on the head at system time nowAdjusted (clock difference included).
bool head_due(avt_pkt_manage* m, uint32_t nowAdjusted, uint32_t* waitMsec)
{
    const t_pkt_ctrl_info& t = m->timing;
    *waitMsec = 0;
    if (!t.buffering_started)
        return false;
    const uint32_t buffered = nowAdjusted - t.buffering_start;
    if (buffered < m->buffering_wait_msec) {
        *waitMsec = m->buffering_wait_msec - buffered;
        return false;
    }
    if (m->head == nullptr)
        return false;
    if (m->tail == nullptr) {
        AVT_LOG(4, "%s-%d t_pkt_item_end_p is NULL!! (call_line_no=[%u])\n", static_cast<unsigned>(__LINE__));
        return false;
    }
    if (!t.time_base_set)
        return true;
    const uint32_t media = m->head->timestamp - t.first_pkt_timestamp;
    const uint32_t elapsed = nowAdjusted - t.first_sys_timestamp;
    if (static_cast<int32_t>(media - elapsed) < 0)
        return true;
    const uint32_t early = media - elapsed;
    if (m->before_allow_msec != 0 && early <= m->before_allow_msec)
        return true;
    *waitMsec = early - m->before_allow_msec;
    return false;
}

uint32_t adjusted_now(const avt_pkt_manage* m)
{
    return avt_pkt_clock.now() + static_cast<uint32_t>(m->timing.clock_diff_average);
}

}  // namespace

tarn_clock avt_pkt_clock{tarn_get_time_msec};

int32_t avt_init_pkt_manage(avt_pkt_manage* manage, uint32_t bufferingWaitMsec, uint32_t beforeAllowMsec,
                            avt_pkt_event_cb eventCb, int32_t streamType, void* context)
{
    if (manage == nullptr) {
        AVT_LOG(4, "%s-%d t_pkt_manage_p is NULL.\n");
        return -1;
    }
    if (bufferingWaitMsec < 100) {
        AVT_LOG(4, "%s-%d buffering_wait_msec is too short. (buffering_wait_msec=[%u])\n", bufferingWaitMsec);
        return -1;
    }
    if (beforeAllowMsec > 2147483646u) {
        AVT_LOG(4, "%s-%d before_allow_msec is too big. (before_allow_msec=[%u])\n", beforeAllowMsec);
        return -1;
    }
    if (beforeAllowMsec >= bufferingWaitMsec) {
        AVT_LOG(4, "%s-%d before_allow_msec is too big. (buffering_wait_msec=[%u] before_allow_msec=[%u])\n",
                bufferingWaitMsec, beforeAllowMsec);
        return -1;
    }
    std::memset(static_cast<void*>(manage), 0, sizeof *manage);
    if (int rc = pthread_mutex_init(&manage->mutex, nullptr); rc != 0) {
        AVT_LOG(4, "%s-%d failed pthread_mutex_init() errno=[%d]\n", rc);
        return -1;
    }
    manage->buffering_wait_msec = bufferingWaitMsec;
    manage->before_allow_msec = beforeAllowMsec;
    manage->event_cb = eventCb;
    manage->event_context = context;
    manage->stream_type = streamType;
    manage->max_items = AVT_PKT_MAX_ITEMS;
    manage->max_bytes = AVT_PKT_MAX_BYTES;
    return 0;
}

int32_t avt_ins_packet_item(avt_pkt_manage* manage, avt_blk block)
{
    const avt_blk_view& v = block.view;
    if (manage == nullptr || block.data == nullptr || v.form > AVT_FORM_NEW || v.length > AVT_MAX_PKT_LEN ||
        v.length <= AVT_BLK_HEADER_LEN + kFecHeaderLen || v.length <= v.header_len + kFecHeaderLen)
        return AVT_PKT_INVALID;
    Locked lock(manage->mutex);
    t_pkt_ctrl_info& t = manage->timing;
    const uint32_t now = avt_pkt_clock.now();
    if (t.time_base_set)
        average_clock_diff(manage, v.timestamp, now);
    switch (check_time_line(manage, v, now)) {
    case line_verdict::on_line:
        break;
    case line_verdict::refuse:
        report(manage, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        return AVT_PKT_OFF_TIME_LINE;
    case line_verdict::new_line:
        start_time_line(manage, v, now);
        break;
    }
    if (t.output_done) {
        if (!after(v.timestamp, t.last_out_timestamp)) {
            report(manage, AVT_PKT_EVENT_LATE, static_cast<int32_t>(t.last_out_timestamp - v.timestamp));
            return AVT_PKT_LATE;
        }
        if (sequence_ahead(t.last_out_sequence, v.sequence)) {
            report(manage, AVT_PKT_EVENT_OLD_SEQUENCE, 0);
            return AVT_PKT_OLD_SEQUENCE;
        }
    }
    if (t.time_base_set && after(t.first_pkt_timestamp, v.timestamp)) {
        report(manage, AVT_PKT_EVENT_BEFORE_BASE, 0);
        return AVT_PKT_BEFORE_BASE;
    }
    auto* item = static_cast<avt_pkt_item*>(std::calloc(1, sizeof(avt_pkt_item)));
    if (item == nullptr) {
        AVT_LOG(4, "%s-%d t_add_pkt_item_p is NULL.\n");
        return AVT_PKT_NO_MEMORY;
    }
    item->sequence = v.sequence;
    item->magic_no = v.magic_no;
    item->pkt_type = v.pkt_type;
    item->payload_type = v.payload_type;
    item->audio_codec = v.audio_codec;
    item->timestamp = v.timestamp;
    item->length = v.length;
    item->form = v.form;
    item->block_free = block.data.get_deleter();
    item->block = block.data.release();
    item->header = item->block;
    item->payload = item->block + v.header_len;
    item->time_line = manage->time_lines;
    if (!t.buffering_started) {
        t.buffering_started = 1;
        t.buffering_start = now;
        t.first_buffered_timestamp = v.timestamp;
    }
    if (!insert_ordered(manage, item)) {
        free_item(item);
        return AVT_PKT_DUPLICATE;
    }
    drop_flood(manage);
    return 0;
}

avt_pkt_item* avt_get_packet_list(avt_pkt_manage* manage, uint8_t* more, uint32_t* waitMsec)
{
    uint8_t moreLocal = 0;
    uint32_t waitLocal = 0;
    more = more ? more : &moreLocal;
    waitMsec = waitMsec ? waitMsec : &waitLocal;
    if (manage == nullptr) {
        *more = 0;
        *waitMsec = 0;
        return nullptr;
    }
    Locked lock(manage->mutex);
    const uint32_t now = adjusted_now(manage);
    if (!head_due(manage, now, waitMsec)) {
        *more = manage->head != nullptr;
        return nullptr;
    }
    avt_pkt_item* group = manage->head;
    avt_pkt_item* last = group;
    while (last->next != nullptr && last->next->timestamp == group->timestamp)
        last = last->next;
    for (avt_pkt_item* p = group;; p = p->next) {
        --manage->count;
        manage->bytes -= p->length;
        if (p == last)
            break;
    }
    manage->head = last->next;
    if (manage->head != nullptr)
        manage->head->prev = nullptr;
    else
        manage->tail = nullptr;
    last->next = nullptr;
    t_pkt_ctrl_info& t = manage->timing;
    if (!t.time_base_set) {
        t.time_base_set = 1;
        t.first_pkt_timestamp = group->timestamp;
        t.first_sys_timestamp = now;
    }
    t.output_done = 1;
    t.last_out_sequence = last->sequence;
    t.last_out_timestamp = last->timestamp;
    head_due(manage, now, waitMsec);
    *more = manage->head != nullptr;
    return group;
}

void avt_adjustment_basetime(avt_pkt_manage* manage, t_pkt_ctrl_info timing)
{
    if (manage == nullptr) {
        AVT_LOG(4, "%s-%d Invalid param.\n");
        return;
    }
    Locked lock(manage->mutex);
    t_pkt_ctrl_info& t = manage->timing;
    t.buffering_started = timing.buffering_started;
    t.buffering_start = timing.buffering_start;
    t.time_base_set = timing.time_base_set;
    t.first_pkt_timestamp = timing.first_pkt_timestamp;
    t.first_sys_timestamp = timing.first_sys_timestamp;
    t.first_buffered_timestamp = timing.first_buffered_timestamp;
    t.clock_diff_average = 0;
    t.clock_diff_ave_total = 0;
    t.num_of_diff_average = 0;
    t.diff_window_start = 0;
    t.diff_window_open = 0;
    if (!t.time_base_set)
        return;
    while (manage->head != nullptr && !after(manage->head->timestamp, t.first_pkt_timestamp)) {
        avt_pkt_item* item = manage->head;
        unlink_item(manage, item);
        free_item(item);
        report(manage, AVT_PKT_EVENT_BEFORE_BASE, 0);
    }
    // The other stream may have begun a new time line before this one saw the camera's clock step: what
    // this one holds or released of the old line would hold up or refuse the new one.
    const uint32_t now = avt_pkt_clock.now();
    if (t.output_done && far_off(t, t.last_out_timestamp, now))
        t.output_done = 0;
    for (avt_pkt_item* item = manage->head; item != nullptr;) {
        avt_pkt_item* next = item->next;
        if (far_off(t, item->timestamp, now)) {
            unlink_item(manage, item);
            free_item(item);
            report(manage, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        }
        item = next;
    }
}

void avt_free_packet_list(avt_pkt_item* list)
{
    while (list != nullptr) {
        avt_pkt_item* next = list->next;
        free_item(list);
        list = next;
    }
}

void avt_free_all_packet(avt_pkt_manage* manage)
{
    if (manage == nullptr)
        return;
    Locked lock(manage->mutex);
    avt_free_packet_list(manage->head);
    manage->head = manage->tail = nullptr;
    manage->count = 0;
    manage->bytes = 0;
}

void avt_fin_pkt_manage(avt_pkt_manage* manage)
{
    if (manage == nullptr)
        return;
    avt_free_all_packet(manage);
    if (int rc = pthread_mutex_destroy(&manage->mutex); rc != 0)
        AVT_LOG(4, "%s-%d failed pthread_mutex_destroy() errno=[%d]\n", rc);
    std::memset(static_cast<void*>(manage), 0, sizeof *manage);
}

int32_t avt_free_buffer(void* buffer)
{
    std::free(buffer);
    return 0;
}
