#pragma once
// Pacing of the talk-back packets of one chunk: they leave at 71400 bytes per second measured from the
// chunk's start, the sender sleeps when it is early, and a sender that has fallen more than half a
// second behind drops packets, one packet interval of lag each, until the lag is used up.
#include <cstdint>
#include <functional>

enum : uint32_t {
    TARN_TALK_BYTES_PER_SEC = 71400,
    TARN_TALK_GROUP_BYTES = 672,      // packets leave in groups of at least this many bytes
    TARN_TALK_MAX_LAG_USEC = 500000,  // behind by more than this: drop instead of send
};

// Kept per camera from chunk to chunk.
struct tarn_talk_pacing {
    uint8_t skipping;
    uint32_t audio_send_delay_usec;  // the lag: how far the sender is behind its schedule
};

// What the pacing runs on: the sender's clock and sleep, or a test's.
struct tarn_talk_clock {
    virtual ~tarn_talk_clock() = default;
    virtual uint64_t nowUsec() = 0;
    // Waits microseconds / 1000 whole milliseconds (nothing below 1000).
    virtual void sleepUsec(uint32_t usec) = 0;
};

// Microseconds between two packets of packetSize bytes (integer divisions, as the camera expects).
uint32_t tarn_talk_interval_usec(uint32_t packetSize);

// Paces the `count` packets of one chunk, calling send(i) for each packet that goes out. A negative
// send result ends the chunk and is returned; else 0.
int32_t tarn_talk_pace_chunk(tarn_talk_pacing& pacing, uint32_t count, uint32_t packetSize, tarn_talk_clock& clock,
                             const std::function<int32_t(uint32_t)>& send);
