// Connect, disconnect and the session layer's life cycle.
#include "tarn_network.h"

#include "p2p_channel.h"
#include "qlx_api.h"
#include "qlx_auth.h"
#include "tarn_capability.h"
#include "tarn_cmd_session.h"
#include "tarn_command.h"
#include "tarn_connect_manage.h"
#include "tarn_keepalive.h"
#include "tarn_log.h"

#include <cstring>
#include <curl/curl.h>

namespace {

std::atomic<bool> g_networkInitialized{false};

// Version, capability items and the user-connection check of a new session: 1, or 14 when the camera
// refuses the user.
int32_t set_up_session(int32_t index, int32_t sessionId, const char* cameraId, const char* accessToken)
{
    tarn_camera_version version;
    if (tarn_cmd_get_camera_version2(sessionId, &version.major, &version.minor, &version.patch, &version.trial,
                                     &version.product) != QLX_Result_Success)
        return QLX_Result_Success;
    if (!version.known_type())
        return QLX_Result_Success;
    uint32_t camVer = version.number();
    tarn_network_manage& rec = tarn_network_record(index);
    tarn_capability_preset(index, version);
    if (version.product != 1 || camVer >= 0x93E00)
        tarn_cmd_get_camera_all_status_req(cameraId, sessionId, &rec.status);
    else
        tarn_log_print(2, "libtarn", "CAM_VER[0x%x] TARGET[0x%x] not support all get API\n", camVer, 0x93E00);
    tarn_capability_apply(index, version);
    if (version.product != 4)
        return QLX_Result_Success;
    if (camVer < 0x4031100 || rec.isLocal) {
        tarn_log_print(2, "libtarn", "CAM_VER[0x%x] not support check cameraid authentification\n", camVer);
        return QLX_Result_Success;
    }
    tarn_log_print(2, "libtarn", "CAM_VER[0x%x] Supported check cameraid authentification\n", camVer);
    char url[256] = {};
    qlx_make_auth_url(url, sizeof url);
    if (tarn_cmd_check_user_connection_req(sessionId, cameraId, url, accessToken) != QLX_Result_Success) {
        tarn_log_print(3, "libtarn", "%s tarn_cmd_check_user_connection failed. force dissconnect.\n",
                       "apply_capability_rules");
        return QLX_Result_PasswordRejected;
    }
    tarn_log_print(2, "libtarn", "%s success tarn_cmd_check_user_connection\n", "apply_capability_rules");
    return QLX_Result_Success;
}

void close_session(tarn_network_manage& rec)
{
    int32_t sid = rec.sessionId;
    if (sid != -1)
        tarn_link(tarn_is_local_session(sid)).close(rec);
}

// What one connect works with: the camera's record, the caller's credentials (or, for a lost session
// that is brought back, the kept ones) and whether the session is a reconnection.
struct connect_request {
    const char* cameraId;
    const char* accessToken;
    const char* cameraPassword;
    uint8_t reconnect;        // as the caller asked
    bool effectiveReconnect;  // also when a lost session is brought back
    int32_t index = -1;
    tarn_network_manage* rec = nullptr;
    bool local = false;
    char keptPassword[sizeof tarn_network_manage::cameraPassword] = {};
    char keptToken[sizeof tarn_network_manage::accessToken] = {};
};

// Log lines of the connect's steps carry the name of the export they serve.
constexpr const char* kConnect = "tarn_connectCameraEx";

bool session_up(const tarn_network_manage& rec) { return rec.isConnect && !rec.disconnected && rec.sessionId != -1; }

// A record still marked connected whose session went down is closed first and connected again; a caller
// that only wants the session brings no credentials, so the kept ones bring it back.
void revive_lost_session(connect_request& c)
{
    tarn_network_manage& rec = *c.rec;
    if (!rec.isConnect || !rec.disconnected || c.reconnect)
        return;
    tarn_log_print(2, "libtarn", "%s already connected, but conection is down. reconnct.\n", kConnect);
    tarn_disconnectCameraEx(rec.sessionId, 1);
    c.effectiveReconnect = true;
    memcpy(c.keptPassword, rec.cameraPassword, sizeof c.keptPassword);
    memcpy(c.keptToken, rec.accessToken, sizeof c.keptToken);
    if (!c.cameraPassword && rec.isLocal)
        c.cameraPassword = c.keptPassword;
    if (!c.accessToken && !rec.isLocal)
        c.accessToken = c.keptToken;
}

// Another record connected to the same camera meanwhile: the connect goes on with that one (its mutex
// held), and the record reserved for it is given back.
void move_to_connected_record(connect_request& c, std::unique_lock<std::mutex>& lock)
{
    const int32_t other = tarn_find_cameraIndex(c.cameraId);
    if (other < 0 || other == c.index)
        return;
    tarn_log_print(2, "libtarn", "%s already connected another index camera_index[%d] tmp_index[%d]\n", kConnect, other,
                   c.index);
    c.rec->reserved = 0;
    lock.unlock();
    c.index = other;
    c.rec = &tarn_network_record(other);
    lock = std::unique_lock<std::mutex>(c.rec->mutex);
}

int32_t connect_failed(tarn_network_manage& rec, int32_t lastError, int32_t result)
{
    rec.reserved = 0;
    rec.connecting = 0;
    tarn_set_last_connect_error(lastError);
    return result;
}

// Opens the command link and marks the record connected: 1, or the connect's failure.
int32_t open_session(connect_request& c, int32_t* sessionIdOut)
{
    tarn_network_manage& rec = *c.rec;
    if (c.local) {
        tarn_log_print(2, "libtarn", "%s IP DIRECT camera_id[%s] len[%d]\n", kConnect, c.cameraId,
                       static_cast<int32_t>(strlen(c.cameraId)));
        if (!c.cameraPassword) {
            tarn_log_print(4, "libtarn", "%s camera password is null\n", kConnect);
            return connect_failed(rec, 8, QLX_Result_PasswordRejected);
        }
    }
    if (tarn_link(c.local).open(rec, c.cameraId, sessionIdOut) != QLX_Result_Success)
        return connect_failed(rec, tarn_get_last_connect_error(), QLX_Result_NotFound);
    if (!c.effectiveReconnect)
        tarn_set_record_camera_id(rec, c.cameraId);
    // Counted before the record shows the session open: a watcher never takes the new one for its own.
    ++rec.sessionsOpened;
    rec.isConnect = 1;
    rec.disconnected = 0;
    rec.reserved = 0;
    return QLX_Result_Success;
}

// A local camera proves the caller knows its password; the password is kept for reconnections.
int32_t check_camera_password(connect_request& c, int32_t sessionId)
{
    if (!c.local)
        return QLX_Result_Success;
    int32_t r = tarn_cmd_check_password_req2(sessionId, c.cameraPassword);
    if (r != QLX_Result_Success) {
        tarn_log_print(3, "libtarn", "%s camera password not match. ret[%d]\n", kConnect, r);
        return QLX_Result_PasswordRejected;
    }
    tarn_log_print(2, "libtarn", "%s success check camera password.\n", kConnect);
    if (!c.reconnect)
        tarn_copy_text(c.rec->cameraPassword, sizeof c.rec->cameraPassword, c.cameraPassword);
    return QLX_Result_Success;
}

// The session is up: its threads, status and the first requests. 1, or why the session must be closed.
int32_t set_up_new_session(connect_request& c, int32_t sessionId)
{
    tarn_network_manage& rec = *c.rec;
    tarn_start_keepalive_sender(rec, c.cameraId);
    tarn_reset_camera_status(&rec.status);
    if (!c.effectiveReconnect || c.accessToken)
        tarn_copy_text(rec.accessToken, sizeof rec.accessToken, c.accessToken);
    rec.disconnectNotified = 0;
    tarn_set_last_connect_error(0);
    int32_t r = tarn_start_command_thread(sessionId);
    if (r != QLX_Result_Success) {
        // Without its receive thread the session can never answer.
        tarn_log_print(4, "libtarn", "tarn_start_command_thread failed. ret=%d\n", r);
        return r;
    }
    r = check_camera_password(c, sessionId);
    if (r != QLX_Result_Success)
        return r;
    return set_up_session(c.index, sessionId, c.cameraId, rec.accessToken);
}

// The keepalive runs from now on, and the record tells what came of the connect.
void finish_connect(connect_request& c, bool wasLost, int32_t result)
{
    tarn_network_manage& rec = *c.rec;
    tarn_reset_keepalive_time(c.cameraId);
    tarn_pause_keepalive(c.cameraId, 0);
    if (wasLost && result == QLX_Result_Success && tarn_has_change_handler(c.index))
        rec.reconnectedPending = 1;
    rec.connecting = 0;
    if (result == QLX_Result_Success)
        rec.autoReconnect = 1;
    tarn_log_print(2, "libtarn", "%s [%s] result[%d]\n", kConnect, c.cameraId, result);
}

// Marks every record of the table free.
template <class Clear>
void for_each_record(Clear clear)
{
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i)
        clear(tarn_network_record(i));
}

}  // namespace

int32_t tarn_connectCameraEx(const char* cameraId, const char* accessToken, int32_t* sessionIdOut, uint8_t reconnect,
                             const char* cameraPassword)
{
    if (!sessionIdOut) {
        TARN_LOG(3, "%s %s\n", "session_id is null");
        return QLX_Result_InvalidParameter;
    }
    if (!cameraId)
        return QLX_Result_InvalidParameter;
    connect_request c{cameraId, accessToken, cameraPassword, reconnect, reconnect != 0};
    c.index = tarn_get_cameraIndex_byCamID(cameraId, reconnect ? 0 : 1);
    if (c.index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    c.rec = &tarn_network_record(c.index);
    revive_lost_session(c);
    if (session_up(*c.rec) && !c.rec->connecting) {
        *sessionIdOut = c.rec->sessionId;
        return QLX_Result_Success;
    }

    std::unique_lock<std::mutex> lock(c.rec->mutex);
    const bool wasLost = c.rec->disconnected && !reconnect;
    move_to_connected_record(c, lock);
    if (session_up(*c.rec)) {
        *sessionIdOut = c.rec->sessionId;
        c.rec->connecting = 0;
        return QLX_Result_Success;
    }
    c.rec->connecting = 1;
    c.local = c.effectiveReconnect && c.rec->isConnect ? c.rec->isLocal.load() : strlen(cameraId) < 16;
    if (int32_t r = open_session(c, sessionIdOut); r != QLX_Result_Success)
        return r;
    const int32_t result = set_up_new_session(c, *sessionIdOut);
    finish_connect(c, wasLost, result);
    lock.unlock();
    if (result == QLX_Result_Success)
        return result;
    // A session whose set-up failed is closed rather than left half open.
    tarn_log_print(2, "libtarn", "%s force_dissconnect\n", kConnect);
    tarn_disconnectCameraEx(*sessionIdOut, c.effectiveReconnect ? 1 : 0);
    *sessionIdOut = 0;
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
    tarn_network_manage& rec = tarn_network_record(index);
    rec.disconnecting = 1;
    tarn_stop_keepalive_sender(rec);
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
            std::lock_guard<std::mutex> tableLock(tarn_session_table_mutex());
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
    tarn_network_manage& rec = tarn_network_record(index);
    std::unique_lock<std::mutex> lock(rec.mutex);
    if (pending >= 0)
        tarn_connect_manage_stop_all(cameraId);
    if (rec.sessionId == -1) {
        {
            std::lock_guard<std::mutex> tableLock(tarn_session_table_mutex());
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
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        tarn_network_manage& rec = tarn_network_record(i);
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
    for_each_record([](tarn_network_manage& rec) {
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
    });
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
    for_each_record([](tarn_network_manage& rec) {
        if (rec.isConnect && rec.sessionId != -1)
            tarn_disconnectCameraEx(rec.sessionId, 0);
    });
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
    for_each_record([](tarn_network_manage& rec) {
        std::lock_guard<std::mutex> tableLock(tarn_session_table_mutex());
        rec.isConnect = rec.connecting = rec.reserved = rec.disconnected = 0;
        rec.sessionId = -1;
        memset(rec.cameraId, 0, sizeof rec.cameraId);
    });
    curl_global_cleanup();
    g_networkInitialized = false;
    return r;
}
