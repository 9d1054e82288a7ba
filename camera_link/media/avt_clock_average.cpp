#include "avt_clock_average.h"

#include "avt_log.h"
#include "avt_pkt_list.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kAverageWindowMsec = 60000;
constexpr int64_t kLargeClockDiff = 10000;

// Keeps every difference while there is room, then every second one kept and every stride-th to come:
// an even sample of the minute in a buffer of fixed size.
void keep(avt_clock_samples& s, int32_t diff)
{
    if (s.values == nullptr) {
        s.values = static_cast<int32_t*>(std::malloc(AVT_CLOCK_SAMPLES * sizeof(int32_t)));
        if (s.values == nullptr)
            return;
    }
    if (s.stride == 0)
        s.stride = 1;
    if (++s.skipped < s.stride)
        return;
    s.skipped = 0;
    if (s.count == AVT_CLOCK_SAMPLES) {
        for (uint32_t i = 0; i < s.count / 2; ++i)
            s.values[i] = s.values[2 * i + 1];
        s.count /= 2;
        s.stride *= 2;
    }
    s.values[s.count++] = diff;
}

// The mean of the kept differences within the buffering time of their median. With fewer than three, no
// median tells which of two is the odd one: those within the buffering time of the current estimate are
// taken, and with none of them the estimate stays. The mean of all of them when none could be kept.
int64_t trimmed_mean(avt_pkt_manage* m)
{
    avt_clock_samples& s = m->clock_samples;
    const t_pkt_ctrl_info& t = m->timing;
    if (s.count == 0)
        return t.clock_diff_ave_total / t.num_of_diff_average;
    int64_t centre = t.clock_diff_average;
    if (s.count >= 3) {
        std::nth_element(s.values, s.values + s.count / 2, s.values + s.count);
        centre = s.values[s.count / 2];
    }
    int64_t total = 0;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < s.count; ++i) {
        const int64_t v = s.values[i];
        if (v - centre <= m->buffering_wait_msec && centre - v <= m->buffering_wait_msec) {
            total += v;
            ++taken;
        }
    }
    return taken == 0 ? t.clock_diff_average : total / taken;
}

}  // namespace

void avt_clock_average_add(avt_pkt_manage* m, uint32_t lineStamp, uint32_t arrival)
{
    t_pkt_ctrl_info& t = m->timing;
    if (!t.diff_window_open) {
        t.diff_window_open = 1;
        t.diff_window_start = arrival;
    }
    const int32_t diff = avt_clock_diff(t, lineStamp, arrival);
    t.clock_diff_ave_total += diff;
    ++t.num_of_diff_average;
    keep(m->clock_samples, diff);
    // A block held in a run came before the blocks filed meanwhile.
    if (static_cast<int32_t>(arrival - t.diff_window_start) <= static_cast<int32_t>(kAverageWindowMsec))
        return;
    const int64_t average = trimmed_mean(m);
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
    avt_clock_average_clear(m);
}

void avt_clock_average_clear(avt_pkt_manage* m)
{
    m->clock_samples.count = 0;
    m->clock_samples.stride = 1;
    m->clock_samples.skipped = 0;
}

void avt_clock_average_free(avt_pkt_manage* m)
{
    std::free(m->clock_samples.values);
    m->clock_samples = avt_clock_samples{};
}
