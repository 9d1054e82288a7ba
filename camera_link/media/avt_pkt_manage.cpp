/*
 * The manager's entry points. After init, blocks go in through avt_ins_packet_item, which wraps
 * each one in a heap item, files it through the time line under the mutex and then trims the
 * oldest items past the flood bounds. avt_get_packet_list checks the list head against the
 * buffering wait and the time base, both judged on system time plus the clock-difference average,
 * and hands the head's frame to the caller. The first release fixes the time base, and
 * avt_adjustment_basetime can overwrite it with another stream's timing. avt_fin_pkt_manage frees
 * everything, destroys the mutex and zeroes the struct.
 */
#include "avt_pkt_manage.h"

#include "avt_block.h"
#include "avt_clock_average.h"
#include "avt_log.h"
#include "avt_pkt_list.h"
#include "avt_time_line.h"
#include "tarn_time.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Insertion refuses a block that is no longer than its headers plus this many bytes.
constexpr uint32_t kFecHeaderLen = 24;

// Holds the manager's mutex for the scope it lives in; copies are deleted so each lock has exactly
// one unlock.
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

void drop_flood(avt_pkt_manage* m)
{
    // Drops from the head, the first item to be released, until both the count and the byte total
    // are within bounds; it stops on an empty list.
    while (m->head != nullptr && (m->count > m->max_items || m->bytes > m->max_bytes)) {
        avt_pkt_item* oldest = m->head;
        avt_item_unlink(m, oldest);
        avt_item_free(oldest);
        ++m->dropped_items;
    }
}

// The item of a valid block; NULL (the block freed) when it cannot be allocated.
avt_pkt_item* make_item(avt_blk block)
{
    // calloc zeroes the links and the fields that the time line sets later (arrival, time_line,
    // order). If it fails, the block still owns its data and frees it on return.
    auto* item = static_cast<avt_pkt_item*>(std::calloc(1, sizeof(avt_pkt_item)));
    if (item == nullptr) {
        AVT_LOG(4, "%s-%d t_add_pkt_item_p is NULL.\n");
        return nullptr;
    }
    const avt_blk_view& v = block.view;
    item->sequence = v.sequence;
    item->magic_no = v.magic_no;
    item->pkt_type = v.pkt_type;
    item->payload_type = v.payload_type;
    item->audio_codec = v.audio_codec;
    item->timestamp = v.timestamp;
    item->line_stamp = v.timestamp;
    item->length = v.length;
    item->form = v.form;
    item->block_free = block.data.get_deleter();
    // Ownership passes to the item, and block_free keeps the deleter for avt_item_free.
    item->block = block.data.release();
    item->header = item->block;
    item->payload = item->block + v.header_len;
    return item;
}

// The due test on the head at system time nowAdjusted (clock difference included).
bool head_due(avt_pkt_manage* m, uint32_t nowAdjusted, uint32_t* waitMsec)
{
    const t_pkt_ctrl_info& t = m->timing;
    *waitMsec = 0;
    if (!t.buffering_started)
        return false;
    // Unsigned subtraction stays right across clock wraps: with a 500 ms wait and 200 ms buffered,
    // *waitMsec becomes 300.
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
    // With no time base yet, the first group is due as soon as buffering ends.
    if (!t.time_base_set)
        return true;
    const uint32_t media = m->head->line_stamp - t.first_pkt_timestamp;
    const uint32_t elapsed = nowAdjusted - t.first_sys_timestamp;
    // Example: media 1000, elapsed 960, before_allow 20 gives early 40, so the head waits 20 ms;
    // early 10 or a negative value takes the due branch.
    const uint32_t early = media - elapsed;
    if (static_cast<int32_t>(early) < 0 || (m->before_allow_msec != 0 && early <= m->before_allow_msec)) {
        // Due as it comes (the path's latency grew): its frame's other blocks are on their way.
        *waitMsec = avt_time_line_arriving(m, m->head->line_stamp, avt_pkt_clock.now());
        // avt_time_line_arriving holds back the line's newest frame until a frame interval has
        // passed since it came, and holds nothing else.
        return *waitMsec == 0;
    }
    *waitMsec = early - m->before_allow_msec;
    return false;
}

// Items not after an adopted time base: the other stream released their media time already.
void drop_before_base(avt_pkt_manage* m)
{
    // avt_after is false at equality, so items stamped exactly at the base are dropped too, each
    // one reported.
    while (m->head != nullptr && !avt_after(m->head->line_stamp, m->timing.first_pkt_timestamp)) {
        avt_pkt_item* item = m->head;
        avt_item_unlink(m, item);
        avt_item_free(item);
        avt_report(m, AVT_PKT_EVENT_BEFORE_BASE, 0);
    }
}

uint32_t adjusted_now(const avt_pkt_manage* m)
{
    // The int64 average is truncated to 32 bits, so a negative difference subtracts through
    // modular wrap.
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
    // Buffering must be at least 100 ms, and before_allow must stay below it and fit a positive
    // int32.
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
    // Zeroing first clears every flag, list and counter; the mutex is initialised after it, onto
    // the zeroed memory.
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
    // Checked before locking. On rejection the by-value block is freed as it goes out of scope.
    if (manage == nullptr || block.data == nullptr || v.form > AVT_FORM_NEW || v.length > AVT_MAX_PKT_LEN ||
        v.length <= AVT_BLK_HEADER_LEN + kFecHeaderLen || v.length <= v.header_len + kFecHeaderLen)
        return AVT_PKT_INVALID;
    Locked lock(manage->mutex);
    // Read before allocation and used as the item's arrival time.
    const uint32_t now = avt_pkt_clock.now();
    avt_pkt_item* item = make_item(std::move(block));
    if (item == nullptr)
        return AVT_PKT_NO_MEMORY;
    const int32_t result = avt_time_line_file(manage, item, now);
    // Runs whatever filing returned, so a flood is trimmed even when the block was refused.
    drop_flood(manage);
    return result;
}

avt_pkt_item* avt_get_packet_list(avt_pkt_manage* manage, uint8_t* more, uint32_t* waitMsec)
{
    uint8_t moreLocal = 0;
    uint32_t waitLocal = 0;
    // A null out-parameter is redirected to a local so the code below can always write through it.
    more = more ? more : &moreLocal;
    waitMsec = waitMsec ? waitMsec : &waitLocal;
    if (manage == nullptr) {
        *more = 0;
        *waitMsec = 0;
        return nullptr;
    }
    Locked lock(manage->mutex);
    // A tick may join a stopped run before the due test looks at the head.
    if (manage->runs != nullptr)
        avt_time_line_tick(manage, avt_pkt_clock.now());
    const uint32_t now = adjusted_now(manage);
    if (!head_due(manage, now, waitMsec)) {
        *more = manage->head != nullptr;
        return nullptr;
    }
    avt_pkt_item* last = nullptr;
    // Takes every head item of the head's frame and reports the last of them through last.
    avt_pkt_item* group = avt_take_head_frame(manage, &last);
    t_pkt_ctrl_info& t = manage->timing;
    if (!t.time_base_set) {
        t.time_base_set = 1;
        t.first_pkt_timestamp = group->line_stamp;
        t.first_sys_timestamp = now;
        // A group stamped before the line's first block (a wild timestamp, or one sent just before it) sets
        // the time base as far back, so that it does not hold back every group after it by as much.
        if (avt_after(t.first_buffered_timestamp, group->line_stamp))
            t.first_sys_timestamp -= t.first_buffered_timestamp - group->line_stamp;
    }
    t.output_done = 1;
    t.last_out_sequence = last->sequence;
    t.last_out_timestamp = last->line_stamp;
    // Recomputed for the new head, so *waitMsec tells the caller when to ask next.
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
    // The other stream's line and this one's differ by the steps each followed: its times are taken over
    // to this line through the camera's clock.
    t_pkt_ctrl_info& t = manage->timing;
    // Example: a line_shift of 300 here and 100 there adds 200 to the other stream's stamps.
    const uint32_t toThisLine = t.line_shift - timing.line_shift;
    t.buffering_started = timing.buffering_started;
    t.buffering_start = timing.buffering_start;
    t.time_base_set = timing.time_base_set;
    t.first_pkt_timestamp = timing.first_pkt_timestamp + toThisLine;
    t.first_sys_timestamp = timing.first_sys_timestamp;
    t.first_buffered_timestamp = timing.first_buffered_timestamp + toThisLine;
    // The adopted base comes without this stream's clock estimate, so averaging restarts from
    // zero.
    t.clock_diff_average = 0;
    t.clock_diff_ave_total = 0;
    t.num_of_diff_average = 0;
    t.diff_window_start = 0;
    t.diff_window_open = 0;
    avt_clock_average_clear(manage);
    if (t.time_base_set)
        drop_before_base(manage);
}

void avt_free_packet_list(avt_pkt_item* list)
{
    while (list != nullptr) {
        avt_pkt_item* next = list->next;
        avt_item_free(list);
        list = next;
    }
}

void avt_free_all_packet(avt_pkt_manage* manage)
{
    if (manage == nullptr)
        return;
    Locked lock(manage->mutex);
    // Frees the whole chain, then resets the index and counters and frees the time line's runs and
    // waiting items.
    avt_free_packet_list(manage->head);
    manage->head = manage->tail = nullptr;
    avt_item_index_free(manage);
    manage->count = 0;
    manage->bytes = 0;
    avt_time_line_free_runs(manage);
}

void avt_fin_pkt_manage(avt_pkt_manage* manage)
{
    if (manage == nullptr)
        return;
    // Takes and releases the mutex itself, before the mutex is destroyed below.
    avt_free_all_packet(manage);
    avt_clock_average_free(manage);
    if (int rc = pthread_mutex_destroy(&manage->mutex); rc != 0)
        AVT_LOG(4, "%s-%d failed pthread_mutex_destroy() errno=[%d]\n", rc);
    std::memset(static_cast<void*>(manage), 0, sizeof *manage);
}

int32_t avt_free_buffer(void* buffer)
{
    // Always returns 0.
    std::free(buffer);
    return 0;
}
