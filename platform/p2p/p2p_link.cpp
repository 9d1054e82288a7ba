#include "p2p_link.h"

#include "p2p_channel.h"
#include "p2p_session.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace p2p {

namespace {

constexpr size_t kMaxQueuedDatagrams = 4096;
// How long a close waits for the peer to answer its goodbye by ending its side.
constexpr auto kLingerTime = std::chrono::seconds(2);

bool readFull(int fd, void* buf, size_t n)
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool writeFull(int fd, const void* buf, size_t n)
{
    auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

Link::Link(int fd, int mode, bool isDevice, std::string uid)
    : fd_(fd), mode_(mode), isDevice_(isDevice), uid_(std::move(uid)), started_(std::chrono::steady_clock::now()),
      rng_(1)
{
    reader_ = std::thread([this] { readerLoop(); });
    writer_ = std::thread([this] { writerLoop(); });
    pthread_setname_np(reader_.native_handle(), "p2p read");
    pthread_setname_np(writer_.native_handle(), "p2p write");
}

Link::~Link() { close(); }

void Link::close()
{
    {
        std::unique_lock<std::mutex> lock(m_);
        if (closing_)
            return;
        closing_ = true;
        if (!lost_)
            enqueueLocked(kBye, 0, nullptr, 0);
        txCv_.notify_all();
        // The writer sends what is queued, the goodbye last. A peer that stopped reading holds the writer
        // inside a write: after a short grace without a frame written it is cut off, which also unblocks
        // the writer. A writer that is only slow to run (a loaded machine) is waited for: cut off, its
        // goodbye would be lost and the close seen by the peer as a broken connection.
        uint64_t seen = framesWritten_;
        while (!rxCv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return writerDone_; })) {
            if (writing_ && framesWritten_ == seen)
                break;
            seen = framesWritten_;
        }
        // A socket closed while the peer's bytes still come in is reset, and the reset makes the peer drop
        // what it has not read yet, the goodbye with it. So the goodbye is followed by the end of this
        // side's stream, and the reader reads on until the peer, having read it, ends its side too.
        if (writerDone_ && !lost_) {
            ::shutdown(fd_, SHUT_WR);
            rxCv_.wait_for(lock, kLingerTime, [&] { return readerDone_; });
        }
    }
    ::shutdown(fd_, SHUT_RDWR);
    if (writer_.joinable())
        writer_.join();
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!lost_)
            lost_ = P2PS_ER_SESSION_CLOSE_BY_REMOTE;
        rxCv_.notify_all();
    }
    if (reader_.joinable())
        reader_.join();
    ::close(fd_);
}

void Link::markLost(int reason)
{
    int expected = 0;
    lost_.compare_exchange_strong(expected, reason);
    rxCv_.notify_all();
    txCv_.notify_all();
}

void Link::readerLoop()
{
    readFrames();
    std::lock_guard<std::mutex> lock(m_);
    readerDone_ = true;
    rxCv_.notify_all();
}

void Link::readFrames()
{
    for (;;) {
        uint8_t raw[kHeaderSize];
        if (!readFull(fd_, raw, sizeof raw)) {
            std::lock_guard<std::mutex> lock(m_);
            markLost(P2PS_ER_SESSION_LOST);
            return;
        }
        FrameHeader h = DecodeHeader(raw);
        if (h.length > kMaxPayload) {
            std::lock_guard<std::mutex> lock(m_);
            markLost(P2PS_ER_SESSION_LOST);
            ::shutdown(fd_, SHUT_RDWR);
            return;
        }
        std::vector<char> payload(h.length);
        if (h.length && !readFull(fd_, payload.data(), h.length)) {
            std::lock_guard<std::mutex> lock(m_);
            markLost(P2PS_ER_SESSION_LOST);
            return;
        }

        std::unique_lock<std::mutex> lock(m_);
        switch (h.type) {
        case kRchData:
            if (!takeChannelData(h.channel, payload)) {
                markLost(P2PS_ER_SESSION_LOST);
                ::shutdown(fd_, SHUT_RDWR);
                return;
            }
            break;
        case kRchCredit:
            if (payload.size() == 4) {
                Channel& c = channels_[h.channel];
                uint32_t bytes = DecodeU32(reinterpret_cast<const uint8_t*>(payload.data()));
                c.txCredit = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.txCredit} + bytes, kChannelWindow));
                txCv_.notify_all();
            }
            break;
        case kRchClose:
            channels_[h.channel].remoteClosed = true;
            rxCv_.notify_all();
            break;
        case kDatagram: {
            DatagramChannel& d = datagrams_[h.channel];
            if (d.on && d.queue.size() < kMaxQueuedDatagrams) {
                d.queue.push_back(std::move(payload));
                rxCv_.notify_all();
            } else {
                ++droppedDatagrams_;
            }
            break;
        }
        case kBye:
            markLost(P2PS_ER_SESSION_CLOSE_BY_REMOTE);
            ::shutdown(fd_, SHUT_WR);  // answers the goodbye: nothing more comes from this side
            return;
        default:
            break;  // unknown frames are skipped
        }
    }
}

// Under m_. False when the peer broke the protocol by overrunning an open channel's window.
bool Link::takeChannelData(uint8_t channel, std::vector<char>& payload)
{
    Channel& c = channels_[channel];
    if (!c.created) {
        if (earlyBytes_ + payload.size() > kEarlyBytesLimit) {
            dropped_ += payload.size();
            creditLocked(channel, payload.size());  // a well-behaved peer writing there is not held up
            return true;
        }
        earlyBytes_ += payload.size();
    } else if (c.rxBytes + payload.size() > kChannelWindow) {
        return false;
    }
    c.remoteClosed = false;  // the peer (re)opened its end
    c.rxBytes += payload.size();
    c.rx.push_back(std::move(payload));
    rxCv_.notify_all();
    return true;
}

// Under m_: tells the peer that bytes of a channel left this side's buffer.
void Link::creditLocked(uint8_t channel, size_t bytes)
{
    if (bytes == 0 || lost_ || closing_)
        return;
    uint8_t raw[4];
    EncodeU32(static_cast<uint32_t>(bytes), raw);
    enqueueLocked(kRchCredit, channel, reinterpret_cast<const char*>(raw), sizeof raw);
}

// Frames of one channel leave in order; a channel out of credit holds back only its own frames.
std::deque<Link::OutFrame>::iterator Link::sendableLocked()
{
    std::array<bool, 256> held{};
    for (auto it = out_.begin(); it != out_.end(); ++it) {
        const FrameHeader& h = it->header;
        if (h.type != kRchData && h.type != kRchClose)
            return it;
        if (held[h.channel])
            continue;
        if (h.type == kRchClose || it->payload.size() <= channels_[h.channel].txCredit)
            return it;
        held[h.channel] = true;
    }
    return out_.end();
}

void Link::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        auto next = out_.end();
        txCv_.wait(lock, [&] {
            next = sendableLocked();
            return next != out_.end() || closing_ || lost_;
        });
        if (lost_ || next == out_.end())
            break;  // the peer is gone, or closing with everything it has room for sent
        OutFrame f = std::move(*next);
        out_.erase(next);
        if (f.header.type == kRchData)
            channels_[f.header.channel].txCredit -= static_cast<uint32_t>(f.payload.size());
        writing_ = true;
        lock.unlock();
        uint8_t raw[kHeaderSize];
        EncodeHeader(f.header, raw);
        bool ok = writeFull(fd_, raw, sizeof raw) &&
                  (f.payload.empty() || writeFull(fd_, f.payload.data(), f.payload.size()));
        lock.lock();
        writing_ = false;
        ++framesWritten_;
        if (f.header.type == kRchData)
            channels_[f.header.channel].txQueued -= f.payload.size();
        if (!ok) {
            markLost(P2PS_ER_SESSION_LOST);
            break;
        }
    }
    out_.clear();
    for (auto& c : channels_)
        c.txQueued = 0;
    writerDone_ = true;
    rxCv_.notify_all();
}

bool Link::enqueueLocked(uint8_t type, uint8_t channel, const char* data, size_t length)
{
    OutFrame f{{type, channel, static_cast<uint32_t>(length)}, std::vector<char>(data, data + length)};
    if (type == kRchData)
        channels_[channel].txQueued += length;
    out_.push_back(std::move(f));
    txCv_.notify_one();
    return true;
}

int Link::channelErrorLocked(const Channel& c) const
{
    if (!c.created)
        return RCH_ER_INVALID_RCH_ID;
    if (lost_ || closing_)
        return RCH_ER_SESSION_CLOSED;
    if (c.remoteClosed)
        return RCH_ER_REMOTE_CLOSED;
    return 0;
}

int Link::createChannel(uint8_t channel)
{
    std::lock_guard<std::mutex> lock(m_);
    Channel& c = channels_[channel];
    if (c.created)
        return RCH_ER_CHANNEL_IN_USE;
    c.created = true;
    earlyBytes_ -= c.rxBytes;  // what arrived early is now the channel's own
    return 0;
}

void Link::destroyChannel(uint8_t channel)
{
    std::lock_guard<std::mutex> lock(m_);
    Channel& c = channels_[channel];
    if (!c.created)
        return;
    if (!lost_ && !closing_)
        enqueueLocked(kRchClose, channel, nullptr, 0);
    creditLocked(channel, c.rxBytes);  // unread bytes go with the channel
    // Frames still queued keep their accounting until written; the credit is the peer's room.
    Channel left{};
    left.txQueued = c.txQueued;
    left.txCredit = c.txCredit;
    c = std::move(left);
    rxCv_.notify_all();
}

int Link::writeChannel(uint8_t channel, const char* data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_);
    Channel& c = channels_[channel];
    if (int err = channelErrorLocked(c))
        return err;
    // Large writes go out in pieces so datagrams and other channels interleave with them.
    constexpr uint32_t kPiece = 64 * 1024;
    for (uint32_t off = 0; off < length; off += kPiece)
        enqueueLocked(kRchData, channel, data + off, std::min(kPiece, length - off));
    return static_cast<int>(length);
}

int Link::readChannel(uint8_t channel, char* buffer, uint32_t size, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    Channel& c = channels_[channel];
    auto ready = [&] { return c.rxBytes > 0 || channelErrorLocked(c) != 0; };
    if (!rxCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return RCH_ER_TIMEOUT;
    if (c.rxBytes == 0)
        return channelErrorLocked(c);  // the peer is gone and everything it sent was read
    uint32_t copied = 0;
    while (copied < size && !c.rx.empty()) {
        std::vector<char>& front = c.rx.front();
        size_t n = std::min<size_t>(size - copied, front.size() - c.rxOffset);
        std::copy_n(front.data() + c.rxOffset, n, buffer + copied);
        copied += static_cast<uint32_t>(n);
        c.rxOffset += n;
        if (c.rxOffset == front.size()) {
            c.rx.pop_front();
            c.rxOffset = 0;
        }
    }
    c.rxBytes -= copied;
    creditLocked(channel, copied);
    return static_cast<int>(copied);
}

void Link::channelStatus(uint8_t channel, uint32_t* sendQueued, uint32_t* recvQueued)
{
    std::lock_guard<std::mutex> lock(m_);
    const Channel& c = channels_[channel];
    *sendQueued = static_cast<uint32_t>(std::min<uint64_t>(c.txQueued, UINT32_MAX));
    *recvQueued = static_cast<uint32_t>(std::min<size_t>(c.rxBytes, UINT32_MAX));
}

void Link::setDatagramChannel(uint8_t channel, bool on)
{
    std::lock_guard<std::mutex> lock(m_);
    DatagramChannel& d = datagrams_[channel];
    d.on = on;
    if (!on) {
        d.queue.clear();
        d.hasHeld = false;
    }
    rxCv_.notify_all();
}

void Link::setImpairment(const Impairment& imp, uint32_t seed)
{
    std::lock_guard<std::mutex> lock(m_);
    impairment_ = imp;
    rng_.seed(seed);
}

int Link::writeDatagram(uint8_t channel, const char* data, int32_t length)
{
    std::lock_guard<std::mutex> lock(m_);
    if (lost_)
        return lost_;
    if (closing_)
        return P2PS_ER_SESSION_CLOSE_BY_REMOTE;
    DatagramChannel& d = datagrams_[channel];
    if (!d.on)
        return P2PS_ER_CHANNEL_NOT_ON;
    auto roll = [&](uint32_t permille) { return permille && rng_() % 1000 < permille; };
    if (roll(impairment_.dropPermille))
        return length;
    if (!d.hasHeld && roll(impairment_.reorderPermille)) {
        d.held.assign(data, data + length);
        d.hasHeld = true;
        return length;
    }
    enqueueLocked(kDatagram, channel, data, static_cast<size_t>(length));
    if (roll(impairment_.duplicatePermille))
        enqueueLocked(kDatagram, channel, data, static_cast<size_t>(length));
    if (d.hasHeld) {
        enqueueLocked(kDatagram, channel, d.held.data(), d.held.size());
        d.hasHeld = false;
    }
    return length;
}

int Link::readDatagram(uint8_t channel, char* buffer, int32_t size, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    DatagramChannel& d = datagrams_[channel];
    auto ready = [&] { return !d.queue.empty() || !d.on || lost_ || closing_; };
    if (!rxCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return P2PS_ER_TIMEOUT;
    if (!d.on)
        return P2PS_ER_CHANNEL_NOT_ON;
    if (d.queue.empty())
        return lost_ ? lost_.load() : P2PS_ER_SESSION_CLOSE_BY_REMOTE;
    std::vector<char> dg = std::move(d.queue.front());
    d.queue.pop_front();
    int32_t n = std::min<int32_t>(size, static_cast<int32_t>(dg.size()));
    std::copy_n(dg.data(), n, buffer);
    return n;
}

}  // namespace p2p
