/*
 * Paces one chunk of talk-back packets against a microsecond schedule. tarn_talk_pace_chunk sends
 * or drops each packet, and at every third group end hands the summed intervals to
 * ChunkSchedule::pace, which sleeps when early and records lag when late. The lag lives in the
 * caller's tarn_talk_pacing, so it carries into the next chunk.
 */
#include "tarn_talk_pace.h"

#include "tarn_log.h"

namespace {

struct ChunkSchedule {
    tarn_talk_pacing& pacing;
    tarn_talk_clock& clock;
    uint32_t interval;
    uint64_t schedule;

    // Moves the schedule on by `sum` and compares it with the clock: early, sleep off all but half an
    // interval; late, remember by how much.
    void pace(uint32_t sum)
    {
        schedule += sum;
        // While dropping, only the schedule advances; the lag is left for the dropping loop to pay
        // off.
        if (pacing.skipping != 0 || pacing.audio_send_delay_usec > TARN_TALK_MAX_LAG_USEC)
            return;
        const uint64_t now = clock.nowUsec();
        if (schedule >= now) {
            const uint64_t ahead = schedule - now;
            pacing.audio_send_delay_usec = 0;
            if (ahead > interval / 2)
                clock.sleepUsec(static_cast<uint32_t>(ahead - interval / 2));
        } else {
            const uint64_t behind = now - schedule;
            pacing.audio_send_delay_usec = behind > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(behind);
        }
    }
};

}  // namespace

// Example: 1428-byte packets give 71400 / 1428 = 50 packets a second, so 1000000 / 50 = 20000
// microseconds.
uint32_t tarn_talk_interval_usec(uint32_t packetSize) { return 1000000 / (TARN_TALK_BYTES_PER_SEC / packetSize); }

int32_t tarn_talk_pace_chunk(tarn_talk_pacing& pacing, uint32_t count, uint32_t packetSize, tarn_talk_clock& clock,
                             const std::function<int32_t(uint32_t)>& send)
{
    const uint32_t interval = tarn_talk_interval_usec(packetSize);
    // Packets per group, rounded up: 100-byte packets give (672 + 99) / 100 = 7.
    const uint32_t group = (TARN_TALK_GROUP_BYTES + packetSize - 1) / packetSize;
    uint64_t now = clock.nowUsec();
    uint32_t& lag = pacing.audio_send_delay_usec;
    if (lag > now) {
        TARN_LOG(4, "%s SYSTEM ERROR!!\n");
        now = lag;
    }
    // The schedule starts lag microseconds in the past, so lag left from earlier chunks counts
    // against this one.
    ChunkSchedule chunk{pacing, clock, interval, now - lag};
    uint32_t sum = 0;
    uint32_t groups = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += interval;
        const bool groupEnds = i / group != (i + 1) / group;
        bool pacingPoint = false;
        if (groupEnds) {
            // True at the 3rd, 6th, 9th group end, so the schedule is checked every third group.
            pacingPoint = (groups + 1) / 3 != groups / 3;
            ++groups;
        }
        if (lag == 0)
            pacing.skipping = 0;
        if (lag == 0 || (pacing.skipping == 0 && lag <= TARN_TALK_MAX_LAG_USEC)) {
            const int32_t r = send(i);
            if (r < 0)
                return r;
            if (groupEnds && lag == 0)
                clock.sleepUsec(200);
        } else {
            if (pacing.skipping == 0) {
                pacing.skipping = 1;
                TARN_LOG(3, "%s audio_send_delay_usec[%d]\n", static_cast<int32_t>(lag));
            }
            // Each dropped packet pays off one interval of lag; once it reaches zero, sending
            // resumes.
            lag = lag < interval ? 0 : lag - interval;
        }
        if (pacingPoint) {
            chunk.pace(sum);
            sum = 0;
        }
    }
    if (sum != 0)
        chunk.pace(sum);
    return 0;
}
