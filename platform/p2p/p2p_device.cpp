// Device side: a listener registered under a UID accepts client connects and answers them with the
// chosen mode, busy, or nothing at all (hold).
#include "p2p_device.h"

#include "p2p_registry.h"
#include "p2p_session.h"
#include "p2p_state.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace p2p {

class Listener {
public:
    Listener(std::string uid, std::string path, int fd)
        : uid_(std::move(uid)), path_(std::move(path)), fd_(fd), wake_(eventfd(0, EFD_CLOEXEC))
    {
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "p2p device");
    }
    ~Listener()
    {
        eventfd_write(wake_, 1);
        thread_.join();
        ::unlink(path_.c_str());
        ::close(fd_);
        ::close(wake_);
        for (int held : held_)
            ::close(held);
        std::lock_guard<std::mutex> lock(m_);
        cv_.notify_all();
    }

    int accept(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_);
        auto ready = [&] { return !accepted_.empty(); };
        if (timeoutMs == 0)
            cv_.wait(lock, ready);
        else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return P2PS_ER_TIMEOUT;
        int sid = accepted_.front();
        accepted_.pop_front();
        return sid;
    }

    std::atomic<int> mode{P2PS_MODE_P2P};
    std::atomic<int> busy{0};
    std::atomic<bool> hold{false};

private:
    void run()
    {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn >= 0)
                    answer(conn);
            }
        }
    }

    static bool sendFrame(int fd, uint8_t type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> buf(kHeaderSize);
        EncodeHeader({type, 0, static_cast<uint32_t>(payload.size())}, buf.data());
        buf.insert(buf.end(), payload.begin(), payload.end());
        return ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(buf.size());
    }

    // Reads the client's hello (bounded: a silent client is dropped) and answers it.
    void answer(int conn)
    {
        pollfd p{conn, POLLIN, 0};
        uint8_t raw[kHeaderSize];
        if (::poll(&p, 1, 2000) != 1 || ::recv(conn, raw, sizeof raw, MSG_WAITALL) != sizeof raw) {
            ::close(conn);
            return;
        }
        FrameHeader h = DecodeHeader(raw);
        std::string uid(h.length < 64 ? h.length : 0, '\0');
        if (h.type != kHello || uid.empty() ||
            ::recv(conn, uid.data(), uid.size(), MSG_WAITALL) != static_cast<ssize_t>(uid.size()) || uid != uid_) {
            ::close(conn);
            return;
        }
        if (hold) {
            held_.push_back(conn);
            return;
        }
        int remaining = busy.load();
        while (remaining > 0 && !busy.compare_exchange_weak(remaining, remaining - 1)) {
        }
        if (remaining > 0) {
            sendFrame(conn, kBusy, {});
            ::close(conn);
            return;
        }
        State& s = GlobalState();
        std::lock_guard<std::mutex> stateLock(s.m);
        int m = mode.load();
        if (!s.initialized || !sendFrame(conn, kWelcome, {static_cast<uint8_t>(m)})) {
            ::close(conn);
            return;
        }
        int sid = AdoptSessionLocked(s, std::make_shared<Link>(conn, m, true, uid_));
        if (sid < 0)
            return;  // no free session id: the link closes as it goes, and the client sees the session end
        std::lock_guard<std::mutex> lock(m_);
        accepted_.push_back(sid);
        cv_.notify_all();
    }

    std::string uid_;
    std::string path_;
    int fd_;
    int wake_;
    std::thread thread_;
    std::vector<int> held_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int> accepted_;
};

// Defined here, where Listener is complete, since the state owns the listeners.
State& GlobalState()
{
    static State s;
    return s;
}

void CloseAllListeners()
{
    State& s = GlobalState();
    std::vector<std::unique_ptr<Listener>> closing;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (auto& l : s.listeners)
            if (l)
                closing.push_back(std::move(l));
    }
    closing.clear();
}

namespace {

// Binds the registry socket of uid; a socket file left by a device that died is replaced, one that a
// live device answers on is not.
int bindRegistrySocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    if (::bind(fd, sa, sizeof addr) != 0) {
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool alive = probe >= 0 && ::connect(probe, sa, sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (alive || ::unlink(path.c_str()) != 0 || ::bind(fd, sa, sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Listener* findListener(State& s, int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= s.listeners.size())
        return nullptr;
    return s.listeners[id].get();
}

}  // namespace
}  // namespace p2p

using namespace p2p;

int32_t P2PD_Listen(const char* uid)
{
    State& s = GlobalState();
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.initialized)
            return P2PS_ER_NOT_INITIALIZED;
    }
    if (!IsValidUid(uid))
        return P2PS_ER_INVALID_PARAMETER;
    std::string path = SocketPathFor(uid);
    if (path.empty())
        return P2PS_ER_INVALID_PARAMETER;
    int fd = bindRegistrySocket(path);
    if (fd < 0)
        return P2PS_ER_FAIL_CONNECT;
    std::lock_guard<std::mutex> lock(s.m);
    for (size_t i = 0; i < s.listeners.size(); ++i) {
        if (!s.listeners[i]) {
            s.listeners[i] = std::make_unique<Listener>(uid, path, fd);
            return static_cast<int32_t>(i);
        }
    }
    ::unlink(path.c_str());
    ::close(fd);
    return P2PS_ER_EXCEED_MAX_SESSION;
}

int32_t P2PD_Close(int32_t listener)
{
    State& s = GlobalState();
    std::unique_ptr<Listener> closing;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!findListener(s, listener))
            return P2PS_ER_INVALID_PARAMETER;
        closing = std::move(s.listeners[listener]);
    }
    return 0;  // the listener thread is stopped and joined here, outside the state lock
}

int32_t P2PD_Accept(int32_t listener, uint32_t timeoutMs)
{
    State& s = GlobalState();
    Listener* l = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.m);
        l = findListener(s, listener);
    }
    if (!l)
        return P2PS_ER_INVALID_PARAMETER;
    // A listener is only destroyed by P2PD_Close or P2PS_DeInitialize, which must not overlap its use.
    return l->accept(timeoutMs);
}

namespace {
template <typename F>
int32_t withListener(int32_t listener, F f)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    Listener* l = findListener(s, listener);
    if (!l)
        return P2PS_ER_INVALID_PARAMETER;
    f(*l);
    return 0;
}
}

int32_t P2PD_Set_Mode(int32_t listener, int32_t mode)
{
    if (mode < P2PS_MODE_P2P || mode > P2PS_MODE_LAN)
        return P2PS_ER_INVALID_PARAMETER;
    return withListener(listener, [&](Listener& l) { l.mode = mode; });
}

int32_t P2PD_Set_Busy(int32_t listener, int32_t count)
{
    return withListener(listener, [&](Listener& l) { l.busy = count < 0 ? 0 : count; });
}

int32_t P2PD_Set_Hold(int32_t listener, int32_t hold)
{
    return withListener(listener, [&](Listener& l) { l.hold = hold != 0; });
}

int32_t P2PD_Set_Datagram_Impairment(int32_t sid, uint32_t dropPermille, uint32_t reorderPermille,
                                     uint32_t duplicatePermille, uint32_t seed)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.initialized)
        return P2PS_ER_NOT_INITIALIZED;
    if (sid < 0 || static_cast<uint32_t>(sid) >= s.maxSessions ||
        s.sessions[sid].phase != SessionSlot::Phase::Connected)
        return P2PS_ER_INVALID_SID;
    if (dropPermille > 1000 || reorderPermille > 1000 || duplicatePermille > 1000)
        return P2PS_ER_INVALID_PARAMETER;
    s.sessions[sid].link->setImpairment({dropPermille, reorderPermille, duplicatePermille}, seed);
    return 0;
}
