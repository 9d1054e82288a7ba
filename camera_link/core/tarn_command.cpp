/*
 * Keeps one command record per camera index and runs, for each session, a receive thread that
 * reads from the link, cuts frames and hands each one to a waiting requester, a firmware upload, a
 * vision file download or the notification and keepalive handlers. A requester registers the reply
 * id it expects, sends, then blocks on the record's condition variable in receive_command. It
 * wakes when the receive thread marks the reply arrived or not supported, when the thread stops,
 * or when the session changes. Request and download state is read and written under the record's
 * mutex m. Threads are started and stopped by session id, and a finished thread is joined before a
 * new one is assigned.
 */
#include "tarn_command.h"

#include "qlx_api.h"
#include "tarn_keepalive.h"
#include "tarn_notify.h"
#include "tarn_log.h"
#include "tarn_settings.h"
#include "tarn_thread_name.h"
#include "tarn_time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Frame id the receive thread takes as a keepalive answer; it only sets keepaliveSeen, which
// tarn_watch_keepalive reads after each read.
constexpr uint32_t kKeepaliveReply = 0x2000A;
// Reply id that carries a vision file header; when it is the awaited reply it goes to
// take_file_header instead of completing the request, since the parts still have to come.
constexpr uint32_t kFileHeaderReply = 0x20059;
// Id that the data parts of a vision file are checked against in take_file_part.
constexpr uint32_t kFileDataId = 0x80004;
// Each read of the receive thread waits at most this long, so running and the keepalive watch are
// checked at least this often even while the camera is silent.
constexpr int32_t kReadTimeoutMs = 300;

// Indexed by camera index, the same index the network records use; record_of_session and record_at
// turn a session into this index.
tarn_command_state g_command[TARN_MAX_CAMERA];
std::atomic<bool> g_commandInitialized{false};
std::atomic<int32_t> g_fenroCommandTimeoutMs{5000};

tarn_command_state* record_of_session(int32_t sessionId, int32_t* indexOut = nullptr)
{
    // A negative index means no camera record holds the session, and callers answer NotFound or
    // Failure.
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0)
        return nullptr;
    if (indexOut)
        *indexOut = index;
    return &g_command[index];
}

// Ends a download as a failure (under st.m): its buffer goes, no part is taken any more, and the
// requester, finding no buffer, answers 8 at once instead of waiting for its time-out.
void fail_file(tarn_command_state& st)
{
    free(st.fileBuffer);
    st.fileBuffer = nullptr;
    st.fileCapacity = 0;
    // fileDataId 0 makes take_awaited stop routing parts here, and arrived with no buffer is how
    // the requester tells a failure from a completed file.
    st.fileDataId = 0;
    st.arrived = true;
    st.cv.notify_all();
}

// Header of a vision file (under st.m): the request keeps waiting for the parts unless the header
// reports a failure or announces more than the library takes.
void take_file_header(tarn_command_state& st, const uint8_t* frame, int32_t length, const uint8_t* data,
                      int32_t dataLength)
{
    if (st.fileHeaderTaken) {
        // A second header would size a new buffer while the parts so far count against the first.
        TARN_LOG(4, "%s file header again while receiving. total_size[%u] recv_size[%u]\n", st.fileTotalSize,
                 st.fileReceived);
        fail_file(st);
        return;
    }
    st.fileHeaderTaken = true;
    st.response.assign(frame, frame + length);
    // Read only when present, so a short header yields 0 and fails the check below instead of
    // reading past the data.
    uint8_t result = dataLength > 0 ? data[0] : 0;
    uint8_t sequence = dataLength > 5 ? data[5] : 0;
    // Header layout as read here: result byte at 0, big-endian total size at 1..4, sequence at 5,
    // big-endian part count at 6..7. So 8 bytes are needed, and the sequence must match the one
    // the download was started with.
    if (dataLength < 8 || result != 1 || sequence != st.fileSequence) {
        TARN_LOG(4, "%s TARN_CMDID_TRANS_FENRO_FILE_RES FAILED ret[%d] magic_no[%d][%d]\n", result, sequence,
                 st.fileSequence);
        // fileDataId 0 keeps later parts from being taken, and arrived with no buffer wakes the
        // requester to a failure.
        st.fileDataId = 0;
        st.arrived = true;
        st.cv.notify_all();
        return;
    }
    st.fileTotalSize = tarn_be32(data + 1);
    st.fileTotalParts = tarn_be16(data + 6);
    // Checked before any allocation. The 64 MiB limit also keeps fileCapacity * 2 in
    // take_file_part far from wrapping a uint32_t.
    if (st.fileTotalSize > TARN_MAX_FILE_SIZE) {
        TARN_LOG(4, "%s file size over. total_size[%u]\n", st.fileTotalSize);
        st.fileTotalSize = 0;
        fail_file(st);
        return;
    }
    // The buffer grows with the parts that come, so an announced size costs nothing until it is sent.
    if (st.fileTotalSize == 0) {
        // An empty file completes at once because no part will come; the one-byte buffer gives the
        // requester a non-null buffer to tell success from failure. A nonzero size does not wake
        // anyone here: the last part does.
        st.fileBuffer = static_cast<uint8_t*>(malloc(1));
        if (!st.fileBuffer) {
            TARN_LOG(4, "%s FENRO FILE memory error...\n");
            fail_file(st);
            return;
        }
        st.arrived = true;
        st.cv.notify_all();
    }
}

// One data part of a vision file (under st.m).
void take_file_part(tarn_command_state& st, const uint8_t* frame, int32_t length)
{
    uint8_t data[TARN_FRAME_BUFFER];
    int32_t dataLength = 0;
    uint32_t id = tarn_frame_command_id(frame);
    // Frames that fail the check or are shorter than the 7-byte part header are dropped without a
    // log, and take_awaited still counts them as taken.
    if (tarn_check_packet(frame, length, kFileDataId, data, &dataLength) != 1 || dataLength < 7)
        return;
    // Part header: sequence at 0, big-endian part number at 1..2, big-endian payload length at
    // 3..6, payload from 7.
    uint8_t sequence = data[0];
    uint32_t part = tarn_be16(data + 1);
    uint32_t partLength = tarn_be32(data + 3);
    if (sequence != st.fileSequence) {
        TARN_LOG(4, "%s magic_no not match... cmd_id[0x%x] [%d][%d]\n", id, sequence, st.fileSequence);
        return;
    }
    // Parts must come in order with no gap: after part 3 only part 4 is taken. A repeated or
    // skipped part is dropped, and fileLastPart does not move, so later parts are also refused
    // until the missing one comes.
    if (part != st.fileLastPart + 1) {
        TARN_LOG(4, "%s lost recived data... cmd_id[0x%x] current[%d] recv[%d]\n", id, st.fileLastPart, part);
        return;
    }
    // The part must lie inside the frame's data and inside the announced file; fileReceived never passes
    // fileTotalSize, so the room left cannot wrap.
    if (partLength > static_cast<uint32_t>(dataLength - 7) || st.fileReceived > st.fileTotalSize ||
        partLength > st.fileTotalSize - st.fileReceived) {
        TARN_LOG(4, "%s no space... cmd_id[0x%x] total_size[%d] recv_size[%d]\n", id, st.fileTotalSize,
                 st.fileReceived);
        return;
    }
    const uint32_t needed = st.fileReceived + partLength;  // at most fileTotalSize: cannot wrap
    if (needed > st.fileCapacity) {
        // Capacity at least doubles, but never goes past the announced size. Example with total
        // 10000 and parts of 1000: 1000, 2000, 4000, 8000, then min(10000, 16000) = 10000.
        const uint32_t capacity = std::min(st.fileTotalSize, std::max(needed, st.fileCapacity * 2));
        auto* grown = static_cast<uint8_t*>(realloc(st.fileBuffer, capacity));
        if (!grown) {
            TARN_LOG(4, "%s FENRO FILE memory error...\n");
            fail_file(st);
            return;
        }
        st.fileBuffer = grown;
        st.fileCapacity = capacity;
    }
    if (partLength > 0)  // an empty part may come before anything was allocated
        memcpy(st.fileBuffer + st.fileReceived, data + 7, partLength);
    st.fileReceived += partLength;
    st.fileLastPart = part;
    // Completion is judged by the bytes received against the announced size.
    if (st.fileReceived == st.fileTotalSize) {
        TARN_LOG(2, "%s Complete cmd_id[0x%x]\n", id);
        st.arrived = true;
        st.cv.notify_all();
    }
}

// A frame the pending request, a firmware upload or a vision file download waits for (under st.m); true
// when it was taken. *wake: the requester is to be woken, which the caller does after unlocking, so the
// woken thread does not block at once on the mutex this thread still holds.
bool take_awaited(tarn_command_state& st, const uint8_t* frame, int32_t length, uint32_t id, bool* wake)
{
    uint8_t data[TARN_FRAME_BUFFER];
    int32_t dataLength = 0;
    // Checked in this order: the pending request, then upload results, then vision file parts. A
    // frame taken by one of them is never offered to the next one or to the notification handlers.
    if (st.pending) {
        int32_t r = tarn_check_packet(frame, length, st.expectedId, data, &dataLength);
        // A header is taken even though it carries the awaited id. take_file_header wakes the
        // requester itself, and only on failure or for an empty file.
        if (r == 1 && id == kFileHeaderReply) {
            take_file_header(st, frame, length, data, dataLength);
            return true;
        }
        if (r == 1) {
            st.response.assign(frame, frame + length);
            st.arrived = true;
            *wake = true;
            return true;
        }
        // Result 5 from the check marks a not-supported answer, which receive_command then returns
        // as 5.
        if (r == 5) {
            st.notSupported = true;
            *wake = true;
            return true;
        }
    }
    if (st.uploadActive && (id == TARN_UPLOAD_RESULT_NTF || id == TARN_UPDATE_RESULT_NTF) &&
        tarn_check_packet(frame, length, id, data, &dataLength) == 1) {
        // id minus TARN_UPLOAD_RESULT_NTF selects slot 0 or 1. The result is kept whether or not a
        // request is pending.
        st.uploadNotice[id - TARN_UPLOAD_RESULT_NTF].assign(frame, frame + length);
        *wake = true;
        return true;
    }
    // fileDataId 0 means no download accepts parts: either none was started or the one running has
    // failed.
    if (st.fileActive && st.fileDataId != 0 && id == st.fileDataId) {
        take_file_part(st, frame, length);
        return true;
    }
    return false;
}

// Offers a frame first to whatever waits for it, then to the keepalive and notification handlers,
// which run without m held.
void handle_frame(int32_t index, tarn_command_state& st, const uint8_t* frame, int32_t length)
{
    uint32_t id = tarn_frame_command_id(frame);
    bool taken, wake = false;
    {
        std::lock_guard<std::mutex> lock(st.m);
        taken = take_awaited(st, frame, length, id, &wake);
    }
    if (wake)
        st.cv.notify_all();
    if (taken)
        return;
    uint8_t data[TARN_FRAME_BUFFER];
    int32_t dataLength = 0;
    if (id == kKeepaliveReply && tarn_check_packet(frame, length, kKeepaliveReply, data, &dataLength) == 1) {
        st.keepaliveSeen = 1;
    } else if ((id == 0x40001 || id == 0x40014) && tarn_check_packet(frame, length, id, data, &dataLength) == 1) {
        tarn_handle_inline_notification(index, id, data, dataLength);
    } else {
        // Anything else, including a keepalive or inline notification whose check failed, goes
        // whole to the camera status handler.
        tarn_checkCameraStatusNotification(index, frame, length);
    }
}

}  // namespace

// Called on the receive thread with the bytes just read; each frame that reader.cut yields is
// handled in turn on this thread.
void tarn_take_received(int32_t index, tarn_frame_reader& reader, int32_t n)
{
    tarn_command_state& st = g_command[index];
    reader.cut(n, [&](const uint8_t* frame, int32_t length) { handle_frame(index, st, frame, length); });
}

namespace {

// running is cleared under m, so a requester that has just evaluated its wait predicate cannot
// miss the wake-up and sleep until its time-out.
void stop_running(tarn_command_state& st)
{
    std::lock_guard<std::mutex> lock(st.m);
    st.running = 0;
    st.cv.notify_all();
}

void thread_cmd_recive(int32_t sessionId, int32_t index)
{
    tarn_command_state& st = g_command[index];
    st.keepalivePeriodStart = tarn_get_time_msec();
    st.keepaliveSeen = 0;
    tarn_frame_reader reader;
    // Loops until running is cleared by stop_running, either here or from
    // tarn_stop_command_thread.
    while (st.running) {
        int32_t n = 0;
        int32_t r = tarn_recvCommand(sessionId, kReadTimeoutMs, reader.space(), reader.room(), &n);
        if (r == 1 && n > 0) {
            tarn_take_received(index, reader, n);
        } else if (r == 1 || r == 8) {
            TARN_LOG(2, "%s disconnect camera by read. ret[%d] rcv_len[%d]\n", r, n);
            stop_running(st);
            tarn_notify_session_close(sessionId, 1);
            break;
        }
        // Judged after the read: a thread the system woke late finds the replies that came meanwhile
        // waiting in the socket, and those are not silence.
        tarn_watch_keepalive(sessionId, st);
    }
    // Runs after the break and after an external stop too, so running ends at 0 and waiters are
    // woken on every way out.
    stop_running(st);
    TARN_LOG(2, "%s thread exit. session_id[%d]\n", sessionId);
}

}  // namespace

// No bounds check: index must be a valid camera index.
tarn_command_state& tarn_command_record(int32_t index) { return g_command[index]; }

int32_t tarn_initialize_command()
{
    g_commandInitialized = true;
    return QLX_Result_Success;
}

int32_t tarn_finalize_command()
{
    // exchange turns a second finalize, or one without initialize, into a no-op.
    if (!g_commandInitialized.exchange(false))
        return QLX_Result_Success;
    for (auto& st : g_command) {
        std::lock_guard<std::mutex> lock(st.m);
        st.response.clear();
        // Receive threads, download buffers and upload state are left as they are; only the
        // request, handlers and keepalive pause are reset.
        st.pending = st.arrived = st.notSupported = false;
        st.pendingSession = -1;
        st.expectedId = 0;
        st.formatHandler = nullptr;
        st.formatContext = nullptr;
        for (int32_t i = 0; i < TARN_CHANGE_SLOTS; ++i) {
            st.changeHandlers[i] = nullptr;
            st.changeContexts[i] = nullptr;
        }
        st.fenroCommand = st.fenroCommandExt = st.fenroEvent = st.fenroEventExt = tarn_fenro_slot{};
        st.keepalivePaused = 0;
    }
    return QLX_Result_Success;
}

int32_t tarn_start_command_thread(int32_t sessionId)
{
    int32_t index = -1;
    tarn_command_state* st = record_of_session(sessionId, &index);
    if (!st)
        return QLX_Result_Failure;
    // A second start for a running session is refused instead of replacing its thread.
    if (st->running) {
        TARN_LOG(4, "%s session_id[%d] camera_index[%d] already started.\n", sessionId, index);
        return QLX_Result_InvalidState;
    }
    if (st->receiveThread.joinable())
        st->receiveThread.join();  // a thread that ended by itself after a failed read
    // running is set before the thread exists so that its loop does not exit at once. Assigning to
    // a still-joinable std::thread would terminate the process, hence the join above.
    st->running = 1;
    try {
        st->receiveThread = std::thread(thread_cmd_recive, sessionId, index);
        tarn_name_thread(st->receiveThread.native_handle(), "cmd recv");
    } catch (const std::exception&) {  // no thread, or no memory to start one
        st->running = 0;
        TARN_LOG(4, "%s thread_cmd_recive can not start.\n");
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

int32_t tarn_stop_command_thread(int32_t sessionId)
{
    tarn_command_state* st = record_of_session(sessionId);
    if (!st)
        return QLX_Result_Failure;
    if (!st->running)
        TARN_LOG(3, "%s not running command thread... sid[%d]\n", sessionId);
    stop_running(*st);
    // A thread cannot join itself. When the stop comes from the receive thread, that thread is
    // left to end on its own and is joined at the next start.
    if (st->receiveThread.joinable() && st->receiveThread.get_id() != std::this_thread::get_id())
        st->receiveThread.join();
    std::lock_guard<std::mutex> lock(st->m);
    // Drops any reply left over from the stopped thread.
    st->response.clear();
    return QLX_Result_Success;
}

namespace {

// The command record of a camera index while the camera's record still holds the session: what the
// lookup by session finds, without the scan.
tarn_command_state* record_at(int32_t index, int32_t sessionId)
{
    const tarn_network_manage& rec = tarn_network_record(index);
    return rec.isConnect && rec.sessionId == sessionId ? &g_command[index] : nullptr;
}

int32_t request_command(tarn_command_state* st, int32_t sessionId, uint32_t expectedId)
{
    if (!st)
        return QLX_Result_NotFound;
    std::lock_guard<std::mutex> lock(st->m);
    // Busy only against a pending request of the same session. One left by an ended session is
    // taken over, which is what pendingSession is for.
    if (st->pending && st->pendingSession == sessionId) {
        tarn_log_print(4, "libtarn", "%s already exec command_id[0x%x]\n", "tarn_requestCommand", st->expectedId);
        return QLX_Result_Busy;
    }
    // A reply no one took is discarded and logged.
    if (!st->response.empty())
        tarn_log_print(2, "libtarn", "%s force free\n", "tarn_requestCommand");
    st->response.clear();
    st->arrived = st->notSupported = false;
    st->pending = true;
    st->pendingSession = sessionId;
    st->expectedId = expectedId;
    return QLX_Result_Success;
}

int32_t cancel_command(tarn_command_state* st, int32_t sessionId)
{
    if (!st)
        return QLX_Result_NotFound;
    std::lock_guard<std::mutex> lock(st->m);
    if (!st->pending || st->pendingSession != sessionId) {
        tarn_log_print(4, "libtarn", "%s not request command_id[0x%x]\n", "tarn_cancelCommand", st->expectedId);
        return QLX_Result_NotFound;
    }
    st->response.clear();
    st->pending = st->arrived = st->notSupported = false;
    st->expectedId = 0;
    st->pendingSession = -1;
    return QLX_Result_Success;
}

int32_t receive_command(tarn_command_state* st, int32_t sessionId, uint32_t commandId, int32_t timeoutMs,
                        uint8_t* frame, int32_t* frameLength)
{
    if (!st)
        return QLX_Result_NotFound;
    std::unique_lock<std::mutex> lock(st->m);
    // Done when the reply or a not-supported answer came, the receive thread stopped, or the
    // record was handed to another session.
    auto done = [st, sessionId] {
        return st->arrived || st->notSupported || !st->running || st->pendingSession != sessionId;
    };
    if (timeoutMs > 0) {
        // On time-out it only logs; the code below then finds nothing arrived and answers 6.
        if (!st->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
            tarn_log_print(2, "libtarn", "%s TIME OUT command_id[0x%x]\n", "tarn_reciveCommand", commandId);
    } else {
        st->cv.wait(lock, done);
    }
    if (st->pendingSession != sessionId)
        return QLX_Result_Timeout;  // the session ended, and the record serves the next one
    int32_t result;
    // A reply counts only when there is a destination and the thread still runs. Otherwise the
    // answer is 5 for not supported, else 6.
    if (st->arrived && frame && st->running) {
        // The copy is capped at TARN_FRAME_BUFFER bytes, the size frame must have.
        size_t length =
            st->response.size() < static_cast<size_t>(TARN_FRAME_BUFFER) ? st->response.size() : TARN_FRAME_BUFFER;
        memcpy(frame, st->response.data(), length);
        *frameLength = static_cast<int32_t>(length);
        result = 1;
    } else {
        if (st->notSupported)
            tarn_log_print(3, "libtarn", "%s Get not support response.!\n", "tarn_reciveCommand");
        result = st->notSupported ? 5 : 6;
    }
    // Every outcome resets the record, so the session can register its next request.
    st->response.clear();
    st->expectedId = 0;
    st->pending = st->arrived = st->notSupported = false;
    st->pendingSession = -1;
    return result;
}

}  // namespace

int32_t tarn_requestCommand(int32_t sessionId, uint32_t expectedId)
{
    // The public forms look the camera up by session on each call; NotFound when no record holds
    // the session.
    return request_command(record_of_session(sessionId), sessionId, expectedId);
}

int32_t tarn_cancelCommand(int32_t sessionId) { return cancel_command(record_of_session(sessionId), sessionId); }

int32_t tarn_reciveCommand(int32_t sessionId, uint32_t commandId, int32_t timeoutMs, uint8_t* frame,
                           int32_t* frameLength)
{
    return receive_command(record_of_session(sessionId), sessionId, commandId, timeoutMs, frame, frameLength);
}

int32_t tarn_exchange_at(int32_t index, int32_t sessionId, const uint8_t* frame, int32_t frameLength, uint32_t replyId,
                         int32_t timeoutMs, uint8_t* data, int32_t* dataLength)
{
    // record_at is repeated for each step, so a disconnect between steps gives NotFound instead of
    // touching a record that now serves another session.
    int32_t r = request_command(record_at(index, sessionId), sessionId, replyId);
    if (r != 1) {
        tarn_log_print(4, "libtarn", "%s %s ret[%d]\n", "tarn_exchange", "tarn_requestCommand failed", r);
        return r;
    }
    r = tarn_send_on_record(index, sessionId, frame, frameLength);
    if (r != 1) {
        tarn_log_print(4, "libtarn", "%s %s ret[%d]\n", "tarn_exchange", "tarn_sendCommand failed", r);
        // Without the cancel, the request would stay pending and the session's next request would
        // get Busy.
        if (cancel_command(record_at(index, sessionId), sessionId) != 1)
            tarn_log_print(4, "libtarn", "%s %s\n", "tarn_exchange", "tarn_cancelCommand failed");
        return r;
    }
    uint8_t reply[TARN_FRAME_BUFFER];
    int32_t replyLength = 0;
    // receive_command resets the record whatever it returns, so no cancel is needed after this.
    r = receive_command(record_at(index, sessionId), sessionId, replyId, timeoutMs, reply, &replyLength);
    if (r != 1) {
        tarn_log_print(4, "libtarn", "%s tarn_recvCommand failed ret[%d]\n", "tarn_exchange", r);
        return r;
    }
    // The reply is checked a second time to extract its data into the caller's buffer.
    r = tarn_check_packet(reply, replyLength, replyId, data, dataLength);
    if (r != 1)
        tarn_log_print(4, "libtarn", "%s %s ret[%d]\n", "tarn_exchange", "tarn_check_packet failed", r);
    return r;
}

int32_t tarn_exchange(int32_t sessionId, const uint8_t* frame, int32_t frameLength, uint32_t replyId, int32_t timeoutMs,
                      uint8_t* data, int32_t* dataLength)
{
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    if (index < 0) {
        tarn_log_print(4, "libtarn", "%s %s ret[%d]\n", "tarn_exchange", "tarn_requestCommand failed",
                       QLX_Result_NotFound);
        return QLX_Result_NotFound;
    }
    return tarn_exchange_at(index, sessionId, frame, frameLength, replyId, timeoutMs, data, dataLength);
}

int32_t tarn_set_changes_handler(const char* cameraId, tarn_change_handler handler, void* context)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    std::lock_guard<std::mutex> lock(g_command[index].m);
    // Only slot 0 of changeHandlers is set here.
    g_command[index].changeHandlers[0] = handler;
    g_command[index].changeContexts[0] = context;
    return QLX_Result_Success;
}

int32_t tarn_set_format_handler(const char* cameraId, tarn_format_handler handler, void* context)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    std::lock_guard<std::mutex> lock(g_command[index].m);
    g_command[index].formatHandler = handler;
    g_command[index].formatContext = context;
    return QLX_Result_Success;
}

void tarn_set_fenro_command_timeout(int32_t ms) { g_fenroCommandTimeoutMs = ms; }

int32_t tarn_get_fenro_command_timeout() { return g_fenroCommandTimeoutMs; }
