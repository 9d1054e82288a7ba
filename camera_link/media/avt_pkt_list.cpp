#include "avt_pkt_list.h"

#include "avt_clock_average.h"

#include <cstdlib>
#include <map>
#include <new>
#include <utility>

void avt_item_free(avt_pkt_item* item)
{
    item->block_free(item->block);
    std::free(item);
}

// The list's frames by their place in it, so that a block finds its place in steps of the logarithm of the
// frames held, however many strays lie between it and the tail. A frame's place: its line stamp counted on
// from the last filed (stamps compare by their signed difference, as they wrap), then its camera stamp's
// shift from it (two frames a step or a stray placed on one line stamp stay apart).
struct avt_pkt_index {
    using Key = std::pair<int64_t, int32_t>;
    struct Frame {
        avt_pkt_item* first;
        avt_pkt_item* last;
    };
    std::map<Key, Frame> frames;
    // The last filed: the first item's order is its stamp's signed difference from 0.
    int64_t last_order = 0;
    uint32_t last_stamp = 0;
};

namespace {

avt_pkt_index::Key key_of(const avt_pkt_item* item)
{
    return {item->order, static_cast<int32_t>(item->timestamp - item->line_stamp)};
}

void link_after(avt_pkt_manage* m, avt_pkt_item* before, avt_pkt_item* item)
{
    item->prev = before;
    item->next = before ? before->next : m->head;
    (item->next ? item->next->prev : m->tail) = item;
    (before ? before->next : m->head) = item;
    ++m->count;
    m->bytes += item->length;
}

}  // namespace

void avt_item_unlink(avt_pkt_manage* m, avt_pkt_item* item)
{
    const auto frame = m->index->frames.find(key_of(item));
    avt_pkt_index::Frame& f = frame->second;
    if (f.first == item && f.last == item)
        m->index->frames.erase(frame);
    else if (f.first == item)
        f.first = item->next;
    else if (f.last == item)
        f.last = item->prev;
    (item->prev ? item->prev->next : m->head) = item->next;
    (item->next ? item->next->prev : m->tail) = item->prev;
    --m->count;
    m->bytes -= item->length;
}

avt_pkt_item* avt_take_head_frame(avt_pkt_manage* m, avt_pkt_item** lastOut)
{
    if (m->head == nullptr)
        return nullptr;
    const auto frame = m->index->frames.begin();
    avt_pkt_item* first = frame->second.first;
    avt_pkt_item* last = *lastOut = frame->second.last;
    m->index->frames.erase(frame);
    for (avt_pkt_item* p = first;; p = p->next) {
        --m->count;
        m->bytes -= p->length;
        if (p == last)
            break;
    }
    m->head = last->next;
    (m->head ? m->head->prev : m->tail) = nullptr;
    last->next = nullptr;
    return first;
}

int32_t avt_item_insert(avt_pkt_manage* m, avt_pkt_item* item)
{
    if (m->index == nullptr && (m->index = new (std::nothrow) avt_pkt_index) == nullptr)
        return AVT_PKT_NO_MEMORY;
    avt_pkt_index& index = *m->index;
    item->order = index.last_order + static_cast<int32_t>(item->line_stamp - index.last_stamp);
    const avt_pkt_index::Key key = key_of(item);
    const auto next = index.frames.lower_bound(key);
    if (next != index.frames.end() && next->first == key) {
        // A block of a frame held: in sequence order within it, blocks nearly always arriving in order.
        avt_pkt_index::Frame& f = next->second;
        avt_pkt_item* const end = f.first->prev;
        avt_pkt_item* before = f.last;  // the new item goes after this one
        while (before != end && avt_sequence_ahead(before->sequence, item->sequence))
            before = before->prev;
        for (avt_pkt_item* p = f.last; p != end; p = p->prev)
            if (p->sequence == item->sequence)
                return AVT_PKT_DUPLICATE;
        link_after(m, before, item);
        if (before == end)
            f.first = item;
        if (before == f.last)
            f.last = item;
    } else {
        avt_pkt_item* before = next == index.frames.end() ? m->tail : next->second.first->prev;
        try {
            index.frames.emplace_hint(next, key, avt_pkt_index::Frame{item, item});
        } catch (const std::bad_alloc&) {
            return AVT_PKT_NO_MEMORY;
        }
        link_after(m, before, item);
    }
    index.last_order = item->order;
    index.last_stamp = item->line_stamp;
    return 0;
}

void avt_item_index_free(avt_pkt_manage* m)
{
    delete m->index;
    m->index = nullptr;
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
    if (int32_t refused = avt_item_insert(m, item); refused != 0) {
        avt_item_free(item);
        return refused;
    }
    if (t.time_base_set)
        avt_clock_average_add(m, lineStamp, arrival);
    return 0;
}
