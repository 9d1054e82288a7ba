#include "tarn_network.h"

#include "p2p_channel.h"
#include "qlx_auth.h"
#include "tarn_cmd.h"
#include "tarn_command.h"
#include "tarn_log.h"
#include "tarn_settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Local sessions are numbered apart from P2P session ids, so a socket and a P2P session never share an id.
constexpr int32_t kLocalSessionBase = 0x100000;
constexpr int32_t kConnectTimeoutMs = 5000;
constexpr uint32_t kSendQueueHigh = 2097152;
constexpr uint32_t kSendQueueLow = 1048576;

tarn_network_manage g_network[TARN_MAX_CAMERA];
std::mutex g_tableMutex;
std::atomic<int32_t> g_lastConnectError{0};
std::atomic<bool> g_networkInitialized{false};

std::atomic<uint32_t> g_localSessions{0};

bool is_local_session(int32_t sessionId) { return sessionId >= kLocalSessionBase; }

// Each local session gets a number of its own, never its socket's: a descriptor number comes back for
// the next socket at once, a session id does not.
int32_t next_local_session_id()
{
    return kLocalSessionBase + static_cast<int32_t>(g_localSessions.fetch_add(1) & 0x3FFFFFFF);
}

// The socket of a local session while the record still holds that session; -1 after its close.
int socket_of(tarn_network_manage& rec, int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(rec.sendMutex);
    return rec.sessionId == sessionId ? rec.localSocket.load() : -1;
}

// Under the table mutex.
bool holds_camera(const tarn_network_manage& rec, const char* cameraId)
{
    return (rec.isConnect || rec.connecting || rec.reserved) && strcmp(rec.cameraId, cameraId) == 0;
}

bool is_free(const tarn_network_manage& rec)
{
    return !rec.isConnect && !rec.disconnected && !rec.reserved && !rec.connecting && rec.sessionId == -1;
}

void copy_text(char* out, size_t size, const char* text)
{
    if (!text) {
        out[0] = '\0';
        return;
    }
    snprintf(out, size, "%s", text);
}

void set_camera_id(tarn_network_manage& rec, const char* cameraId)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    copy_text(rec.cameraId, sizeof rec.cameraId, cameraId);
}

// Non-blocking connect with a 5-second wait; the socket is blocking again and ready for commands.
int32_t local_tcp_connect(const char* address, uint16_t port, int32_t* fdOut)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TARN_LOG(4, "%s can not create socket.\n");
        g_lastConnectError = 1;
        return QLX_Result_NotFound;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        TARN_LOG(4, "%s setsockopt SO_REUSEADDR failed.\n");
        close(fd);
        g_lastConnectError = 2;
        return QLX_Result_NotFound;
    }
    tarn_log_print(2, "libtarn", "LOCAL SERVICE INFO [%s]-[%d] socket_fd[%d]\n", address, port, fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    bool ok = inet_pton(AF_INET, address, &addr.sin_addr) == 1;
    int flags = fcntl(fd, F_GETFL, 0);
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        TARN_LOG(3, "%s FIONBIO failed.\n");
    if (ok && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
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
    if (fcntl(fd, F_SETFL, flags) != 0)
        TARN_LOG(3, "%s FIONBIO failed.\n");
    if (!ok) {
        TARN_LOG(4, "%s local connect failed.\n");
        close(fd);
        g_lastConnectError = 5;
        return QLX_Result_NotFound;
    }
    // Commands are small frames answered one by one: never let them wait for coalescing.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tarn_log_print(2, "libtarn", "LOCAL CONNECTION SUCCESS\n");
    *fdOut = fd;
    return QLX_Result_Success;
}

int32_t send_all(int fd, const void* data, int32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int32_t left = length;
    while (left > 0) {
        ssize_t n = send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            TARN_LOG(4, "%s write error write_size[%d] len[%d] errno[%d]\n", static_cast<int32_t>(n), length, errno);
            return QLX_Result_Failure;
        }
        p += n;
        left -= static_cast<int32_t>(n);
    }
    return QLX_Result_Success;
}

// Capability rules: per item, the decision for device types 1 to 4.
enum class Kind : uint8_t { Skip, Const, AtLeast, Below };
struct Decision {
    Kind kind;
    uint32_t target;
    uint8_t below, above;  // Const uses below; Below gives below under target, above from it on
};
struct CapabilityRule {
    int32_t item;
    const char* supported;
    const char* notSupported;
    Decision byType[4];
};
constexpr Decision skip{Kind::Skip, 0, 0, 0};
constexpr Decision constant(uint8_t v) { return {Kind::Const, 0, v, v}; }
constexpr Decision atLeast(uint32_t t) { return {Kind::AtLeast, t, 0, 1}; }
constexpr Decision below(uint32_t t, uint8_t b, uint8_t a) { return {Kind::Below, t, b, a}; }

const CapabilityRule kRectMotionFirst{34,
                                      "support rect motion detection",
                                      "not support rect motion detection",
                                      {constant(0), constant(0), skip, constant(1)}};
const CapabilityRule kCapabilityRules[] = {
    {17,
     "supported new header",
     "not support new header",
     {atLeast(0xB0000), atLeast(0x2D00), atLeast(0x2D00), atLeast(0x2D00)}},
    {19,
     "supported amr",
     "not support amr",
     {atLeast(0xC0000), below(0x2B0200, 1, 0), below(0x2B0200, 1, 0), below(0x2B0200, 1, 0)}},
    {20,
     "supported NightLightDimmer",
     "not support NightLightDimmer",
     {atLeast(0xD0000), constant(0), constant(0), constant(0)}},
    {23,
     "supported ulaw",
     "not support ulaw",
     {atLeast(0x110103), atLeast(0x100100), atLeast(0x100100), atLeast(0x100100)}},
    {24,
     "supported rch playback",
     "not support rch playback",
     {skip, atLeast(0x2B0200), atLeast(0x2B0200), atLeast(0x2B0200)}},
    {29,
     "supported playback end of contetn",
     "not support playback end of contetns",
     {skip, atLeast(0x610800), atLeast(0x610800), atLeast(0x610800)}},
    {30,
     "supported timelapse protocol version 1",
     "supported timelapse protocol version 2",
     {skip, below(0x620000, 1, 2), below(0x620000, 1, 2), below(0x620000, 1, 2)}},
    {31,
     "Supported Motion/Sound Detection",
     "not support Motion/Sound Detection",
     {skip, atLeast(0x630000), atLeast(0x630000), atLeast(0x630000)}},
    {32, "Supported Night Vision", "", {constant(1), skip, skip, skip}},
    {34, "support rect motion detection", "not support rect motion detection", {skip, skip, atLeast(0x3000000), skip}},
    {35,
     "Supported qlx download",
     "not support qlx download",
     {constant(0), constant(0), constant(0), atLeast(0x4010000)}},
    {36,
     "Supported low energy night vision",
     "not support low energy night vision",
     {constant(0), constant(0), constant(0), atLeast(0x4020000)}},
    {37, "Supported qlx upload", "not support qlx upload", {constant(0), constant(0), constant(0), atLeast(0x4030000)}},
};

void apply_rule(int32_t index, const CapabilityRule& rule, int32_t deviceType, uint32_t camVer)
{
    const Decision& d = rule.byType[deviceType - 1];
    uint8_t value;
    switch (d.kind) {
    case Kind::Skip:
        return;
    case Kind::Const:
        value = d.below;
        break;
    case Kind::AtLeast:
        value = camVer >= d.target ? 1 : 0;
        break;
    case Kind::Below:
    default:
        value = camVer < d.target ? d.below : d.above;
        break;
    }
    bool yes = d.kind == Kind::Below ? camVer < d.target : value != 0;
    tarn_log_print(2, "libtarn", "CAM_VER[0x%x] TARGET[0x%x] %s\n", camVer, d.target,
                   yes ? rule.supported : rule.notSupported);
    tarn_set_camera_status(index, rule.item, value);
}

// Version, capability rules and the user-connection check of a new session: 1, or 14 when the camera
// refuses the user.
int32_t apply_capability_rules(int32_t index, int32_t sessionId, const char* cameraId, const char* accessToken)
{
    uint8_t major = 0, minor = 0, patch = 0, trial = 0;
    uint16_t product = 0;
    if (tarn_cmd_get_camera_version2(sessionId, &major, &minor, &patch, &trial, &product) != 1)
        return QLX_Result_Success;
    int32_t deviceType = product;
    if (deviceType < 1 || deviceType > 4)
        return QLX_Result_Success;
    uint32_t camVer =
        static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 16 | static_cast<uint32_t>(patch) << 8;
    tarn_network_manage& rec = g_network[index];
    apply_rule(index, kRectMotionFirst, deviceType, camVer);
    if (deviceType != 1 || camVer >= 0x93E00)
        tarn_cmd_get_camera_all_status_req(cameraId, sessionId, &rec.status);
    else
        tarn_log_print(2, "libtarn", "CAM_VER[0x%x] TARGET[0x%x] not support all get API\n", camVer, 0x93E00);
    tarn_set_camera_status(index, TARN_ITEM_DEVICE_TYPE, static_cast<uint8_t>(product));
    for (const CapabilityRule& rule : kCapabilityRules)
        apply_rule(index, rule, deviceType, camVer);
    if (deviceType != 4)
        return QLX_Result_Success;
    if (major == 4 && minor == 4) {
        uint32_t build = static_cast<uint32_t>(patch) * 256 + trial;
        uint8_t value = build >= 0x407 ? 1 : 0;
        tarn_log_print(2, "libtarn",
                       value ? "CAM_VER[0x%x] TARGET[0x%x]Supported reboot, and factory reset\n"
                             : "CAM_VER[0x%x] TARGET[0x%x] not support reboot, and factory reset\n",
                       build, 0x407);
        tarn_set_camera_status(index, TARN_ITEM_REBOOT, value);
        tarn_set_camera_status(index, TARN_ITEM_FACTORY_RESET, value);
    }
    if (camVer < 0x4031100 || rec.isLocal) {
        tarn_log_print(2, "libtarn", "CAM_VER[0x%x] not support check cameraid authentification\n", camVer);
        return QLX_Result_Success;
    }
    tarn_log_print(2, "libtarn", "CAM_VER[0x%x] Supported check cameraid authentification\n", camVer);
    char url[256] = {};
    qlx_make_auth_url(url, sizeof url);
    if (tarn_cmd_check_user_connection_req(sessionId, cameraId, url, accessToken) != 1) {
        TARN_LOG(3, "%s tarn_cmd_check_user_connection failed. force dissconnect.\n");
        return QLX_Result_PasswordRejected;
    }
    TARN_LOG(2, "%s success tarn_cmd_check_user_connection\n");
    return QLX_Result_Success;
}

void start_keepalive_sender(tarn_network_manage& rec, const char* cameraId)
{
    if (rec.keepaliveThread.joinable())
        rec.keepaliveThread.join();  // a sender that already ended on its own
    char* copy = strndup(cameraId, 31);
    if (!copy)
        return;
    rec.keepaliveRunning = 1;
    try {
        rec.keepaliveThread = std::thread(thread_send_keepalive, copy);
    } catch (const std::exception&) {  // no thread, or no memory to start one
        rec.keepaliveRunning = 0;
        free(copy);
    }
}

void stop_keepalive_sender(tarn_network_manage& rec)
{
    {
        std::lock_guard<std::mutex> lock(rec.keepaliveMutex);
        rec.keepaliveRunning = 0;
    }
    rec.keepaliveWake.notify_all();
    if (rec.keepaliveThread.joinable() && rec.keepaliveThread.get_id() != std::this_thread::get_id())
        rec.keepaliveThread.join();
}

void close_session(tarn_network_manage& rec)
{
    int32_t sid = rec.sessionId;
    if (sid == -1)
        return;
    if (is_local_session(sid)) {
        // Only connect and disconnect, under the record mutex, change the socket. shutdown first wakes a
        // send blocked on a full socket, which holds the send lock.
        int fd = rec.localSocket;
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard<std::mutex> lock(rec.sendMutex);
        close(fd);
        rec.localSocket = -1;
    } else {
        P2PS_Session_Close(sid);
        RCH_Destroy(rec.rchId);
    }
}

// P2P attempt with busy retries: the session id, or a negative SDK code.
int32_t connect_p2p(const char* cameraId)
{
    for (int32_t busy = 0;; ++busy) {
        int32_t sid = P2PS_Get_SessionID();
        int32_t r = sid;
        if (sid < 0) {
            TARN_LOG(4, "%s P2PS_Get_SessionID failed. ret[%d]\n", sid);
        } else {
            tarn_connect_manage_add(cameraId, sid);
            tarn_log_print(2, "libtarn", "P2PS_Connect_ByUID_Parallel [%s][%d] sid[%d]\n", cameraId,
                           static_cast<int32_t>(strlen(cameraId)), sid);
            r = P2PS_Connect_ByUID_Parallel(cameraId, sid);
            TARN_LOG(2, "%s P2PS_Connect_ByUID_Parallel finish sid[%d]\n", r);
            tarn_connect_manage_remove(cameraId);
        }
        if (r >= 0)
            return r;
        if (sid >= 0)
            P2PS_Session_Close(sid);
        if (r != P2PS_ER_DEVICE_BUSY || busy >= 4) {
            tarn_log_print(4, "libtarn", "connection failed. err=%d\n", r);
            return r;
        }
        TARN_LOG(2, "%s Camera device is busy. retry connection... [%d]\n", busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(tarn_timing_settings().busyRetryWaitMs.load()));
    }
}

}  // namespace

tarn_network_manage& tarn_network_record(int32_t index) { return g_network[index]; }

int32_t tarn_get_cameraIndex_byCamID(const char* cameraId, uint8_t reserve)
{
    if (!cameraId)
        return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i)
        if (holds_camera(g_network[i], cameraId))
            return i;
    TARN_LOG(2, "%s can not find connected camera. camera_id[%s]\n", cameraId);
    if (!reserve)
        return -1;
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        if (is_free(g_network[i])) {
            g_network[i].reserved = 1;
            copy_text(g_network[i].cameraId, sizeof g_network[i].cameraId, cameraId);
            TARN_LOG(2, "%s payout index [%s][%d]\n", cameraId, i);
            return i;
        }
    }
    return -1;
}

int32_t tarn_get_reserve_cameraIndex_byCamID(const char* cameraId)
{
    int32_t index = tarn_get_cameraIndex_byCamID(cameraId, 1);
    if (index >= 0 && !g_network[index].isConnect)
        g_network[index].connecting = 1;
    return index;
}

int32_t tarn_find_cameraIndex(const char* cameraId) { return tarn_get_cameraIndex_byCamID(cameraId, 0); }

int32_t tarn_find_cameraIndex_bySessionId(int32_t sessionId)
{
    if (sessionId == -1)
        return -1;
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i)
        if (g_network[i].isConnect && g_network[i].sessionId == sessionId)
            return i;
    return -1;
}

void tarn_get_cameraId_byIndex(int32_t index, char* out)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    memcpy(out, g_network[index].cameraId, sizeof g_network[index].cameraId);
}

bool tarn_network_isconnect(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    return index >= 0 && g_network[index].isConnect && !g_network[index].disconnected;
}

bool tarn_isLocalConnection(int32_t sessionId)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    return index >= 0 && g_network[index].isLocal;
}

int32_t tarn_getConnectionType(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    return index < 0 ? 0 : g_network[index].connectionType.load();
}

bool tarn_getLocalIpAddressbySessionId(int32_t sessionId, char* out)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return false;
    }
    if (!g_network[index].isLocal) {
        TARN_LOG(4, "%s current connection is global\n");
        return false;
    }
    memcpy(out, g_network[index].localIp, sizeof g_network[index].localIp);
    return true;
}

int32_t tarn_network_registCB(const char* cameraId, tarn_connection_info_cb callback, void* context)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = g_network[index];
    std::lock_guard<std::mutex> lock(rec.callbackMutex);
    rec.connectionInfoCallback = callback;
    rec.connectionInfoContext = context;
    rec.disconnectNotified = 0;
    return QLX_Result_Success;
}

int32_t tarn_set_network_changes_handler(const char* cameraId, tarn_change_handler handler, void* context)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = g_network[index];
    std::lock_guard<std::mutex> lock(rec.callbackMutex);
    rec.changeHandlers[0] = handler;
    rec.changeContexts[0] = context;
    return QLX_Result_Success;
}

int32_t tarn_get_last_connect_error() { return g_lastConnectError; }

bool tarn_has_change_handler(int32_t index)
{
    tarn_network_manage& rec = g_network[index];
    std::lock_guard<std::mutex> lock(rec.callbackMutex);
    for (auto handler : rec.changeHandlers)
        if (handler)
            return true;
    return false;
}

void tarn_notify_camera_changes(int32_t index, int32_t eventId, void* value)
{
    tarn_network_manage& rec = g_network[index];
    tarn_change_handler handlers[TARN_CHANGE_SLOTS];
    void* contexts[TARN_CHANGE_SLOTS];
    {
        std::lock_guard<std::mutex> lock(rec.callbackMutex);
        memcpy(handlers, rec.changeHandlers, sizeof handlers);
        memcpy(contexts, rec.changeContexts, sizeof contexts);
    }
    for (int32_t i = 0; i < TARN_CHANGE_SLOTS; ++i)
        if (handlers[i])
            handlers[i](eventId, contexts[i], value);
}

uint8_t tarn_get_camera_status(int32_t index, int32_t item)
{
    if (index < 0 || index >= TARN_MAX_CAMERA || item < 0 || item >= TARN_STATUS_ITEMS)
        return 255;
    return g_network[index].status.items[item];
}

uint8_t tarn_get_camera_status_byCamID(const char* cameraId, int32_t item)
{
    return tarn_get_camera_status(tarn_find_cameraIndex(cameraId), item);
}

int32_t tarn_set_camera_status(int32_t index, int32_t item, uint8_t value)
{
    if (index < 0 || index >= TARN_MAX_CAMERA || item < 1 || item >= TARN_STATUS_ITEMS)
        return QLX_Result_NotFound;
    uint8_t old = g_network[index].status.items[item].exchange(value);
    TARN_LOG(1, "%s index[%d] target[%d] value[%d]->[%d]\n", index, item, old, value);
    return QLX_Result_Success;
}

void tarn_reset_camera_status(tarn_status_block* status)
{
    status->formatMajor = 255;
    status->formatMinor = 255;
    for (auto& item : status->items)
        item = 255;
    std::lock_guard<std::mutex> lock(status->textMutex);
    memset(status->versionText, 0, sizeof status->versionText);
}

int32_t tarn_set_camera_version_text(const char* cameraId, const char* text)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_NotFound;
    tarn_status_block& status = g_network[index].status;
    std::lock_guard<std::mutex> lock(status.textMutex);
    copy_text(status.versionText, sizeof status.versionText, text);
    return QLX_Result_Success;
}

bool tarn_get_camera_version_text(const char* cameraId, char* out)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return false;
    tarn_status_block& status = g_network[index].status;
    std::lock_guard<std::mutex> lock(status.textMutex);
    memcpy(out, status.versionText, sizeof status.versionText);
    return true;
}

int32_t tarn_connectCameraEx(const char* cameraId, const char* accessToken, int32_t* sessionIdOut, uint8_t reconnect,
                             const char* cameraPassword)
{
    if (!sessionIdOut) {
        TARN_LOG(3, "%s %s\n", "session_id is null");
        return QLX_Result_InvalidParameter;
    }
    if (!cameraId)
        return QLX_Result_InvalidParameter;
    int32_t index = tarn_get_cameraIndex_byCamID(cameraId, reconnect ? 0 : 1);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_network_manage* rec = &g_network[index];
    bool effectiveReconnect = reconnect;
    char keptPassword[sizeof rec->cameraPassword], keptToken[sizeof rec->accessToken];
    if (rec->isConnect && rec->disconnected && !reconnect) {
        TARN_LOG(2, "%s already connected, but conection is down. reconnct.\n");
        tarn_disconnectCameraEx(rec->sessionId, 1);
        effectiveReconnect = true;
        // A caller that only wants the session brings no credentials: the kept ones bring it back.
        memcpy(keptPassword, rec->cameraPassword, sizeof keptPassword);
        memcpy(keptToken, rec->accessToken, sizeof keptToken);
        if (!cameraPassword && rec->isLocal)
            cameraPassword = keptPassword;
        if (!accessToken && !rec->isLocal)
            accessToken = keptToken;
    }
    if (rec->isConnect && !rec->disconnected && rec->sessionId != -1 && !rec->connecting) {
        *sessionIdOut = rec->sessionId;
        return QLX_Result_Success;
    }

    std::unique_lock<std::mutex> lock(rec->mutex);
    bool wasLost = rec->disconnected && !reconnect;
    int32_t other = tarn_find_cameraIndex(cameraId);
    if (other >= 0 && other != index) {
        TARN_LOG(2, "%s already connected another index camera_index[%d] tmp_index[%d]\n", other, index);
        rec->reserved = 0;
        lock.unlock();
        index = other;
        rec = &g_network[index];
        lock = std::unique_lock<std::mutex>(rec->mutex);
    }
    if (rec->isConnect && !rec->disconnected && rec->sessionId != -1) {
        *sessionIdOut = rec->sessionId;
        rec->connecting = 0;
        return QLX_Result_Success;
    }
    auto fail = [&](int32_t code, int32_t result) {
        rec->reserved = 0;
        rec->connecting = 0;
        g_lastConnectError = code;
        return result;
    };

    rec->connecting = 1;
    bool local = effectiveReconnect && rec->isConnect ? rec->isLocal.load() : strlen(cameraId) < 16;
    if (local) {
        TARN_LOG(2, "%s IP DIRECT camera_id[%s] len[%d]\n", cameraId, static_cast<int32_t>(strlen(cameraId)));
        if (!cameraPassword) {
            TARN_LOG(4, "%s camera password is null\n");
            return fail(8, 14);
        }
        char address[16];
        copy_text(address, sizeof address, cameraId);
        int32_t fd = -1;
        if (local_tcp_connect(address, TARN_LOCAL_PORT, &fd) != 1)
            return fail(g_lastConnectError, 7);
        int32_t sid = next_local_session_id();
        *sessionIdOut = sid;
        if (!effectiveReconnect)
            set_camera_id(*rec, cameraId);
        {
            std::lock_guard<std::mutex> lock(rec->sendMutex);
            rec->localSocket = fd;
            rec->sessionId = sid;
        }
        rec->isLocal = 1;
        copy_text(rec->localIp, sizeof rec->localIp, address);
        rec->connectionType = 4;
    } else {
        if (strlen(cameraId) < 20) {
            TARN_LOG(4, "%s Invalid uuid by global [%s]\n", cameraId);
            return fail(7, 7);
        }
        int32_t sid = connect_p2p(cameraId);
        if (sid < 0)
            return fail(sid, 7);
        TARN_LOG(2, "%s P2PS_Set_Partial_Encryption ret=%d\n", P2PS_Set_Partial_Encryption(sid, 0));
        int32_t rch = RCH_Create(sid, 10000, TARN_COMMAND_CHANNEL);
        if (rch < 0) {
            TARN_LOG(4, "%s ret=[%d]\n", rch);
            P2PS_Session_Close(sid);
            return fail(6, 7);
        }
        tarn_log_print(2, "libtarn", "connection ok. session_id[%d] rch_index[%d]\n", sid, rch);
        *sessionIdOut = sid;
        if (!effectiveReconnect)
            set_camera_id(*rec, cameraId);
        rec->rchId = rch;
        rec->sessionId = sid;
        rec->isLocal = 0;
        int32_t r = P2PS_Session_Check(sid, &rec->sessionInfo);
        if (r == 0) {
            static const int32_t kTypeOfMode[] = {1, 2, 3};
            int32_t mode = rec->sessionInfo.Mode;
            rec->connectionType = mode >= 0 && mode <= 2 ? kTypeOfMode[mode] : 0;
        } else {
            TARN_LOG(4, "%s ret=%d\n", r);
        }
    }
    rec->isConnect = 1;
    rec->disconnected = 0;
    rec->reserved = 0;

    // The session is up: its threads, status and the first requests.
    start_keepalive_sender(*rec, cameraId);
    tarn_reset_camera_status(&rec->status);
    if (!effectiveReconnect || accessToken)
        copy_text(rec->accessToken, sizeof rec->accessToken, accessToken);
    rec->disconnectNotified = 0;
    g_lastConnectError = 0;
    int32_t result = 1;
    bool forceDisconnect = false;
    int32_t r = tarn_start_command_thread(*sessionIdOut);
    if (r != 1) {
        tarn_log_print(4, "libtarn", "tarn_start_command_thread failed. ret=%d\n", r);
        // Without its receive thread the session can never answer: close it rather than leave it half open.
        result = r;
        forceDisconnect = true;
    } else {
        if (local) {
            r = tarn_cmd_check_password_req2(*sessionIdOut, cameraPassword);
            if (r != 1) {
                TARN_LOG(3, "%s camera password not match. ret[%d]\n", r);
                result = 14;
                forceDisconnect = true;
            } else {
                TARN_LOG(2, "%s success check camera password.\n");
                if (!reconnect)
                    copy_text(rec->cameraPassword, sizeof rec->cameraPassword, cameraPassword);
            }
        }
        if (!forceDisconnect) {
            result = apply_capability_rules(index, *sessionIdOut, cameraId, rec->accessToken);
            forceDisconnect = result == 14;
        }
    }
    tarn_reset_keepalive_time(cameraId);
    tarn_pause_keepalive(cameraId, 0);
    if (wasLost && result == 1 && tarn_has_change_handler(index))
        rec->reconnectedPending = 1;
    rec->connecting = 0;
    if (result == 1)
        rec->autoReconnect = 1;
    TARN_LOG(2, "%s [%s] result[%d]\n", cameraId, result);
    lock.unlock();
    if (forceDisconnect) {
        TARN_LOG(2, "%s force_dissconnect\n");
        tarn_disconnectCameraEx(*sessionIdOut, effectiveReconnect ? 1 : 0);
        *sessionIdOut = 0;
    }
    return result;
}

int32_t tarn_disconnectCameraEx(int32_t sessionId, uint8_t keepForReconnect)
{
    TARN_LOG(2, "%s session_id[%d] reconnect[%d]\n", sessionId, keepForReconnect);
    if (sessionId == -1) {
        TARN_LOG(2, "%s already disconnected... [%d]\n", sessionId);
        return QLX_Result_Success;
    }
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_network_manage& rec = g_network[index];
    rec.disconnecting = 1;
    stop_keepalive_sender(rec);
    std::lock_guard<std::mutex> lock(rec.mutex);
    int32_t r = tarn_stop_command_thread(sessionId);
    if (r != 1)
        tarn_log_print(4, "libtarn", "tarn_stop_command_thread failed. ret=%d\n", r);
    close_session(rec);
    rec.sessionId = -1;
    rec.rchId = -1;
    rec.connectionType = 0;
    if (keepForReconnect) {
        rec.disconnected = 1;
    } else {
        rec.disconnected = 0;
        rec.reconnectedPending = 0;
        rec.autoReconnect = 0;
        {
            std::lock_guard<std::mutex> tableLock(g_tableMutex);
            rec.isConnect = 0;
            memset(rec.cameraId, 0, sizeof rec.cameraId);
        }
        memset(rec.localIp, 0, sizeof rec.localIp);
        memset(rec.accessToken, 0, sizeof rec.accessToken);
        memset(rec.cameraPassword, 0, sizeof rec.cameraPassword);
    }
    tarn_reset_camera_status(&rec.status);
    TARN_LOG(2, "%s ret[%d]\n", r);
    rec.disconnecting = 0;
    return r;
}

int32_t tarn_disconnectCameraByCameraId(const char* cameraId)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!cameraId)
        return QLX_Result_InvalidParameter;
    int32_t pending = tarn_connect_manage_find(cameraId);
    if (pending >= 0) {
        TARN_LOG(2, "%s camera_id[%s] give up connect.\n", cameraId);
        P2PS_Connect_Stop_BySID(pending);
    }
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(2, "%s not connected...\n");
        return QLX_Result_Success;
    }
    tarn_network_manage& rec = g_network[index];
    std::unique_lock<std::mutex> lock(rec.mutex);
    if (pending >= 0)
        tarn_connect_manage_stop_all(cameraId);
    if (rec.sessionId == -1) {
        {
            std::lock_guard<std::mutex> tableLock(g_tableMutex);
            rec.isConnect = 0;
            rec.reserved = 0;
        }
        rec.connectionType = 0;
        rec.disconnected = 0;
        rec.reconnectedPending = 0;
        rec.autoReconnect = 0;
        TARN_LOG(2, "%s already disconected. reset flag.\n");
        return QLX_Result_Success;
    }
    int32_t sid = rec.sessionId;
    lock.unlock();
    int32_t result = tarn_disconnectCameraEx(sid, 0);
    TARN_LOG(2, "%s result[%d]\n", result);
    return result;
}

int32_t tarn_disconnect_all_camera(uint8_t global)
{
    TARN_LOG(2, "%s global = %d\n", global);
    for (auto& rec : g_network) {
        if (!rec.isConnect)
            continue;
        if ((global == 1 && rec.isLocal) || (global == 0 && !rec.isLocal))
            continue;
        int32_t sid = rec.sessionId;
        if (sid == -1) {
            TARN_LOG(2, "%s already disconnected... [%d]\n", sid);
            continue;
        }
        tarn_disconnectCameraEx(sid, 0);
    }
    return QLX_Result_Success;
}

int32_t tarn_sendCommand(int32_t sessionId, const void* data, int32_t length)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_network_manage& rec = g_network[index];
    if (rec.disconnected) {
        TARN_LOG(4, "%s %s\n", "dissconnected camera");
        return QLX_Result_InvalidState;
    }
    if (is_local_session(sessionId)) {
        std::lock_guard<std::mutex> lock(rec.sendMutex);
        if (rec.sessionId != sessionId || rec.localSocket < 0)
            return QLX_Result_Failure;
        return send_all(rec.localSocket, data, length);
    }
    int32_t r = RCH_Write(rec.rchId, static_cast<const char*>(data), static_cast<uint32_t>(length));
    if (r < 0) {
        TARN_LOG(4, "%s ret=%d\n", r);
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

int32_t tarn_recvCommand(int32_t sessionId, int32_t timeoutMs, void* buffer, int32_t size, int32_t* received)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0)
        return QLX_Result_Failure;
    *received = 0;
    if (is_local_session(sessionId)) {
        pollfd p{socket_of(g_network[index], sessionId), POLLIN, 0};
        if (p.fd < 0)
            return QLX_Result_Failure;
        int r = poll(&p, 1, timeoutMs);
        if (r == 0)
            return QLX_Result_Timeout;
        if (r < 0) {
            if (errno == EINTR)
                return QLX_Result_Timeout;
            TARN_LOG(4, "%s select failed errno[%d]\n", errno);
            return QLX_Result_Failure;
        }
        ssize_t n = recv(p.fd, buffer, static_cast<size_t>(size), 0);
        if (n < 0)
            TARN_LOG(4, "%s local recv failed errno[%d]\n", errno);
        *received = static_cast<int32_t>(n);
        return QLX_Result_Success;
    }
    int32_t n = RCH_Read(g_network[index].rchId, static_cast<char*>(buffer), static_cast<uint32_t>(size),
                         static_cast<uint32_t>(timeoutMs));
    if (n >= 0) {
        *received = n;
        return QLX_Result_Success;
    }
    if (n == RCH_ER_TIMEOUT)
        return QLX_Result_Timeout;
    TARN_LOG(4, "%s ret=%d\n", n);
    return QLX_Result_Failure;
}

int32_t tarn_open_channel(const char* cameraId, int32_t channel, int32_t* handle)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = g_network[index];
    if (rec.isLocal) {
        int32_t fd = -1;
        if (local_tcp_connect(rec.localIp, static_cast<uint16_t>(channel), &fd) != 1)
            return QLX_Result_NotFound;
        *handle = fd;
        return QLX_Result_Success;
    }
    tarn_log_print(2, "libtarn", "RCH_Create session_id:%d channel:%d\n", rec.sessionId.load(), channel);
    int32_t rch = RCH_Create(rec.sessionId, 10000, static_cast<uint8_t>(channel));
    if (rch < 0) {
        TARN_LOG(4, "%s ret=[%d]\n", rch);
        return QLX_Result_NotFound;
    }
    tarn_log_print(2, "libtarn", "create new channel ok. session_id[%d] rch_index[%d]\n", rec.sessionId.load(), rch);
    *handle = rch;
    return QLX_Result_Success;
}

int32_t tarn_send_command_channel(const char* cameraId, int32_t handle, const void* data, int32_t length)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_network_manage& rec = g_network[index];
    if (!rec.isConnect || rec.disconnected) {
        TARN_LOG(4, "%s %s\n", rec.isConnect ? "dissconnected camera" : "do not connected camera.");
        return QLX_Result_InvalidState;
    }
    if (rec.isLocal)
        return send_all(handle, data, length);
    // Throttle: never pile more than 2 MiB on the channel; wait (at most 31 x 100 ms) until under 1 MiB.
    RCH_Status status{};
    if (RCH_Status_Check(handle, &status) == 0 && status.BufSizeInSendQueue > kSendQueueHigh) {
        TARN_LOG(1, "%s BufSizeInSendQueue=[%lu]\n", static_cast<unsigned long>(status.BufSizeInSendQueue));
        for (int32_t wait = 0;; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (RCH_Status_Check(handle, &status) != 0) {
                TARN_LOG(3, "%s failed status check. BufSizeInSendQueue=[%lu]\n",
                         static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            if (status.BufSizeInSendQueue < kSendQueueLow) {
                TARN_LOG(1, "%s send waito ok. BufSizeInSendQueue=[%lu]\n",
                         static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            if (wait >= 30) {
                TARN_LOG(3, "%s timeout... BufSizeInSendQueue=[%lu]\n",
                         static_cast<unsigned long>(status.BufSizeInSendQueue));
                break;
            }
            TARN_LOG(1, "%s waiting clear buffer... BufSizeInSendQueue=[%lu]\n",
                     static_cast<unsigned long>(status.BufSizeInSendQueue));
        }
    }
    int32_t r = RCH_Write(handle, static_cast<const char*>(data), static_cast<uint32_t>(length));
    if (r < 0) {
        TARN_LOG(4, "%s RCH_Write failed ret=%d\n", r);
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

int32_t tarn_close_channel(const char* cameraId, int32_t handle)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    int32_t r = g_network[index].isLocal ? close(handle) : RCH_Destroy(handle);
    TARN_LOG(2, "%s close result = %d\n", r);
    return QLX_Result_Success;
}

bool tarn_network_initialized() { return g_networkInitialized; }

int32_t tarn_networkInitializeP2POnly()
{
    TARN_LOG(2, "%s\n");
    P2PS_Set_Max_Session_Number(32);
    int32_t r = P2PS_Initialize2(0);
    if (r != 0 && r != P2PS_ER_ALREADY_INITIALIZED) {
        TARN_LOG(4, "%s ret=%d\n", r);
        return QLX_Result_Failure;
    }
    r = RCH_Initialize();
    if (r < 0 && r != RCH_ER_ALREADY_INITIALIZED) {
        TARN_LOG(4, "%s ret=%d\n", r);
        return QLX_Result_Failure;
    }
    P2PS_Setup_LANConnection_Timeout(1000);
    return QLX_Result_Success;
}

int32_t tarn_networkInitialize(uint8_t useP2P)
{
    TARN_LOG(2, "%s\n");
    if (g_networkInitialized) {
        tarn_log_print(4, "libtarn", "already initialized\n");
        return QLX_Result_Success;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tarn_log_print(2, "libtarn", "curl_version=%s\n", curl_version());
    for (auto& rec : g_network) {
        rec.isConnect = rec.connecting = rec.disconnecting = rec.isLocal = 0;
        rec.sessionId = -1;
        rec.rchId = -1;
        rec.connectionType = 0;
        rec.keepaliveRunning = 0;
        rec.disconnectNotified = rec.disconnected = rec.reserved = 0;
        rec.reconnectedPending = rec.autoReconnect = 0;
        memset(rec.cameraId, 0, sizeof rec.cameraId);
        memset(rec.accessToken, 0, sizeof rec.accessToken);
        memset(rec.cameraPassword, 0, sizeof rec.cameraPassword);
        memset(rec.localIp, 0, sizeof rec.localIp);
        std::lock_guard<std::mutex> lock(rec.callbackMutex);
        rec.connectionInfoCallback = nullptr;
        rec.connectionInfoContext = nullptr;
        for (int32_t i = 0; i < TARN_CHANGE_SLOTS; ++i) {
            rec.changeHandlers[i] = nullptr;
            rec.changeContexts[i] = nullptr;
        }
    }
    if (useP2P) {
        if (tarn_networkInitializeP2POnly() != 1) {
            curl_global_cleanup();
            return QLX_Result_Failure;
        }
    } else {
        TARN_LOG(2, "%s Skip P2P initialize\n");
    }
    int32_t r = tarn_initialize_command();
    if (r != 1) {
        tarn_log_print(4, "libtarn", "tarn_initialize_command failed\n");
        return r;
    }
    g_networkInitialized = true;
    tarn_start_retry_thread();
    return QLX_Result_Success;
}

int32_t tarn_networkFinalize()
{
    TARN_LOG(2, "%s\n");
    if (!g_networkInitialized) {
        tarn_log_print(4, "libtarn", "not exec initialized yet\n");
        return QLX_Result_InvalidState;
    }
    tarn_stop_retry_thread();
    tarn_connect_manage_stop_all(nullptr);
    for (auto& rec : g_network)
        if (rec.isConnect && rec.sessionId != -1)
            tarn_disconnectCameraEx(rec.sessionId, 0);
    int32_t r = tarn_finalize_command();
    if (r != 1)
        tarn_log_print(4, "libtarn", "tarn_finalize_command failed\n");
    int32_t rch = RCH_DeInitialize();
    if (rch == RCH_ER_NOT_INITIALIZED)
        r = 1;
    else if (rch != 0) {
        tarn_log_print(4, "libtarn", "RCH_DeInitialize failed\n");
        r = 8;
    }
    int32_t p2p = P2PS_DeInitialize();
    if (p2p == P2PS_ER_NOT_INITIALIZED)
        r = r == 8 ? 8 : 1;
    else if (p2p != 0) {
        tarn_log_print(4, "libtarn", "P2PS_DeInitialize failed\n");
        r = 8;
    }
    for (auto& rec : g_network) {
        std::lock_guard<std::mutex> tableLock(g_tableMutex);
        rec.isConnect = rec.connecting = rec.reserved = rec.disconnected = 0;
        rec.sessionId = -1;
        memset(rec.cameraId, 0, sizeof rec.cameraId);
    }
    curl_global_cleanup();
    g_networkInitialized = false;
    return r;
}
