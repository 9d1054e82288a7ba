#pragma once
// What camera_sim's speaker side received: every talk-back packet with its arrival time, and the chunks
// reassembled from them (blocks grouped by timestamp, symbols placed by their id, repeated symbols
// dropped and counted).
#include "frame.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace camera_sim::media {

struct TalkPacket {
    int64_t arrivalUs = 0;  // CLOCK_MONOTONIC, microseconds
    std::string transport;  // "udp" or "p2p"
    Bytes bytes;
};

struct TalkChunk {
    uint32_t timestamp = 0;
    int form = 0;             // 0 old, 1 new header form
    uint8_t payloadType = 0;  // new form: byte 1 >> 1; old form: pkt_type
    uint16_t k = 0, symbolSize = 0;
    uint32_t objectSize = 0;
    uint32_t received = 0;  // distinct symbols
    uint32_t duplicates = 0;
    int64_t firstUs = 0, lastUs = 0;
    bool complete = false;
    Bytes object;  // when complete
    std::map<uint16_t, Bytes> symbols;
};

class TalkLog {
public:
    void add(const uint8_t* data, size_t length, const std::string& transport);
    std::vector<TalkPacket> packets();
    std::vector<TalkChunk> chunks();
    // The chunks once `count` are complete, or those there are after the time-out.
    std::vector<TalkChunk> waitComplete(size_t count, std::chrono::milliseconds timeout);
    uint64_t badPackets();
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TalkPacket> packets_;
    std::vector<TalkChunk> chunks_;  // in order of first arrival
    size_t complete_ = 0;
    uint64_t bad_ = 0;
};

int64_t MonotonicUs();

}  // namespace camera_sim::media
