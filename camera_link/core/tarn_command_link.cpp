// The two modes of the command link. A local session is a TCP socket to the camera, numbered by the
// library; a P2P session is the SDK's session with its reliable command channel.
#include "tarn_command_link.h"

#include "p2p_channel.h"
#include "qlx_api.h"
#include "tarn_connect_manage.h"
#include "tarn_log.h"
#include "tarn_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// Local sessions are numbered apart from P2P session ids, so a socket and a P2P session never share an id.
constexpr int32_t kLocalSessionBase = 0x100000;
// Longest wait for a local TCP connect, used by the poll in local_tcp_connect.
constexpr int32_t kConnectTimeoutMs = 5000;
// Send queue limits of p2p_send_channel in bytes: above 2 MiB starts the wait, under 1 MiB ends
// it.
constexpr uint32_t kSendQueueHigh = 2097152;
constexpr uint32_t kSendQueueLow = 1048576;
// The functions whose log lines these steps write.
constexpr const char* kConnect = "tarn_connectCameraEx";
constexpr const char* kTcpConnect = "local_tcp_connect";
constexpr const char* kConnectP2P = "connect_p2p";
constexpr const char* kSendChannel = "tarn_send_command_channel";

// Last connect failure. It holds the small codes this file sets (1 socket, 2 option, 5 connect, 6
// channel, 7 bad id) or a negative SDK code from connect_p2p.
std::atomic<int32_t> g_lastConnectError{0};
// Counts local sessions opened; only its low 30 bits feed the session id.
std::atomic<uint32_t> g_localSessions{0};

// Each local session gets a number of its own, never its socket's: a descriptor number comes back for
// the next socket at once, a session id does not.
int32_t next_local_session_id()
{
    // The mask keeps the id between kLocalSessionBase and kLocalSessionBase + 0x3FFFFFFF =
    // 0x400FFFFF, below INT32_MAX. So the id stays positive and at or above the base that
    // tarn_is_local_session tests. After 2^30 sessions the numbers start again at the base.
    return kLocalSessionBase + static_cast<int32_t>(g_localSessions.fetch_add(1) & 0x3FFFFFFF);
}

// The socket of a local session while the record still holds that session; -1 after its close.
int socket_of(tarn_network_manage& rec, int32_t sessionId)
{
    // Read under sendMutex, which local_open and local_close also hold while they change the
    // socket or the session.
    std::lock_guard<std::mutex> lock(rec.sendMutex);
    return rec.sessionId == sessionId ? rec.localSocket.load() : -1;
}

// Non-blocking connect with a 5-second wait; the socket is blocking again and ready for commands.
int32_t local_tcp_connect(const char* address, uint16_t port, int32_t* fdOut)
{
    // Each failure closes the socket, sets the last connect error and returns NotFound; only a
    // finished connect hands out the descriptor.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tarn_log_print(4, "libtarn", "%s can not create socket.\n", kTcpConnect);
        tarn_set_last_connect_error(1);
        return QLX_Result_NotFound;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        tarn_log_print(4, "libtarn", "%s setsockopt SO_REUSEADDR failed.\n", kTcpConnect);
        close(fd);
        tarn_set_last_connect_error(2);
        return QLX_Result_NotFound;
    }
    tarn_log_print(2, "libtarn", "LOCAL SERVICE INFO [%s]-[%d] socket_fd[%d]\n", address, port, fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // A bad address only clears ok: connect is skipped and the failure is reported below as error
    // 5.
    bool ok = inet_pton(AF_INET, address, &addr.sin_addr) == 1;
    int flags = fcntl(fd, F_GETFL, 0);
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        tarn_log_print(3, "libtarn", "%s FIONBIO failed.\n", kTcpConnect);
    // Non-blocking so the wait can be bounded; a connect that succeeds at once skips the poll.
    if (ok && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            // poll returning 1 only says the socket became writable; SO_ERROR tells whether the
            // connect itself succeeded.
            if (poll(&p, 1, kConnectTimeoutMs) != 1) {
                tarn_log_print(4, "libtarn", "Timeout or error() %d - %s\n\n", errno, strerror(errno));
                ok = false;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                tarn_log_print(4, "libtarn", "Error in connection() %d - %s\n\n", error, strerror(error));
                ok = false;
            }
        } else {
            tarn_log_print(4, "libtarn", "Error connecting res[%d] errno %d - %s lastErrorCode[%d]\n\n", -1, errno,
                           strerror(errno), errno);
            ok = false;
        }
    }
    // The original flags come back on every path, so later reads and sends block and rely on
    // SO_RCVTIMEO.
    if (fcntl(fd, F_SETFL, flags) != 0)
        tarn_log_print(3, "libtarn", "%s FIONBIO failed.\n", kTcpConnect);
    if (!ok) {
        tarn_log_print(4, "libtarn", "%s local connect failed.\n", kTcpConnect);
        close(fd);
        tarn_set_last_connect_error(5);
        return QLX_Result_NotFound;
    }
    // Commands are small frames answered one by one: never let them wait for coalescing.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tarn_log_print(2, "libtarn", "LOCAL CONNECTION SUCCESS\n");
    *fdOut = fd;
    return QLX_Result_Success;
}

// Writes until all length bytes are out, since send may take only part of them. It also serves as
// the local send_channel, on a channel's descriptor.
int32_t send_all(int fd, const void* data, int32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int32_t left = length;
    while (left > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure here instead of a SIGPIPE to the
        // process.
        ssize_t n = send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is a failure too, so the loop cannot spin without progress.
        if (n <= 0) {
            tarn_log_print(4, "libtarn", "%s write error write_size[%d] len[%d] errno[%d]\n", "send_all",
                           static_cast<int32_t>(n), length, errno);
            return QLX_Result_Failure;
        }
        p += n;
        left -= static_cast<int32_t>(n);
    }
    return QLX_Result_Success;
}

// Local mode.

int32_t local_open(tarn_network_manage& rec, const char* cameraId, int32_t* sessionIdOut)
{
    // 16 bytes hold a dotted IPv4 address of up to 15 characters and its terminator.
    char address[16];
    tarn_copy_text(address, sizeof address, cameraId);
    int32_t fd = -1;
    if (local_tcp_connect(address, TARN_LOCAL_PORT, &fd) != QLX_Result_Success)
        return QLX_Result_NotFound;
    // The session number, not the descriptor, becomes the session id; see next_local_session_id.
    int32_t sid = next_local_session_id();
    *sessionIdOut = sid;
    {
        // Socket, session and read time-out change together under sendMutex, so socket_of and
        // local_send never see a session with another socket. The -1 matches no wanted time-out,
        // so the first local_recv always sets SO_RCVTIMEO.
        std::lock_guard<std::mutex> lock(rec.sendMutex);
        rec.localSocket = fd;
        rec.localReadTimeoutMs = -1;
        rec.sessionId = sid;
    }
    rec.isLocal = 1;
    tarn_copy_text(rec.localIp, sizeof rec.localIp, address);
    // Type 4 marks a local connection; p2p_open sets 1 to 3 from the SDK mode.
    rec.connectionType = 4;
    return QLX_Result_Success;
}

void local_close(tarn_network_manage& rec)
{
    // shutdown first wakes a send blocked on a full socket, which holds the send lock.
    int fd = rec.localSocket;
    ::shutdown(fd, SHUT_RDWR);
    // The close and the reset to -1 happen under the lock, so local_send sees either the open
    // socket or -1, never a closed descriptor.
    std::lock_guard<std::mutex> lock(rec.sendMutex);
    close(fd);
    rec.localSocket = -1;
}

int32_t local_send(tarn_network_manage& rec, int32_t sessionId, const void* data, int32_t length)
{
    std::lock_guard<std::mutex> lock(rec.sendMutex);
    // A send for an ended session or a closed socket fails without touching the descriptor.
    if (rec.sessionId != sessionId || rec.localSocket < 0)
        return QLX_Result_Failure;
    return send_all(rec.localSocket, data, length);
}

// The socket's own time-out does the waiting (one system call a read, where a poll first made two); it is
// set when the reader asks for another one than the socket has. A time-out of 0 or less waits without limit.
int32_t local_recv(tarn_network_manage& rec, int32_t sessionId, int32_t timeoutMs, void* buffer, int32_t size,
                   int32_t* received)
{
    const int fd = socket_of(rec, sessionId);
    if (fd < 0)
        return QLX_Result_Failure;
    // Example: 300 ms gives {0 s, 300000 us} and 1500 ms gives {1 s, 500000 us}. 0 gives a zero
    // timeval, which the socket takes as no limit.
    const int32_t wanted = std::max(timeoutMs, 0);
    // Compared with the cached value, so setsockopt runs only when the asked time-out changes; the
    // receive thread's fixed 300 ms sets it once per session.
    if (rec.localReadTimeoutMs != wanted) {
        timeval limit{wanted / 1000, (wanted % 1000) * 1000};
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            tarn_log_print(4, "libtarn", "%s select failed errno[%d]\n", "tarn_recvCommand", errno);
            return QLX_Result_Failure;
        }
        rec.localReadTimeoutMs = wanted;
    }
    ssize_t n = recv(fd, buffer, static_cast<size_t>(size), 0);
    // An expired SO_RCVTIMEO or an interrupt counts as a time-out, which the receive thread just
    // loops over.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return QLX_Result_Timeout;
    // Other errors still return Success with a negative count, and a closed peer returns 0. The
    // receive thread ends the session on either.
    if (n < 0)
        tarn_log_print(4, "libtarn", "%s local recv failed errno[%d]\n", "tarn_recvCommand", errno);
    *received = static_cast<int32_t>(n);
    return QLX_Result_Success;
}

int32_t local_open_channel(tarn_network_manage& rec, int32_t channel, int32_t* handle)
{
    int32_t fd = -1;
    // A channel is a second TCP connection to the camera's saved address, with the channel number
    // as its port.
    if (local_tcp_connect(rec.localIp, static_cast<uint16_t>(channel), &fd) != QLX_Result_Success)
        return QLX_Result_NotFound;
    *handle = fd;
    return QLX_Result_Success;
}

int32_t local_close_channel(int32_t handle) { return close(handle); }

// P2P mode.

// P2P attempt with busy retries: the session id, or a negative SDK code.
int32_t connect_p2p(const char* cameraId)
{
    // busy runs from 0 to 4, so there are at most five attempts. Only P2PS_ER_DEVICE_BUSY earns
    // another one; any other failure returns at once.
    for (int32_t busy = 0;; ++busy) {
        int32_t sid = P2PS_Get_SessionID();
        int32_t r = sid;
        if (sid < 0) {
            tarn_log_print(4, "libtarn", "%s P2PS_Get_SessionID failed. ret[%d]\n", kConnectP2P, sid);
        } else {
            // The camera id is registered for the length of the blocking connect and removed right
            // after, whatever its result.
            tarn_connect_manage_add(cameraId, sid);
            tarn_log_print(2, "libtarn", "P2PS_Connect_ByUID_Parallel [%s][%d] sid[%d]\n", cameraId,
                           static_cast<int32_t>(strlen(cameraId)), sid);
            r = P2PS_Connect_ByUID_Parallel(cameraId, sid);
            tarn_log_print(2, "libtarn", "%s P2PS_Connect_ByUID_Parallel finish sid[%d]\n", kConnectP2P, r);
            tarn_connect_manage_remove(cameraId);
        }
        // The connect call's non-negative result is what the caller gets as the session id.
        if (r >= 0)
            return r;
        // A failed attempt's session id is closed before the retry or the return.
        if (sid >= 0)
            P2PS_Session_Close(sid);
        if (r != P2PS_ER_DEVICE_BUSY || busy >= 4) {
            tarn_log_print(4, "libtarn", "connection failed. err=%d\n", r);
            return r;
        }
        tarn_log_print(2, "libtarn", "%s Camera device is busy. retry connection... [%d]\n", kConnectP2P, busy);
        // The wait between busy retries comes from the timing settings and is read again at each
        // retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(tarn_timing_settings().busyRetryWaitMs.load()));
    }
}

int32_t p2p_open(tarn_network_manage& rec, const char* cameraId, int32_t* sessionIdOut)
{
    // Ids under 20 characters are refused as error 7 before any SDK call.
    if (strlen(cameraId) < 20) {
        tarn_log_print(4, "libtarn", "%s Invalid uuid by global [%s]\n", kConnect, cameraId);
        tarn_set_last_connect_error(7);
        return QLX_Result_NotFound;
    }
    int32_t sid = connect_p2p(cameraId);
    if (sid < 0) {
        // The SDK's negative code itself becomes the last connect error.
        tarn_set_last_connect_error(sid);
        return QLX_Result_NotFound;
    }
    // The partial encryption result is only logged; it never fails the connect.
    tarn_log_print(2, "libtarn", "%s P2PS_Set_Partial_Encryption ret=%d\n", kConnect,
                   P2PS_Set_Partial_Encryption(sid, 0));
    // The command channel opens on the new session; if it fails, the session is closed and error 6
    // is set.
    int32_t rch = RCH_Create(sid, 10000, TARN_COMMAND_CHANNEL);
    if (rch < 0) {
        tarn_log_print(4, "libtarn", "%s ret=[%d]\n", kConnect, rch);
        P2PS_Session_Close(sid);
        tarn_set_last_connect_error(6);
        return QLX_Result_NotFound;
    }
    tarn_log_print(2, "libtarn", "connection ok. session_id[%d] rch_index[%d]\n", sid, rch);
    *sessionIdOut = sid;
    rec.rchId = rch;
    rec.sessionId = sid;
    rec.isLocal = 0;
    // Mode 0, 1 or 2 from the session check becomes connection type 1, 2 or 3, and anything else
    // 0. A failed check leaves connectionType as it was and still returns Success.
    int32_t r = P2PS_Session_Check(sid, &rec.sessionInfo);
    if (r == 0) {
        static const int32_t kTypeOfMode[] = {1, 2, 3};
        int32_t mode = rec.sessionInfo.Mode;
        rec.connectionType = mode >= 0 && mode <= 2 ? kTypeOfMode[mode] : 0;
    } else {
        tarn_log_print(4, "libtarn", "%s ret=%d\n", kConnect, r);
    }
    return QLX_Result_Success;
}

void p2p_close(tarn_network_manage& rec)
{
    P2PS_Session_Close(rec.sessionId);
    RCH_Destroy(rec.rchId);
}

int32_t p2p_send(tarn_network_manage& rec, int32_t, const void* data, int32_t length)
{
    int32_t r = RCH_Write(rec.rchId, static_cast<const char*>(data), static_cast<uint32_t>(length));
    if (r < 0) {
        tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_sendCommand", r);
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

int32_t p2p_recv(tarn_network_manage& rec, int32_t, int32_t timeoutMs, void* buffer, int32_t size, int32_t* received)
{
    // Any non-negative count, 0 included, is a successful read. RCH_ER_TIMEOUT maps to Timeout and
    // other negative codes to Failure.
    int32_t n =
        RCH_Read(rec.rchId, static_cast<char*>(buffer), static_cast<uint32_t>(size), static_cast<uint32_t>(timeoutMs));
    if (n >= 0) {
        *received = n;
        return QLX_Result_Success;
    }
    if (n == RCH_ER_TIMEOUT)
        return QLX_Result_Timeout;
    tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_recvCommand", n);
    return QLX_Result_Failure;
}

int32_t p2p_open_channel(tarn_network_manage& rec, int32_t channel, int32_t* handle)
{
    tarn_log_print(2, "libtarn", "RCH_Create session_id:%d channel:%d\n", rec.sessionId.load(), channel);
    // The channel number is narrowed to 8 bits for the SDK.
    int32_t rch = RCH_Create(rec.sessionId, 10000, static_cast<uint8_t>(channel));
    if (rch < 0) {
        tarn_log_print(4, "libtarn", "%s ret=[%d]\n", "tarn_open_channel", rch);
        return QLX_Result_NotFound;
    }
    tarn_log_print(2, "libtarn", "create new channel ok. session_id[%d] rch_index[%d]\n", rec.sessionId.load(), rch);
    *handle = rch;
    return QLX_Result_Success;
}

int32_t p2p_send_channel(int32_t handle, const void* data, int32_t length)
{
    // Throttle: never pile more than 2 MiB on the channel; wait (at most 31 x 100 ms) until under 1 MiB.
    RCH_Status status{};
    // A failed first status check skips the throttle and writes at once.
    if (RCH_Status_Check(handle, &status) == 0 && status.BufSizeInSendQueue > kSendQueueHigh) {
        tarn_log_print(1, "libtarn", "%s BufSizeInSendQueue=[%lu]\n", kSendChannel,
                       static_cast<unsigned long>(status.BufSizeInSendQueue));
        // Every way out of the loop (low queue, failed check or the 31st wait) still goes on to
        // write the data below.
        for (int32_t wait = 0;; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (RCH_Status_Check(handle, &status) != 0) {
                tarn_log_print(3, "libtarn", "%s failed status check. BufSizeInSendQueue=[%lu]\n", kSendChannel,
                               static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            if (status.BufSizeInSendQueue < kSendQueueLow) {
                tarn_log_print(1, "libtarn", "%s send waito ok. BufSizeInSendQueue=[%lu]\n", kSendChannel,
                               static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            if (wait >= 30) {
                tarn_log_print(3, "libtarn", "%s timeout... BufSizeInSendQueue=[%lu]\n", kSendChannel,
                               static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            tarn_log_print(1, "libtarn", "%s waiting clear buffer... BufSizeInSendQueue=[%lu]\n", kSendChannel,
                           static_cast<unsigned long>(status.BufSizeInSendQueue));
        }
    }
    int32_t r = RCH_Write(handle, static_cast<const char*>(data), static_cast<uint32_t>(length));
    if (r < 0) {
        tarn_log_print(4, "libtarn", "%s RCH_Write failed ret=%d\n", kSendChannel, r);
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

int32_t p2p_close_channel(int32_t handle) { return RCH_Destroy(handle); }

// Fields follow the order of tarn_link_ops; the local send_channel is send_all on the channel's
// descriptor.
constexpr tarn_link_ops kLocalLink{local_open,         local_close, local_send,         local_recv,
                                   local_open_channel, send_all,    local_close_channel};
constexpr tarn_link_ops kP2PLink{p2p_open,         p2p_close,        p2p_send,         p2p_recv,
                                 p2p_open_channel, p2p_send_channel, p2p_close_channel};

}  // namespace

// Callers choose the mode either from the session id test or from the record's isLocal.
const tarn_link_ops& tarn_link(bool local) { return local ? kLocalLink : kP2PLink; }

// Ids from next_local_session_id are always at or above the base.
bool tarn_is_local_session(int32_t sessionId) { return sessionId >= kLocalSessionBase; }

int32_t tarn_get_last_connect_error() { return g_lastConnectError; }

void tarn_set_last_connect_error(int32_t error) { g_lastConnectError = error; }

int32_t tarn_sendCommand(int32_t sessionId, const void* data, int32_t length)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    return tarn_send_on_record(index, sessionId, data, length);
}

int32_t tarn_send_on_record(int32_t index, int32_t sessionId, const void* data, int32_t length)
{
    tarn_network_manage& rec = tarn_network_record(index);
    // The record must still hold this very session; the id of an ended session fails here.
    if (!rec.isConnect || rec.sessionId != sessionId) {
        tarn_log_print(4, "libtarn", "%s could not find camera_index.\n", "tarn_sendCommand");
        return QLX_Result_Failure;
    }
    // disconnected answers InvalidState, which callers can tell apart from the Failure of an
    // unknown session.
    if (rec.disconnected) {
        tarn_log_print(4, "libtarn", "%s %s\n", "tarn_sendCommand", "dissconnected camera");
        return QLX_Result_InvalidState;
    }
    return tarn_link(tarn_is_local_session(sessionId)).send(rec, sessionId, data, length);
}

int32_t tarn_recvCommand(int32_t sessionId, int32_t timeoutMs, void* buffer, int32_t size, int32_t* received)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0)
        return QLX_Result_Failure;
    *received = 0;
    return tarn_link(tarn_is_local_session(sessionId))
        .recv(tarn_network_record(index), sessionId, timeoutMs, buffer, size, received);
}

int32_t tarn_open_channel(const char* cameraId, int32_t channel, int32_t* handle)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = tarn_network_record(index);
    // The mode comes from the record's isLocal, since channels are named by camera, not by
    // session.
    return tarn_link(rec.isLocal).open_channel(rec, channel, handle);
}

int32_t tarn_send_command_channel(const char* cameraId, int32_t handle, const void* data, int32_t length)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = tarn_network_record(index);
    // A channel send needs a connected camera that is not marked disconnected; either lack gives
    // InvalidState.
    if (!rec.isConnect || rec.disconnected) {
        TARN_LOG(4, "%s %s\n", rec.isConnect ? "dissconnected camera" : "do not connected camera.");
        return QLX_Result_InvalidState;
    }
    return tarn_link(rec.isLocal).send_channel(handle, data, length);
}

int32_t tarn_close_channel(const char* cameraId, int32_t handle)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    int32_t r = tarn_link(tarn_network_record(index).isLocal).close_channel(handle);
    // The close result is only logged; once the camera is found, the call always answers Success.
    TARN_LOG(2, "%s close result = %d\n", r);
    return QLX_Result_Success;
}
