#include "avt_pace_samples.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

void note(avt_pace_samples& p, uint32_t value)
{
    p.values[p.next] = value;
    p.next = (p.next + 1) % std::size(p.values);
    p.count = std::min<uint32_t>(p.count + 1, std::size(p.values));
    uint32_t sorted[std::extent_v<decltype(p.values)>] = {};
    std::copy(p.values, p.values + p.count, sorted);
    // Of two middle values the lower: in a stream's first frames a stray just ahead of the line is one of
    // two samples, its interval and its offset both the higher, and must not set the line's pace.
    std::nth_element(sorted, sorted + (p.count - 1) / 2, sorted + p.count);
    p.median = sorted[(p.count - 1) / 2];
    const auto [low, high] = std::minmax_element(p.values, p.values + p.count);
    p.low = *low;
    p.spread = *high - *low;
}
