// Client side of sessions: session ids, connect by UID, session checks and datagram channels.
#include "p2p_session.h"

#include "p2p_registry.h"
#include "p2p_state.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace p2p {

namespace {

// Makes a pending connect on the slot return (or the next one, when none runs yet); with close, the
// connecting thread frees the slot when it returns.
void requestStopLocked(SessionSlot& slot, bool close)
{
    // The flag is set even when no eventfd exists yet, because P2PS_Connect_ByUID_Parallel checks
    // stopRequested before it starts and again after connectToDevice returns. A stop that comes
    // before the connect starts is therefore still seen.
    slot.stopRequested = true;
    // A close request stays set once made, so a later plain stop cannot undo it. The connecting
    // thread then still frees the slot.
    slot.closeRequested = slot.closeRequested || close;
    // The eventfd exists only while a connect is pending. Writing 1 makes it readable, which ends
    // the poll in awaitAnswer.
    if (slot.stopEvent >= 0)
        eventfd_write(slot.stopEvent, 1);
}

// Takes the lowest free session id into the given phase; -1 when none is free.
int takeFreeSlotLocked(State& s, SessionSlot::Phase phase)
{
    // Only the first maxSessions entries are scanned, lowest first. For example, with maxSessions
    // 2 and ids 0 and 1 taken, the result is -1 even though the array holds 256 slots.
    for (uint32_t i = 0; i < s.maxSessions; ++i) {
        if (s.sessions[i].phase == SessionSlot::Phase::Free) {
            // The whole slot is reset so that flags, a stale eventfd or a link from an earlier use
            // do not carry over.
            s.sessions[i] = SessionSlot{};
            s.sessions[i].phase = phase;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Negative ids are rejected before the unsigned cast. Ids at or above maxSessions are invalid even
// though the array is larger.
bool validSid(const State& s, int32_t sid) { return sid >= 0 && static_cast<uint32_t>(sid) < s.maxSessions; }

// The connected session's link, or an error: -12 not initialised, -14 invalid or not connected.
int lookupLink(int32_t sid, std::shared_ptr<Link>* out)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.initialized)
        return P2PS_ER_NOT_INITIALIZED;
    if (!validSid(s, sid) || s.sessions[sid].phase != SessionSlot::Phase::Connected)
        return P2PS_ER_INVALID_SID;
    *out = s.sessions[sid].link;
    return 0;
}

bool sendFrame(int fd, uint8_t type, const std::string& payload)
{
    // Header and payload go out in one buffer and one send. A short send counts as a failure, the
    // same as an error.
    std::vector<uint8_t> buf(kHeaderSize + payload.size());
    // Every frame built here uses channel 0. EncodeHeader writes the payload length little-endian.
    EncodeHeader({type, 0, static_cast<uint32_t>(payload.size())}, buf.data());
    std::copy(payload.begin(), payload.end(), buf.begin() + kHeaderSize);
    // With MSG_NOSIGNAL, a peer that has gone away gives an error return instead of raising
    // SIGPIPE.
    return ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(buf.size());
}

// Waits for the device's answer to the hello; the stop event ends the wait. Returns the mode (0 or more)
// or a P2PS error.
int awaitAnswer(int fd, int stopEvent)
{
    // The connection and the stop eventfd are watched together with no time limit, so only an
    // answer, a hang-up or a stop request ends the wait.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, 2, -1);
        // A signal that interrupts poll only restarts the wait.
        if (r < 0 && errno == EINTR)
            continue;
        // The stop is tested before the socket, so when both are ready at once the stop wins. A
        // poll failure is also reported as a stop.
        if (r < 0 || (fds[1].revents & POLLIN))
            return P2PS_ER_CONNECT_STOPPED;
        // Any event on the socket, whether data, hang-up or error, ends the wait. The recv below
        // then tells these apart.
        if (fds[0].revents)
            break;
    }
    // The buffer holds exactly one Welcome frame: the 8-byte header plus the one-byte mode.
    uint8_t raw[kHeaderSize + 1];
    // MSG_WAITALL asks for all 9 bytes. A shorter result from an early close still passes as long
    // as the header is complete, so a lone Busy header is recognised.
    ssize_t n = ::recv(fd, raw, sizeof raw, MSG_WAITALL);
    if (n < static_cast<ssize_t>(kHeaderSize))
        return P2PS_ER_FAIL_CONNECT;
    FrameHeader h = DecodeHeader(raw);
    if (h.type == kBusy)
        return P2PS_ER_DEVICE_BUSY;
    // Welcome must announce exactly one payload byte, and all 9 bytes must have arrived. Any other
    // type or shape fails the connect.
    if (h.type != kWelcome || h.length != 1 || n != static_cast<ssize_t>(sizeof raw))
        return P2PS_ER_FAIL_CONNECT;
    // The mode byte comes back as 0 to 255, never negative, so it cannot be mistaken for an error
    // code.
    return raw[kHeaderSize];
}

int connectToDevice(const char* uid, int stopEvent, std::shared_ptr<Link>* link)
{
    std::string path = SocketPathFor(uid);
    // The path is empty when it would not fit a socket address.
    if (path.empty())
        return P2PS_ER_INVALID_PARAMETER;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return P2PS_ER_FAIL_CONNECT;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 characters are copied, and the zero-initialised addr keeps the
    // terminator.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // Any connect failure, such as no socket file or no listener, is reported as the device not
    // being online.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return P2PS_ER_DEVICE_NOT_ONLINE;
    }
    // The Hello frame carries the UID as its payload.
    if (!sendFrame(fd, kHello, uid)) {
        ::close(fd);
        return P2PS_ER_FAIL_CONNECT;
    }
    int mode = awaitAnswer(fd, stopEvent);
    if (mode < 0) {
        ::close(fd);
        return mode;
    }
    *link = std::make_shared<Link>(fd, mode, false, uid);
    return 0;
}

}  // namespace

// An established link goes straight to Connected, skipping Reserved and Connecting. When no id is
// free, the link is not stored.
int AdoptSessionLocked(State& s, std::shared_ptr<Link> link)
{
    int sid = takeFreeSlotLocked(s, SessionSlot::Phase::Connected);
    if (sid >= 0)
        s.sessions[sid].link = std::move(link);
    return sid;
}

}  // namespace p2p

using namespace p2p;

// The limit must be set before initialising. Its range is 1 up to the fixed array of 256 slots.
int32_t P2PS_Set_Max_Session_Number(uint32_t maxSessions)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.initialized)
        return P2PS_ER_ALREADY_INITIALIZED;
    if (maxSessions < 1 || maxSessions > s.sessions.size())
        return P2PS_ER_INVALID_PARAMETER;
    s.maxSessions = maxSessions;
    return 0;
}

// flags is ignored. Initialising only sets the flag, and after that the session limit can no
// longer change.
int32_t P2PS_Initialize2(uint32_t /*flags*/)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.initialized)
        return P2PS_ER_ALREADY_INITIALIZED;
    s.initialized = true;
    return 0;
}

// Two locked steps with an unlocked one between them. Listeners are closed without the mutex, as
// CloseAllListeners requires, and then every slot is cleared.
int32_t P2PS_DeInitialize(void)
{
    State& s = GlobalState();
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.initialized)
            return P2PS_ER_NOT_INITIALIZED;
    }
    CloseAllListeners();
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> lock(s.m);
        // This covers all 256 slots, not only those below maxSessions.
        for (auto& slot : s.sessions) {
            // A connecting slot is not reset here. The connecting thread finds closeRequested when
            // its connect returns, and frees the slot then.
            if (slot.phase == SessionSlot::Phase::Connecting) {
                requestStopLocked(slot, true);
                continue;  // the connecting thread frees its slot
            }
            // Links are collected and closed after the mutex is released, so Link::close never
            // runs under the state lock.
            if (slot.link)
                links.push_back(std::move(slot.link));
            slot = SessionSlot{};
        }
        // Connecting threads may still be running after this point. They settle their own slot
        // once their connect returns.
        s.initialized = false;
    }
    for (auto& l : links)
        l->close();
    return 0;
}

// The version is a constant and is available without initialising.
int32_t P2PS_Get_Version(uint32_t* version)
{
    if (!version)
        return P2PS_ER_INVALID_PARAMETER;
    *version = 0x01000000;
    return 0;
}

int32_t P2PS_Setup_LANConnection_Timeout(uint32_t /*milliseconds*/)
{
    // Devices are reached through the registry at once; there is no LAN search to bound.
    return 0;
}

// The id stays Reserved until a connect or a close. Only a Reserved slot may start a connect.
int32_t P2PS_Get_SessionID(void)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.initialized)
        return P2PS_ER_NOT_INITIALIZED;
    int sid = takeFreeSlotLocked(s, SessionSlot::Phase::Reserved);
    return sid >= 0 ? sid : P2PS_ER_EXCEED_MAX_SESSION;
}

// Works in three steps: under the lock, check the arguments and mark the slot Connecting with a
// fresh eventfd; without the lock, do the blocking connect; under the lock again, settle the slot.
// Meanwhile Session_Close and DeInitialize only set flags on the slot.
int32_t P2PS_Connect_ByUID_Parallel(const char* uid, int32_t sid)
{
    State& s = GlobalState();
    int stopEvent = -1;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.initialized)
            return P2PS_ER_NOT_INITIALIZED;
        // Only a Reserved slot may connect. This means two threads cannot connect on one id, and a
        // Connected id cannot be reused.
        if (!validSid(s, sid) || s.sessions[sid].phase != SessionSlot::Phase::Reserved)
            return P2PS_ER_INVALID_SID;
        if (!IsValidUid(uid))
            return P2PS_ER_INVALID_PARAMETER;
        SessionSlot& slot = s.sessions[sid];
        // A stop made while the slot was Reserved ends this attempt at once. The flag is cleared
        // only when the slot is reset, so later attempts on the same id also stop at once.
        if (slot.stopRequested)
            return P2PS_ER_CONNECT_STOPPED;
        stopEvent = eventfd(0, EFD_CLOEXEC);
        if (stopEvent < 0)
            return P2PS_ER_FAIL_CONNECT;
        slot.stopEvent = stopEvent;
        slot.phase = SessionSlot::Phase::Connecting;
    }

    std::shared_ptr<Link> link;
    // This call blocks without the mutex. A stop reaches it only through the eventfd.
    int result = connectToDevice(uid, stopEvent, &link);

    std::unique_lock<std::mutex> lock(s.m);
    // The slot is still Connecting, so nothing else has reset it. The others only set flags on it.
    SessionSlot& slot = s.sessions[sid];
    ::close(stopEvent);
    slot.stopEvent = -1;
    // A connect that succeeded while a stop or close was requested is thrown away, and its new
    // link is closed below.
    if (result == 0 && (slot.stopRequested || slot.closeRequested))
        result = P2PS_ER_CONNECT_STOPPED;
    if (result == 0) {
        slot.phase = SessionSlot::Phase::Connected;
        slot.link = std::move(link);
        return sid;
    }
    // After a close request the id is freed. After a stop or a failure it returns to Reserved, so
    // the caller can retry or close it.
    slot.phase = slot.closeRequested ? SessionSlot::Phase::Free : SessionSlot::Phase::Reserved;
    // The link is closed after the mutex is released.
    lock.unlock();
    if (link)
        link->close();
    return result;
}

int32_t P2PS_Connect_Stop_BySID(int32_t sid)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.initialized)
        return P2PS_ER_NOT_INITIALIZED;
    if (!validSid(s, sid) || s.sessions[sid].phase == SessionSlot::Phase::Free)
        return P2PS_ER_INVALID_SID;
    SessionSlot& slot = s.sessions[sid];
    // Any slot that is not Free may be stopped. Only a pending or future connect reacts to the
    // request.
    requestStopLocked(slot, false);
    return 0;
}

int32_t P2PS_Set_Partial_Encryption(int32_t sid, int32_t /*enable*/)
{
    std::shared_ptr<Link> link;
    // enable is ignored. The result only says whether sid is a connected session.
    return lookupLink(sid, &link);
}

int32_t P2PS_Session_Check(int32_t sid, P2PS_SessionInfo* info)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    // The sid is checked before info, so a null info on a bad sid gives -14, not -2.
    if (!info)
        return P2PS_ER_INVALID_PARAMETER;
    // A session the peer closed or that broke reports its reason instead of filling info.
    if (int lost = link->lostReason())
        return lost;
    *info = P2PS_SessionInfo{};
    info->Mode = static_cast<char>(link->mode());
    info->CorD = link->isDevice() ? 1 : 0;
    link->uid().copy(info->UID, sizeof info->UID - 1);
    // RemoteIP is always the loopback text. RemotePort stays 0 from the zeroing above.
    std::string("127.0.0.1").copy(info->RemoteIP, sizeof info->RemoteIP - 1);
    // The time is measured on the steady clock since the link started, truncated to whole seconds.
    info->ConnectTime = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - link->started()).count());
    return 0;
}

namespace {

// A pointer to a const Link member function selects which counter the two getters read.
int32_t readCount(int32_t sid, uint64_t* out, uint64_t (Link::*count)() const)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    if (!out)
        return P2PS_ER_INVALID_PARAMETER;
    *out = ((*link).*count)();
    return 0;
}

}  // namespace

int32_t P2PS_Get_Dropped_Bytes(int32_t sid, uint64_t* bytes) { return readCount(sid, bytes, &Link::droppedBytes); }

int32_t P2PS_Get_Dropped_Datagrams(int32_t sid, uint64_t* count)
{
    return readCount(sid, count, &Link::droppedDatagrams);
}

int32_t P2PS_Session_Close(int32_t sid)
{
    State& s = GlobalState();
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.initialized)
            return P2PS_ER_NOT_INITIALIZED;
        if (!validSid(s, sid) || s.sessions[sid].phase == SessionSlot::Phase::Free)
            return P2PS_ER_INVALID_SID;
        SessionSlot& slot = s.sessions[sid];
        // A connecting slot is only flagged and the call returns 0 at once. The id becomes Free
        // when the pending connect returns.
        if (slot.phase == SessionSlot::Phase::Connecting) {
            // The connecting thread owns the slot until its connect returns; it frees it then.
            requestStopLocked(slot, true);
            return 0;
        }
        // The link is moved out before the slot is reset, and it is closed after the mutex is
        // released.
        link = std::move(slot.link);
        slot = SessionSlot{};
    }
    if (link)
        link->close();
    return 0;
}

int32_t P2PS_Session_Channel_ON(int32_t sid, uint8_t channel)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    // channel is a uint8_t, so every value from 0 to 255 already lies within P2PS_MAX_CHANNEL.
    link->setDatagramChannel(channel, true);
    return 0;
}

int32_t P2PS_Session_Channel_OFF(int32_t sid, uint8_t channel)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    link->setDatagramChannel(channel, false);
    return 0;
}

int32_t P2PS_Session_Read(int32_t sid, char* buffer, int32_t size, uint32_t timeoutMs, uint8_t channel)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    // The buffer is checked only after the session, so a bad sid takes precedence over a bad
    // buffer.
    if (!buffer || size <= 0)
        return P2PS_ER_INVALID_PARAMETER;
    return link->readDatagram(channel, buffer, size, timeoutMs);
}

int32_t P2PS_Session_Write(int32_t sid, const char* data, int32_t length, uint8_t channel)
{
    std::shared_ptr<Link> link;
    if (int err = lookupLink(sid, &link))
        return err;
    // The datagram size limit is checked here. Whether the channel is on is left to the Link.
    if (!data || length <= 0 || length > P2PS_MAX_DATAGRAM)
        return P2PS_ER_INVALID_PARAMETER;
    return link->writeDatagram(channel, data, length);
}
