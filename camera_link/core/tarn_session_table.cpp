/*
 * Keeps one record per camera index in a fixed table of 256 and finds a camera's index by its id
 * or by its session id. Lookups by id run under the table mutex and match a record only while it
 * is connected, connecting or reserved. When asked, a lookup also claims a free record, in the
 * same locked pass as the search. Status items are atomics read and written without the table
 * mutex, and the version text has its own mutex. Handlers and callbacks are guarded by each
 * record's callbackMutex, and notifications call the handlers only after releasing it.
 */
#include "tarn_session_table.h"

#include "qlx_api.h"
#include "tarn_log.h"

#include <cstdio>
#include <cstring>

namespace {

// The index is the camera index. Records never move, so references from tarn_network_record stay
// valid for the life of the process.
tarn_network_manage g_network[TARN_MAX_CAMERA];
std::mutex g_tableMutex;

// Under the table mutex.
bool holds_camera(const tarn_network_manage& rec, const char* cameraId)
{
    // A record that is only flagged disconnected does not match its old id, even when the id is
    // unchanged.
    return (rec.isConnect || rec.connecting || rec.reserved) && strcmp(rec.cameraId, cameraId) == 0;
}

bool is_free(const tarn_network_manage& rec)
{
    // A record is free only when every flag is clear and no session id is left. A record still
    // marked disconnected is therefore not given out again.
    return !rec.isConnect && !rec.disconnected && !rec.reserved && !rec.connecting && rec.sessionId == -1;
}

}  // namespace

// No range check: callers pass 0 to TARN_MAX_CAMERA - 1.
tarn_network_manage& tarn_network_record(int32_t index) { return g_network[index]; }

int32_t tarn_get_cameraIndex_byCamID(const char* cameraId, uint8_t reserve)
{
    if (!cameraId)
        return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // The first matching record wins.
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i)
        if (holds_camera(g_network[i], cameraId))
            return i;
    TARN_LOG(2, "%s can not find connected camera. camera_id[%s]\n", cameraId);
    if (!reserve)
        return -1;
    // Search and claim happen under one lock. A second caller reserving the same id therefore
    // finds this reserved record through holds_camera instead of claiming another one.
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        if (is_free(g_network[i])) {
            g_network[i].reserved = 1;
            // An id longer than 31 characters is stored cut to fit the 32-byte field.
            tarn_copy_text(g_network[i].cameraId, sizeof g_network[i].cameraId, cameraId);
            TARN_LOG(2, "%s payout index [%s][%d]\n", cameraId, i);
            return i;
        }
    }
    // All 256 records are in use.
    return -1;
}

int32_t tarn_get_reserve_cameraIndex_byCamID(const char* cameraId)
{
    int32_t index = tarn_get_cameraIndex_byCamID(cameraId, 1);
    // connecting is raised only for a record not yet connected. A reserve on a camera that is
    // already connected returns its index with no flag changed.
    if (index >= 0 && !g_network[index].isConnect)
        g_network[index].connecting = 1;
    return index;
}

int32_t tarn_find_cameraIndex(const char* cameraId) { return tarn_get_cameraIndex_byCamID(cameraId, 0); }

int32_t tarn_find_cameraIndex_bySessionId(int32_t sessionId)
{
    // -1 is the "no session" value of every record, so it must never match.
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
    // Copies the whole 32-byte field, padding included, so out must hold 32 bytes.
    memcpy(out, g_network[index].cameraId, sizeof g_network[index].cameraId);
}

bool tarn_network_isconnect(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    // A record still flagged connected, but already marked disconnected, counts as not connected.
    return index >= 0 && g_network[index].isConnect && !g_network[index].disconnected;
}

uint32_t tarn_get_session_serial(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0 || !g_network[index].isConnect || g_network[index].disconnected)
        return 0;
    return g_network[index].sessionsOpened;
}

bool tarn_isLocalConnection(int32_t sessionId)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    return index >= 0 && g_network[index].isLocal;
}

int32_t tarn_getConnectionType(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    // 0 for an unknown camera.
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
    // Copies all 16 bytes of localIp.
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
    // Writes slot 0 only, replacing any earlier handler there. tarn_notify_camera_changes calls
    // every non-null slot.
    rec.changeHandlers[0] = handler;
    rec.changeContexts[0] = context;
    return QLX_Result_Success;
}

bool tarn_has_change_handler(int32_t index)
{
    tarn_network_manage& rec = g_network[index];
    std::lock_guard<std::mutex> lock(rec.callbackMutex);
    // True as soon as any of the 32 slots is set.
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
        // Copies the slots under the lock and calls them after releasing it. A handler that sets a
        // handler itself then does not deadlock on callbackMutex, and a slow handler does not
        // block registration.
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
    // 255 ("unknown") is also the answer for an index or item out of range. For example, a failed
    // lookup in tarn_get_camera_status_byCamID passes -1 and gets 255.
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
    // Item 0 can be read but never set.
    if (index < 0 || index >= TARN_MAX_CAMERA || item < 1 || item >= TARN_STATUS_ITEMS)
        return QLX_Result_NotFound;
    // exchange returns the previous value for the log line without any lock, because each item is
    // atomic.
    uint8_t old = g_network[index].status.items[item].exchange(value);
    TARN_LOG(1, "%s index[%d] target[%d] value[%d]->[%d]\n", index, item, old, value);
    return QLX_Result_Success;
}

void tarn_reset_camera_status(tarn_status_block* status)
{
    // Every item goes back to 255. The atomics need no lock; the text is cleared under textMutex.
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
    tarn_copy_text(status.versionText, sizeof status.versionText, text);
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

std::mutex& tarn_session_table_mutex() { return g_tableMutex; }

void tarn_set_record_camera_id(tarn_network_manage& rec, const char* cameraId)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    tarn_copy_text(rec.cameraId, sizeof rec.cameraId, cameraId);
}

// snprintf cuts the text to size - 1 characters and ends it with a NUL. For example, size 32 with
// a 40-character text keeps 31 characters.
void tarn_copy_text(char* out, size_t size, const char* text)
{
    if (!text) {
        out[0] = '\0';
        return;
    }
    snprintf(out, size, "%s", text);
}
