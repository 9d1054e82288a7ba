#include "avt_pkt_list.h"

#include "avt_clock_average.h"

#include <cstdlib>

void avt_item_free(avt_pkt_item* item)
{
    item->block_free(item->block);
    std::free(item);
}

void avt_item_unlink(avt_pkt_manage* m, avt_pkt_item* item)
{
    (item->prev ? item->prev->next : m->head) = item->next;
    (item->next ? item->next->prev : m->tail) = item->prev;
    --m->count;
    m->bytes -= item->length;
}

namespace {

// Blocks of two camera frames placed on one line stamp (a stray, another sender) never share a group: the
// camera's stamp orders them apart.
bool same_frame(const avt_pkt_item* a, const avt_pkt_item* b)
{
    return a->line_stamp == b->line_stamp && a->timestamp == b->timestamp;
}

// Whether `item` goes before `held` of another frame.
bool frame_before(const avt_pkt_item* item, const avt_pkt_item* held)
{
    if (item->line_stamp != held->line_stamp)
        return avt_after(held->line_stamp, item->line_stamp);
    return avt_after(held->timestamp, item->timestamp);
}

}  // namespace

// Blocks nearly always arrive in order, so the walk starts at the tail.
bool avt_item_insert(avt_pkt_manage* m, avt_pkt_item* item)
{
    avt_pkt_item* before = m->tail;  // the new item goes after this one
    while (before != nullptr) {
        if (same_frame(before, item)) {
            if (before->sequence == item->sequence)
                return false;
            if (!avt_sequence_ahead(before->sequence, item->sequence))
                break;
        } else if (!frame_before(item, before)) {
            break;
        }
        before = before->prev;
    }
    // Items of the same frame further towards the head may still hold this sequence.
    for (avt_pkt_item* p = before; p != nullptr && same_frame(p, item); p = p->prev)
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

void avt_report(avt_pkt_manage* m, int32_t event, int32_t value)
{
    if (m->event_cb)
        m->event_cb(m->event_context, event, value);
}

int32_t avt_file(avt_pkt_manage* m, avt_pkt_item* item)
{
    if (int32_t refused = avt_refusal(m, item); refused != 0) {
        avt_item_free(item);
        return refused;
    }
    t_pkt_ctrl_info& t = m->timing;
    if (!t.buffering_started) {
        t.buffering_started = 1;
        t.buffering_start = item->arrival;
        t.first_buffered_timestamp = item->line_stamp;
    }
    const uint32_t lineStamp = item->line_stamp, arrival = item->arrival;
    if (!avt_item_insert(m, item)) {
        avt_item_free(item);
        return AVT_PKT_DUPLICATE;
    }
    if (t.time_base_set)
        avt_clock_average_add(m, lineStamp, arrival);
    return 0;
}
