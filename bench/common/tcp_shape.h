#pragma once
// A bare TCP exchange of a protocol's shape on loopback, the baseline the library's exchanges are measured
// against: the caller writes a request; a peer thread reads it and writes each reply frame in a write of
// its own, either itself or through a writer thread of its own (one more hand-off, as a peer with an
// outbox); a receiving thread reads the frames and wakes the caller for each, as the library's receive
// thread does. Also the interleaved rounds that make a ratio to it mean the same on a busy machine.
#include "loopback.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class TcpShape {
public:
    // One exchange: a request of `request` bytes, answered by frames of these sizes, each written apart.
    struct Exchange {
        size_t request;
        std::vector<size_t> replies;
    };

    TcpShape(std::vector<Exchange> exchanges, bool peerWriterThread)
        : exchanges_(std::move(exchanges)), writerThread_(peerWriterThread)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, suite::LoopbackAddress().c_str(), &at.sin_addr);
        socklen_t atLength = sizeof at;
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &atLength) != 0)
            return;
        peer_ = std::thread([this] { servePeer(); });
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        NoDelay(fd_);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return;
        receiver_ = std::thread([this] { receive(); });
        ok_ = true;
    }

    ~TcpShape()
    {
        shutdown(fd_, SHUT_RDWR);
        if (receiver_.joinable())
            receiver_.join();
        close(fd_);
        shutdown(listener_, SHUT_RDWR);
        if (peer_.joinable())
            peer_.join();
        close(listener_);
    }

    bool ok() const { return ok_; }

    // Runs every exchange once, in order; the time in microseconds, 0 when the connection failed.
    double runOnce()
    {
        const auto start = std::chrono::steady_clock::now();
        for (const Exchange& e : exchanges_) {
            std::vector<uint8_t> request(e.request, 0);
            if (!Exactly(Write, fd_, request.data(), request.size()))
                return 0;
            std::unique_lock<std::mutex> lock(m_);
            // The caller wakes for each frame, as a requester woken by the reply and then by the notification.
            for (size_t i = 0; i < e.replies.size(); ++i) {
                frameArrived_.wait(lock, [&] { return framesIn_ > framesTaken_ || closed_; });
                if (closed_)
                    return 0;
                ++framesTaken_;
            }
        }
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }

private:
    static void NoDelay(int fd)
    {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    static ssize_t Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
    static ssize_t Write(int fd, void* data, size_t size) { return ::write(fd, data, size); }
    static bool Exactly(ssize_t (*io)(int, void*, size_t), int fd, uint8_t* data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            const ssize_t n = io(fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    void writeReplies(int fd, const Exchange& e)
    {
        for (size_t size : e.replies) {
            std::vector<uint8_t> frame(size, 0x5A);
            Exactly(Write, fd, frame.data(), size);
        }
    }

    void servePeer()
    {
        const int fd = accept(listener_, nullptr, nullptr);
        NoDelay(fd);
        std::mutex m;
        std::condition_variable posted;
        std::deque<const Exchange*> outbox;
        bool done = false;
        std::thread writer;
        if (writerThread_)
            writer = std::thread([&] {
                std::unique_lock<std::mutex> lock(m);
                for (;;) {
                    posted.wait(lock, [&] { return !outbox.empty() || done; });
                    if (outbox.empty())
                        return;
                    const Exchange* e = outbox.front();
                    outbox.pop_front();
                    lock.unlock();
                    writeReplies(fd, *e);
                    lock.lock();
                }
            });
        std::vector<uint8_t> request;
        for (size_t i = 0;; ++i) {
            const Exchange& e = exchanges_[i % exchanges_.size()];
            request.resize(e.request);
            if (!Exactly(Read, fd, request.data(), request.size()))
                break;
            if (!writerThread_) {
                writeReplies(fd, e);
                continue;
            }
            std::lock_guard<std::mutex> lock(m);
            outbox.push_back(&e);
            posted.notify_one();
        }
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
            posted.notify_one();
        }
        if (writer.joinable())
            writer.join();
        close(fd);
    }

    void receive()
    {
        std::vector<uint8_t> frame;
        for (size_t i = 0;; ++i) {
            const Exchange& e = exchanges_[i % exchanges_.size()];
            bool open = true;
            for (size_t size : e.replies) {
                frame.resize(size);
                if (!Exactly(Read, fd_, frame.data(), size)) {
                    open = false;
                    break;
                }
                std::lock_guard<std::mutex> lock(m_);
                ++framesIn_;
                frameArrived_.notify_one();
            }
            if (!open)
                break;
        }
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        frameArrived_.notify_one();
    }

    std::vector<Exchange> exchanges_;
    bool writerThread_;
    int listener_ = -1, fd_ = -1;
    bool ok_ = false;
    std::thread peer_, receiver_;
    std::mutex m_;
    std::condition_variable frameArrived_;
    uint64_t framesIn_ = 0, framesTaken_ = 0;
    bool closed_ = false;
};

// Rounds that alternate the library's runs with the baseline's, so both see the same machine: after every
// `perRound` library runs, as many baseline runs. The figure is the median of the rounds' ratios.
class Interleaved {
public:
    explicit Interleaved(size_t perRound) : perRound_(perRound) {}

    // Records one library run; when a round is full, runs the baseline's round with `baseline`.
    template <typename Baseline>
    void add(double libraryMicros, Baseline baseline)
    {
        library_.push_back(libraryMicros);
        round_.push_back(libraryMicros);
        if (round_.size() < perRound_)
            return;
        std::vector<double> base;
        for (size_t i = 0; i < perRound_; ++i)
            base.push_back(baseline());
        baseline_.insert(baseline_.end(), base.begin(), base.end());
        const double b = Median(base);
        if (b > 0)
            ratios_.push_back(Median(round_) / b);
        round_.clear();
    }

    double libraryMedian() const { return Median(library_); }
    double libraryPercentile(size_t percent) const
    {
        std::vector<double> sorted = library_;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * percent / 100)];
    }
    double baselineMedian() const { return Median(baseline_); }
    double ratio() const { return Median(ratios_); }
    size_t rounds() const { return ratios_.size(); }

private:
    size_t perRound_;
    std::vector<double> library_, baseline_, round_, ratios_;
};

// The library's median and 99th percentile, the baseline's median and the rounds' ratio as counters:
// `<baseline>_median_us` and `ratio_to_<baseline>`.
inline void Report(benchmark::State& state, const Interleaved& rounds, const std::string& baseline)
{
    state.counters["median_us"] = rounds.libraryMedian();
    state.counters["p99_us"] = rounds.libraryPercentile(99);
    state.counters[baseline + "_median_us"] = rounds.baselineMedian();
    state.counters["ratio_to_" + baseline] = rounds.ratio();
    state.counters["rounds"] = double(rounds.rounds());
}

}  // namespace bench
