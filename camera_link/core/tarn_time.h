#pragma once
// Clocks and sleep of the camera link library. Every wait of the library is written in microseconds
// and lands on whole milliseconds.
#include <atomic>
#include <cstdint>

struct tarn_timeval {
    int32_t tv_sec;   // seconds since 1970-01-01 UTC
    int32_t tv_usec;  // 0 to 999999
};

struct tarn_timezone {
    int32_t tz_minuteswest;  // minutes west of UTC
    int32_t tz_dsttime;      // 1 when the zone has daylight saving
};

// Fills tv and tz where not NULL; always 0.
int32_t tarn_gettimeofday(tarn_timeval* tv, tarn_timezone* tz);

// Milliseconds of the system's steady clock in 32 bits; wraps after about 49.7 days. Take differences of
// two readings in 32 bits: they stay right across the wrap. Not the wall clock: a wall clock set back (by
// hand or by time synchronisation) made every running interval huge at once, and a fresh session counted
// as lost or a connect in progress as timed out.
uint32_t tarn_steady_msec();

// The library's millisecond clock: the steady clock unless a test put a clock of its own in its place
// (nullptr restores the steady clock). The library reads tarn_library_clock through tarn_get_time_msec; the
// packet manager, the live decoder and the talk-back sender read clocks of their own that follow it, so a
// test that stops the time of one of them leaves the time-outs of the others running.
class tarn_clock {
public:
    explicit constexpr tarn_clock(uint32_t (*source)()) : source_(source) {}
    uint32_t now() const
    {
        uint32_t (*replacement)() = replacement_.load(std::memory_order_relaxed);
        return replacement ? replacement() : source_();
    }
    void set_for_test(uint32_t (*replacement)()) { replacement_.store(replacement, std::memory_order_relaxed); }

private:
    uint32_t (*const source_)();
    std::atomic<uint32_t (*)()> replacement_{nullptr};
};

extern tarn_clock tarn_library_clock;

// tarn_library_clock's reading.
uint32_t tarn_get_time_msec();

// Sleeps microseconds / 1000 whole milliseconds (nothing below 1000); always 0.
int32_t tarn_usleep(uint32_t microseconds);
