// Keepalive sender, lost-session report, reconnection thread and connect watchdog. Every wait here is a
// condition-variable wait, so stopping never waits a period.
#include "tarn_keepalive.h"

#include "qlx_auth.h"
#include "tarn_cmd.h"
#include "tarn_command.h"
#include "tarn_connect_manage.h"
#include "tarn_log.h"
#include "tarn_network.h"
#include "tarn_settings.h"
#include "tarn_thread_name.h"
#include "tarn_time.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// A background thread with a run flag and a wake-up for its waits.
struct service_thread {
    // m guards run; wake ends a wait early when run is cleared.
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    bool run = false;

    // False when already running. If the thread cannot be created, run is reset so a later start
    // can try again.
    bool start(void (*body)(), const char* name)
    {
        std::lock_guard<std::mutex> lock(m);
        if (run)
            return false;
        run = true;
        try {
            thread = std::thread(body);
            tarn_name_thread(thread.native_handle(), name);
        } catch (const std::exception&) {  // no thread, or no memory to start one
            run = false;
            return false;
        }
        return true;
    }
    // The join is done outside m because the body calls running() and wait(), which both take it.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            run = false;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
    bool running()
    {
        std::lock_guard<std::mutex> lock(m);
        return run;
    }
    // Waits ms unless stopped; false once stopped.
    bool wait(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate catches a stop made just before the wait began, so a stop is never slept
        // through.
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !run; });
        return run;
    }
};

service_thread g_retry;
service_thread g_watchdog;

// Its address is handed to the connection-info callback, so it must outlive the call.
int32_t g_zero = 0;
// Atomic so tarn_set_live_check can replace it while the keepalive watch reads it.
std::atomic<bool (*)(int32_t)> g_sessionIsLive{nullptr};

// Fires event 14 with value 0, only when a change handler is set; how only tags the log lines.
void notify_reconnected(int32_t index, const char* how)
{
    if (!tarn_has_change_handler(index))
        return;
    TARN_LOG(2, "%s notify %s TARN_CHANGE_EVENT_RECONNECTED\n", how);
    int32_t value = 0;
    tarn_notify_camera_changes(index, 14, &value);
    TARN_LOG(2, "%s notify %s TARN_CHANGE_EVENT_RECONNECTED OK\n", how);
}

void report_pending_reconnections()
{
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        tarn_network_manage& rec = tarn_network_record(i);
        // Only records still marked connected are reported, and each pending flag is cleared after
        // one report.
        if (rec.isConnect && rec.reconnectedPending) {
            notify_reconnected(i, "1");
            rec.reconnectedPending = 0;
        }
    }
}

void reconnect_lost_cameras()
{
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        tarn_network_manage& rec = tarn_network_record(i);
        // Skips cameras that are not lost, are mid-connect or mid-disconnect, or have auto
        // reconnect turned off.
        if (!rec.isConnect || !rec.disconnected || rec.connecting || rec.disconnecting || !rec.autoReconnect)
            continue;
        char cameraId[32];
        tarn_get_cameraId_byIndex(i, cameraId);
        TARN_LOG(2, "%s found dissconected camera. camera_id[%s]\n", cameraId);
        if (!rec.isLocal && !qlx_check_cameraId(cameraId)) {
            TARN_LOG(3, "%s qlx_check_cameraId failed. camera_id[%s]\n", cameraId);
            // Returns rather than continues, so one P2P id failing the check ends this whole pass;
            // the cameras after it wait for the next scan.
            return;
        }
        int32_t sid = -1;
        int32_t r = tarn_reConnectCamera(cameraId, &sid);
        if (r != 1) {
            TARN_LOG(4, "%s tarn_reConnectCamera ret[%d]\n", r);
            continue;
        }
        // Cleared only after a successful reconnect. A failure leaves it set, so the next scan
        // tries again.
        rec.disconnected = 0;
        notify_reconnected(i, "2");
    }
}

void thread_retry_connection()
{
    TARN_LOG(2, "%s thread start.\n");
    uint32_t sinceScan = 0;
    while (g_retry.running()) {
        report_pending_reconnections();
        tarn_timing& timing = tarn_timing_settings();
        if (sinceScan >= timing.retryScanMs) {
            reconnect_lost_cameras();
            sinceScan = 0;
            continue;
        }
        // Example: retryScanMs 5000 and reconnectNoticeMs 3000 give waits of 3000 then 2000 ms
        // before a scan. sinceScan is below retryScanMs here, so the subtraction does not wrap.
        // After a scan, the continue reports pending reconnections without waiting.
        uint32_t step = std::min(timing.reconnectNoticeMs.load(), timing.retryScanMs - sinceScan);
        if (!g_retry.wait(step))
            break;
        sinceScan += step;
    }
    TARN_LOG(2, "%s thread exit.\n");
}

void thread_local_camera_scan()
{
    TARN_LOG(2, "%s thread start.  recv_port[%d]\n", 0);
    do {
        // connectWatchdogMs is read on each pass, so a changed setting applies within about one
        // second.
        tarn_connect_manage_stop_expired(tarn_timing_settings().connectWatchdogMs);
    } while (g_watchdog.wait(1000));
    TARN_LOG(2, "%s StopFlag is ON\n");
    TARN_LOG(2, "%s thread exit.\n");
}

void thread_send_keepalive(char* cameraIdArg)
{
    TARN_LOG(2, "%s thread start.\n");
    char cameraId[32];
    strncpy(cameraId, cameraIdArg, sizeof cameraId - 1);
    cameraId[sizeof cameraId - 1] = '\0';
    // The thread owns the strndup copy from tarn_start_keepalive_sender and frees it once it has a
    // local copy.
    free(cameraIdArg);
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        TARN_LOG(2, "%s thread exit.\n");
        return;
    }
    tarn_network_manage& rec = tarn_network_record(index);
    // keepaliveMutex is held except while sending, so a stop between the flag check and the wait
    // is not missed.
    std::unique_lock<std::mutex> lock(rec.keepaliveMutex);
    while (rec.keepaliveRunning) {
        if (!rec.isConnect) {
            TARN_LOG(2, "%s g_network_manage[camera_index].isConnect == TARN_FALSE\n");
            break;
        }
        auto period = std::chrono::milliseconds(tarn_timing_settings().keepaliveIntervalMs.load());
        if (rec.keepaliveWake.wait_for(lock, period, [&rec] { return !rec.keepaliveRunning; }))
            break;
        // A lost camera gets no keepalives, but the loop keeps waiting out periods until it is
        // stopped or not connected.
        if (rec.disconnected)
            continue;
        // Unlocked while sending, so a stop does not wait for a whole command exchange.
        lock.unlock();
        int32_t r = tarn_cmd_keepalive_req(cameraId);
        if (r != 1)
            TARN_LOG(3, "%s send keep alive failed. ret=%d\n", r);
        lock.lock();
    }
    // Cleared on every way out, including the not-connected break, so the flag matches a sender
    // that has ended.
    rec.keepaliveRunning = 0;
    TARN_LOG(2, "%s thread exit.\n");
}

}  // namespace

void tarn_start_keepalive_sender(tarn_network_manage& rec, const char* cameraId)
{
    // Assigning a new thread over a joinable std::thread would call std::terminate.
    if (rec.keepaliveThread.joinable())
        rec.keepaliveThread.join();  // a sender that already ended on its own
    char* copy = strndup(cameraId, 31);
    if (!copy)
        return;
    // Set before the thread exists, so its first loop check finds it running.
    rec.keepaliveRunning = 1;
    try {
        rec.keepaliveThread = std::thread(thread_send_keepalive, copy);
        tarn_name_thread(rec.keepaliveThread.native_handle(), "keepalive");
    } catch (const std::exception&) {  // no thread, or no memory to start one
        rec.keepaliveRunning = 0;
        // The copy is freed here only because no thread took ownership of it.
        free(copy);
    }
}

void tarn_stop_keepalive_sender(tarn_network_manage& rec)
{
    {
        std::lock_guard<std::mutex> lock(rec.keepaliveMutex);
        rec.keepaliveRunning = 0;
    }
    rec.keepaliveWake.notify_all();
    // A thread joining itself would throw std::system_error, so the sender's own thread leaves the
    // join out.
    if (rec.keepaliveThread.joinable() && rec.keepaliveThread.get_id() != std::this_thread::get_id())
        rec.keepaliveThread.join();
}

int32_t tarn_notify_session_close(int32_t sessionId, uint8_t autoReconnect)
{
    TARN_LOG(2, "%s session_id[%d]\n", sessionId);
    if (sessionId == -1) {
        TARN_LOG(4, "%s invalid session_id [%d]\n", sessionId);
        return QLX_Result_Failure;
    }
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_network_manage& rec = tarn_network_record(index);
    // Marks the keepalive watch paused, so it raises no second loss for this session until a pause
    // is lifted.
    tarn_reset_camera_status(&rec.status);
    tarn_command_record(index).keepalivePeriodStart = 0;
    tarn_command_record(index).keepaliveSeen = 0;
    tarn_command_record(index).keepalivePaused = 1;
    rec.autoReconnect = autoReconnect;

    // The record shows the loss before anyone is told of it: a caller that asks the camera on hearing of
    // the loss is answered that it is lost, not served by the session just given up.
    const bool reportChange = !rec.disconnectNotified && !rec.disconnected;
    if (!rec.connecting) {
        rec.disconnected = 1;
        rec.connectionType = 0;
    } else {
        TARN_LOG(2, "%s this session connecting now.\n");
    }

    if (tarn_has_change_handler(index)) {
        if (reportChange) {
            TARN_LOG(2, "%s notify TARN_CHANGE_EVENT_DISCONNECTED\n");
            int32_t value = 0;
            tarn_notify_camera_changes(index, 13, &value);
            TARN_LOG(2, "%s notify TARN_CHANGE_EVENT_DISCONNECTED OK\n");
        } else {
            TARN_LOG(2, "%s already notify TARN_CHANGE_EVENT_DISCONNECTED dissconect_notify[%d] dissconnected[%d]\n",
                     rec.disconnectNotified.load(), rec.disconnected.load());
        }
    } else {
        TARN_LOG(2, "%s changes_handler is NULL\n");
    }

    // The callback is copied under callbackMutex and called without it, so a callback that takes
    // that mutex does not deadlock on it.
    tarn_connection_info_cb callback;
    void* context;
    {
        std::lock_guard<std::mutex> lock(rec.callbackMutex);
        callback = rec.connectionInfoCallback;
        context = rec.connectionInfoContext;
    }
    if (!callback) {
        TARN_LOG(2, "%s connection_info_cb is NULL\n");
        // The loss is reported once: a second report finds the loss already noted.
        rec.disconnectNotified = 1;
    } else if (!rec.disconnectNotified.exchange(1)) {
        TARN_LOG(2, "%s notify TARN_LIVE_EVENT_DISCONNECTED\n");
        callback(2, context, &g_zero);
        TARN_LOG(2, "%s notify TARN_LIVE_EVENT_DISCONNECTED OK\n");
    } else {
        TARN_LOG(2, "%s already notify TARN_LIVE_EVENT_DISCONNECTED\n");
    }
    return QLX_Result_Success;
}

int32_t tarn_reConnectCamera(const char* cameraId, int32_t* sessionIdOut)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_network_manage& rec = tarn_network_record(index);
    bool local = rec.isLocal;
    // A local camera reconnects with its stored password, and a P2P one with its access token.
    // sessionIdOut is written only on success.
    tarn_disconnectCameraEx(rec.sessionId, 1);
    int32_t sid = -1;
    int32_t r = local ? tarn_connectCameraEx(cameraId, nullptr, &sid, 1, rec.cameraPassword)
                      : tarn_connectCameraEx(cameraId, rec.accessToken, &sid, 1, nullptr);
    if (r == 1)
        *sessionIdOut = sid;
    return r;
}

// 1 when started; 4 when already running or the thread could not be created.
int32_t tarn_start_retry_thread() { return g_retry.start(thread_retry_connection, "retry conn") ? 1 : 4; }

void tarn_stop_retry_thread()
{
    if (!g_retry.running())
        return;
    // Pending connects are stopped first so a retry pass inside a connect returns instead of
    // holding up the join.
    tarn_connect_manage_stop_each();
    TARN_LOG(2, "%s wait retry connection thread join\n");
    g_retry.stop();
    TARN_LOG(2, "%s retry connection thread join ok.\n");
}

int32_t tarn_start_local_camera_scan()
{
    TARN_LOG(2, "%s\n");
    if (!g_watchdog.start(thread_local_camera_scan, "watchdog")) {
        TARN_LOG(2, "%s already started.\n");
        return QLX_Result_Busy;
    }
    return QLX_Result_Success;
}

int32_t tarn_stop_local_camera_scan()
{
    TARN_LOG(2, "%s\n");
    if (!g_watchdog.running()) {
        TARN_LOG(2, "%s already stopped.\n");
        return QLX_Result_Success;
    }
    g_watchdog.stop();
    TARN_LOG(2, "%s threadIdScan fin\n");
    return QLX_Result_Success;
}

void tarn_watch_keepalive(int32_t sessionId, tarn_command_state& st)
{
    uint32_t now = tarn_get_time_msec();
    // Read once: a connect or a live start may start the period again (0) at any moment, and a second read
    // that found that 0 would take the whole clock reading for the time without a reply.
    const uint32_t start = st.keepalivePeriodStart;
    // A start of 0 means a new period: this call only stamps it.
    if (start == 0) {
        st.keepalivePeriodStart = now;
        return;
    }
    // Example: keepaliveWatchMs 10000, start 1000 and now 12000 give 11000 > 10000, so the period
    // is judged. No keepalive seen and no live session means a loss reported with autoReconnect 1.
    if (now - start <= tarn_timing_settings().keepaliveWatchMs)
        return;
    if (!st.keepalivePaused) {
        tarn_log_print(2, "libtarn", "%s CheckKeepAlive [%d]\n", "watch_keepalive", st.keepaliveSeen.load());
        bool (*isLive)(int32_t) = g_sessionIsLive.load();
        if (!st.keepaliveSeen && !(isLive && isLive(sessionId))) {
            tarn_log_print(4, "libtarn", "%s Detected camera disconnect by KeepAlive\n", "watch_keepalive");
            tarn_notify_session_close(sessionId, 1);
        }
    }
    // The period restarts whether or not it was paused or judged, so each check covers one fresh
    // interval.
    st.keepaliveSeen = 0;
    st.keepalivePeriodStart = now;
}

int32_t tarn_reset_keepalive_time(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    // A start of 0 makes the next watch call begin a new period rather than judge the old one.
    tarn_command_record(index).keepalivePeriodStart = 0;
    tarn_command_record(index).keepaliveSeen = 0;
    return QLX_Result_Success;
}

int32_t tarn_pause_keepalive(const char* cameraId, uint8_t pause)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_Failure;
    tarn_command_record(index).keepalivePaused = pause;
    return QLX_Result_Success;
}

// Passing nullptr removes the check, so only keepaliveSeen decides.
void tarn_set_live_check(bool (*sessionIsLive)(int32_t sessionId)) { g_sessionIsLive = sessionIsLive; }
