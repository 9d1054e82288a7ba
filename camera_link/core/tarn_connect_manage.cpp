/*
 * Keeps a fixed table of P2P connects in progress, one slot per camera id with the time it started
 * and its session id, all behind one mutex. Adding takes the first free slot, and removing clears
 * the matching slot and wakes anyone waiting for the table to change. The stop functions call
 * P2PS_Connect_Stop_BySID on pending entries. stop_all repeats and waits for removals between
 * tries, stop_each tries once, and stop_expired stops only entries older than a limit.
 */
#include "tarn_connect_manage.h"

#include "p2p_session.h"
#include "tarn_log.h"
#include "tarn_session_table.h"
#include "tarn_time.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// A slot is free while used is false. It goes back to all zeros on remove, so the last byte of
// cameraId is never written and stays the terminator.
struct connect_manage_entry {
    bool used = false;
    char cameraId[32] = {};
    uint32_t startMs = 0;
    int32_t sessionId = -1;
};

connect_manage_entry g_connecting[TARN_MAX_CAMERA];
std::mutex g_connectingMutex;
std::condition_variable g_connectingChanged;

}  // namespace

bool tarn_connect_manage_add(const char* cameraId, int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(g_connectingMutex);
    for (auto& entry : g_connecting) {
        if (entry.used)
            continue;
        entry.used = true;
        // Copies at most 31 bytes, so a longer id is cut and later matched on those same 31 bytes.
        // Nothing here checks for an existing entry, so a second add of one camera takes another
        // slot, and find and remove reach the first.
        strncpy(entry.cameraId, cameraId, sizeof entry.cameraId - 1);
        // Ages are later taken as now - startMs in unsigned arithmetic, so the clock wrapping
        // still gives the right difference.
        entry.startMs = tarn_get_time_msec();
        entry.sessionId = sessionId;
        tarn_log_print(2, "libtarn", "Add to connect manage [%s][%u]\n", cameraId, entry.startMs);
        return true;
    }
    return false;
}

void tarn_connect_manage_remove(const char* cameraId)
{
    {
        std::lock_guard<std::mutex> lock(g_connectingMutex);
        for (auto& entry : g_connecting) {
            if (entry.used && strncmp(entry.cameraId, cameraId, sizeof entry.cameraId - 1) == 0) {
                entry = connect_manage_entry{};
                tarn_log_print(2, "libtarn", "Remove to connect manage [%s]\n", cameraId);
                break;
            }
        }
    }
    // Notified after the lock is released, so a waiting stop_all can take the mutex and look at
    // the table again at once.
    g_connectingChanged.notify_all();
}

int32_t tarn_connect_manage_find(const char* cameraId)
{
    std::lock_guard<std::mutex> lock(g_connectingMutex);
    for (auto& entry : g_connecting)
        if (entry.used && strncmp(entry.cameraId, cameraId, sizeof entry.cameraId - 1) == 0)
            return entry.sessionId;
    return -1;
}

void tarn_connect_manage_stop_all(const char* cameraIdOrNull)
{
    TARN_LOG(2, "%s connection check in\n");
    auto pending = [cameraIdOrNull]() -> connect_manage_entry* {
        for (auto& entry : g_connecting)
            if (entry.used && (!cameraIdOrNull || strncmp(entry.cameraId, cameraIdOrNull, 31) == 0))
                return &entry;
        return nullptr;
    };
    std::unique_lock<std::mutex> lock(g_connectingMutex);
    // Each pass stops the first matching entry, then waits up to 200 ms. The wait releases the
    // mutex so the connecting side can remove its entry. At most 11 stops are made, about 2.2 s of
    // waiting, before it gives up with entries still pending.
    for (int32_t stops = 0; connect_manage_entry* entry = pending(); ++stops) {
        if (stops == 11) {
            TARN_LOG(3, "%s connection stop timeout.\n");
            break;
        }
        TARN_LOG(2, "%s connection yet... camera_id[%s]\n", entry->cameraId);
        P2PS_Connect_Stop_BySID(entry->sessionId);
        g_connectingChanged.wait_for(lock, std::chrono::milliseconds(200));
    }
    TARN_LOG(2, "%s connection check out\n");
}

void tarn_connect_manage_stop_each()
{
    std::lock_guard<std::mutex> lock(g_connectingMutex);
    // The stop calls are made under the table mutex and are not waited on.
    for (auto& entry : g_connecting)
        if (entry.used)
            P2PS_Connect_Stop_BySID(entry.sessionId);
}

void tarn_connect_manage_stop_expired(uint32_t limitMs)
{
    uint32_t now = tarn_get_time_msec();
    std::lock_guard<std::mutex> lock(g_connectingMutex);
    for (auto& entry : g_connecting) {
        if (!entry.used)
            continue;
        tarn_log_print(2, "libtarn", "Connecting... [%s][%u] diff[%u]\n", entry.cameraId, entry.startMs,
                       now - entry.startMs);
        // Example: startMs 1000, now 5000, limitMs 3000 gives a difference of 4000 > 3000, so the
        // connect is stopped. The entry stays until the connect's own remove. Across a wrap,
        // startMs 0xFFFFFF00 and now 0x100 give 512.
        if (now - entry.startMs > limitMs) {
            TARN_LOG(2, "%s CALL P2PS_Connect_Stop\n");
            P2PS_Connect_Stop_BySID(entry.sessionId);
        }
    }
}
