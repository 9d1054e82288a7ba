/*
 * Supplies wall-clock time with the local time zone, a 32-bit steady millisecond clock that tests
 * can replace, and a millisecond sleep.
 */
#include "tarn_time.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_tzReady{false};
}

int32_t tarn_gettimeofday(tarn_timeval* tv, tarn_timezone* tz)
{
    if (tv) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tv->tv_sec = static_cast<int32_t>(now.tv_sec);
        tv->tv_usec = static_cast<int32_t>(now.tv_nsec / 1000);
    }
    if (tz) {
        // tzset runs only on the first call that asks for a time zone.
        if (!g_tzReady.exchange(true))
            tzset();
        // timezone is seconds west of UTC, as the minutes-west field wants it.
        tz->tz_minuteswest = static_cast<int32_t>(timezone / 60);
        tz->tz_dsttime = daylight ? 1 : 0;
    }
    return 0;
}

uint32_t tarn_steady_msec()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The multiplication wraps in 32 bits. This is what gives the wrapping count the header
    // describes.
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

tarn_clock tarn_library_clock{tarn_steady_msec};

uint32_t tarn_get_time_msec() { return tarn_library_clock.now(); }

int32_t tarn_usleep(uint32_t microseconds)
{
    // Anything below 1000 microseconds sleeps not at all. For example, 1500 µs becomes 1 ms.
    uint32_t ms = microseconds / 1000;
    if (ms != 0) {
        timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // On interruption nanosleep writes the time left into req, so the loop sleeps only the
        // remainder.
        while (nanosleep(&req, &req) != 0) {
        }
    }
    return 0;
}
