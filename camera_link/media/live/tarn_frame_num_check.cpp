#include "tarn_frame_num_check.h"

#include "live_log.h"

#include <algorithm>

uint32_t tarn_frame_num_check::interval() const
{
    if (gap_count == 0)
        return 0;
    uint32_t sorted[kGaps];
    std::copy(gaps, gaps + gap_count, sorted);
    std::nth_element(sorted, sorted + gap_count / 2, sorted + gap_count);
    return sorted[gap_count / 2];
}

bool tarn_frame_num_check::group_lost(uint32_t stamp, uint8_t marks) const
{
    // The frame number shows every loss shorter than a group of pictures; its numbers line up again only
    // when at least a whole group is gone, its IDR picture among them. Nothing of the stream missing, the
    // gap is a pause, timestamp jitter, a camera's flushed buffer or a lower frame rate.
    if ((marks & TARN_FRAME_AFTER_LOSS) == 0)
        return false;
    // Back in time, the gap cannot be measured.
    const auto gap = static_cast<int32_t>(stamp - last_stamp);
    if (stamp_known && gap <= 0)
        return true;
    // The first frames of a stream have no interval to measure by; a group lost there is one of a single
    // picture, which the numbers alone cannot show either.
    const uint32_t frameInterval = interval();
    if (!stamp_known || frameInterval == 0)
        return false;
    // The group the loss began in holds the last frame and those numbered before it; a camera's groups are
    // taken to be no shorter than the shortest one seen whole.
    const int32_t lost = std::max(last_number + 1, group_known ? group_frames : 1);
    // The lost pictures leave a gap of lost + 1 intervals; three quarters of it leaves room for jitter at
    // both of its ends and is more than a pause of a few frames.
    return int64_t{gap} * 4 >= int64_t{frameInterval} * (lost + 1) * 3;
}

void tarn_frame_num_check::note_slice(int32_t n, uint32_t stamp, uint8_t marks)
{
    const bool lost = (marks & TARN_FRAME_AFTER_LOSS) != 0 || (n != 0 && n != last_number + 1);
    if (n == 0) {
        if (group_clean && !lost && last_number >= 0) {
            group_frames = std::min(group_frames, last_number + 1);
            group_known = true;
        }
        group_clean = true;
    } else if (lost) {
        group_clean = false;
    }
    const auto gap = static_cast<int32_t>(stamp - last_stamp);
    if (stamp_known && gap > 0) {
        gaps[gap_next] = static_cast<uint32_t>(gap);
        gap_next = (gap_next + 1) % kGaps;
        gap_count = std::min(gap_count + 1, kGaps);
    }
    stamp_known = true;
    last_stamp = stamp;
    last_number = n;
}

bool tarn_frame_num_check::accept(int32_t n, uint32_t stamp, uint8_t marks)
{
    // A loss before a frame without a slice holds for the next frame with one.
    marks |= marks_pending;
    marks_pending = n < 0 ? marks : 0;
    if (!expected_known) {
        expected_known = true;
        expected = n;
    }
    bool decode;
    if (!skip_next_i_frame) {
        if (n > 0 && n != expected) {
            LIVE_LOG(3, "%s skip video decode frame_num[%d] target_frame_num[%d]", n, expected);
            skip_next_i_frame = true;
        } else if (n > 0 && group_lost(stamp, marks)) {
            LIVE_LOG(3, "%s skip video decode frame_num[%d] time_stamp[%u] after time_stamp[%u] interval[%u]", n, stamp,
                     last_stamp, interval());
            skip_next_i_frame = true;
        }
        decode = !skip_next_i_frame;
    } else if (n == 0) {
        LIVE_LOG(2, "%s OFF skip_next_i_frame");
        skip_next_i_frame = false;
        decode = true;
    } else {
        LIVE_LOG(2, "%s skip_next_i_frame is on");
        decode = false;
    }
    if (n >= 0)
        note_slice(n, stamp, marks);
    expected = n + 1;
    return decode;
}
