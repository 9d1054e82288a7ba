#include "avt_line_runs.h"

#include "avt_pkt_list.h"

#include <cstdlib>
#include <iterator>

namespace {

// Runs held at once: more than the strays a camera's frame interval brings in any row the line follows steps
// through, few enough that a block's look through them stays cheap. A flood past it costs only itself.
constexpr uint32_t kMaxRuns = 64;
// A run goes at the third frame told elsewhere, sent after its newest, since its newest: a step's next frame
// comes within one, however many strays come between. Frames sent before it (a network held them up while
// the run's first overtook them) say nothing of it.
constexpr uint32_t kRunSilenceFrames = 3;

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

// The run to make room for a new one: of the fewest frames, the first begun.
avt_line_run* least_followed(const avt_pkt_manage* m)
{
    avt_line_run* least = m->runs;
    for (avt_line_run* run = m->runs; run != nullptr; run = run->next)
        if (run->frames < least->frames)
            least = run;
    return least;
}

avt_pkt_item*& slot_of(avt_pkt_manage* m, uint16_t sequence) { return m->waiting[sequence % std::size(m->waiting)]; }

}  // namespace

avt_line_run* avt_run_begin(avt_pkt_manage* m, const avt_pkt_item* item)
{
    if (m->run_count >= kMaxRuns)
        avt_run_drop(m, least_followed(m), true);
    auto* run = static_cast<avt_line_run*>(std::calloc(1, sizeof(avt_line_run)));
    if (run == nullptr)
        return nullptr;
    run->base = m->line_newest;
    run->first = run->newest = avt_mark_of(item);
    run->frame_first = item->sequence;
    run->frames = 1;
    run->counted = m->line_frames_filed;
    run->told_at = m->frames_told;
    avt_line_run** tail = &m->runs;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = run;
    ++m->run_count;
    return run;
}

void avt_run_hold(avt_pkt_manage* m, avt_line_run* run, avt_pkt_item* item)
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

avt_pkt_item* avt_run_unlink(avt_pkt_manage* m, avt_line_run* run)
{
    for (avt_line_run** p = &m->runs; *p != nullptr; p = &(*p)->next) {
        if (*p == run) {
            *p = run->next;
            break;
        }
    }
    --m->run_count;
    m->run_items -= run->count;
    m->run_bytes -= run->bytes;
    avt_pkt_item* held = run->head;
    std::free(run);
    return held;
}

void avt_run_drop(avt_pkt_manage* m, avt_line_run* run, bool report)
{
    report_dropped(m, avt_run_unlink(m, run), report);
}

void avt_runs_bound(avt_pkt_manage* m)
{
    while (m->runs != nullptr && (m->run_items > m->max_items / 2 || m->run_bytes > m->max_bytes / 2)) {
        avt_line_run* oldest = m->runs;
        avt_pkt_item* item = oldest->head;
        if (item == oldest->tail) {
            avt_run_drop(m, oldest, true);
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

void avt_runs_tell_frame(avt_pkt_manage* m, uint16_t sequence, const avt_line_run* teller, bool paces)
{
    if (paces)
        ++m->frames_told;
    for (avt_line_run* run = m->runs; run != nullptr;) {
        avt_line_run* next = run->next;
        if (run != teller && static_cast<int16_t>(sequence - run->newest.sequence) > 0 &&
            ++run->unheard >= kRunSilenceFrames)
            avt_run_drop(m, run, true);
        run = next;
    }
}

avt_pkt_item* avt_waiting_at(avt_pkt_manage* m, uint16_t sequence)
{
    avt_pkt_item* item = slot_of(m, sequence);
    return item != nullptr && item->sequence == sequence ? item : nullptr;
}

avt_pkt_item* avt_waiting_take(avt_pkt_manage* m, avt_pkt_item* item)
{
    slot_of(m, item->sequence) = nullptr;
    --m->waiting_items;
    return item;
}

void avt_waiting_put(avt_pkt_manage* m, avt_pkt_item* item)
{
    ++m->seen_off_line;
    const size_t at = item->sequence % std::size(m->waiting);
    avt_pkt_item*& slot = m->waiting[at];
    if (slot != nullptr) {
        // Of two, the one numbered nearer the line's newest stays: strays numbered far ahead do not put out the
        // camera's block after a loss.
        const auto gap = [&](const avt_pkt_item* w) {
            return static_cast<uint16_t>(w->sequence - m->line_newest.sequence);
        };
        avt_pkt_item* goes = gap(slot) <= gap(item) ? item : slot;
        avt_item_free(goes);
        avt_report(m, AVT_PKT_EVENT_OFF_TIME_LINE, 0);
        if (goes == item)
            return;
        --m->waiting_items;
    }
    slot = item;
    m->waiting_from[at] = m->line_newest.sequence;
    ++m->waiting_items;
}

void avt_waiting_free(avt_pkt_manage* m)
{
    for (avt_pkt_item*& slot : m->waiting) {
        if (slot != nullptr)
            avt_item_free(slot);
        slot = nullptr;
    }
    m->waiting_items = 0;
}
