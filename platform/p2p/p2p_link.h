#pragma once
// One established session: the connection to the peer with its reader and writer threads, the reliable
// channels' receive buffers and send accounting, and the datagram channels' queues. The reader never
// waits for a slow channel: each reliable channel has a window of credit (p2p_wire.h), and a peer that
// overruns it, or floods channels this side never created, cannot make the session hold more.
#include "p2p_wire.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace p2p {

struct Impairment {
    uint32_t dropPermille = 0;
    uint32_t reorderPermille = 0;
    uint32_t duplicatePermille = 0;
};

class Link {
public:
    // Takes over fd, an established connection (handshake done), and starts its threads.
    Link(int fd, int mode, bool isDevice, std::string uid);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    int mode() const { return mode_; }
    bool isDevice() const { return isDevice_; }
    const std::string& uid() const { return uid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

    // 0 while the session is up, else the P2PS error that ended it (-22 closed by the peer, -23 lost).
    int lostReason() const { return lost_.load(); }

    // Sends a goodbye, stops both threads and closes the connection. Waiting calls return.
    void close();

    // Reliable channels.
    int createChannel(uint8_t channel);  // 0, or RCH_ER_CHANNEL_IN_USE
    void destroyChannel(uint8_t channel);
    int writeChannel(uint8_t channel, const char* data, uint32_t length);
    int readChannel(uint8_t channel, char* buffer, uint32_t size, uint32_t timeoutMs);
    void channelStatus(uint8_t channel, uint32_t* sendQueued, uint32_t* recvQueued);

    // Datagram channels.
    void setDatagramChannel(uint8_t channel, bool on);
    int writeDatagram(uint8_t channel, const char* data, int32_t length);
    int readDatagram(uint8_t channel, char* buffer, int32_t size, uint32_t timeoutMs);
    void setImpairment(const Impairment& imp, uint32_t seed);

    // Bytes received for channels this side had not created and that did not fit the early allowance.
    uint64_t droppedBytes() const { return dropped_.load(); }
    uint64_t droppedDatagrams() const { return droppedDatagrams_.load(); }

private:
    struct Channel {
        bool created = false;       // this side called RCH_Create and not yet RCH_Destroy
        bool remoteClosed = false;  // the peer destroyed its end
        std::deque<std::vector<char>> rx;
        size_t rxOffset = 0;  // bytes of rx.front() already read
        size_t rxBytes = 0;
        uint64_t txQueued = 0;               // bytes handed to write but not yet on the connection
        uint32_t txCredit = kChannelWindow;  // bytes the peer has room for; kept across create/destroy
    };
    struct DatagramChannel {
        bool on = false;
        std::deque<std::vector<char>> queue;
        std::vector<char> held;  // a datagram held back to be sent after the next one
        bool hasHeld = false;
    };
    struct OutFrame {
        FrameHeader header;
        std::vector<char> payload;
    };

    void readerLoop();
    void readFrames();
    bool takeChannelData(uint8_t channel, std::vector<char>& payload);
    void creditLocked(uint8_t channel, size_t bytes);
    std::deque<OutFrame>::iterator sendableLocked();  // first frame the writer may send now
    void writerLoop();
    bool enqueueLocked(uint8_t type, uint8_t channel, const char* data, size_t length);
    void markLost(int reason);
    int channelErrorLocked(const Channel& c) const;

    int fd_;
    int mode_;
    bool isDevice_;
    std::string uid_;
    std::chrono::steady_clock::time_point started_;
    std::atomic<int> lost_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> droppedDatagrams_{0};  // arrived for a channel that was off, or whose queue was full
    size_t earlyBytes_ = 0;                      // held for channels not created
    bool closing_ = false;
    bool writerDone_ = false;
    bool readerDone_ = false;
    bool writing_ = false;        // the writer is inside a write, which blocks while the peer reads nothing
    uint64_t framesWritten_ = 0;  // under m_, as writing_

    std::mutex m_;
    std::condition_variable rxCv_;  // readers of channels and datagrams; the reader thread when held back
    std::condition_variable txCv_;  // the writer thread
    std::array<Channel, 256> channels_;
    std::array<DatagramChannel, 256> datagrams_;
    std::deque<OutFrame> out_;
    Impairment impairment_;
    std::mt19937 rng_;

    std::thread reader_;
    std::thread writer_;
};

}  // namespace p2p
