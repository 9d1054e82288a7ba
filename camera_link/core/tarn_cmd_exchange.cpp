/*
 * Turns a request record into a camera exchange. tarn_cmd_session connects to the camera and finds
 * its index. The frame is then built and exchanged while that camera's command mutex is held, so
 * the two locking paths keep one command per camera in flight. The reply id is the request id plus
 * 0x10000. A session-only path skips connecting and locking for callers that already hold a
 * session. A send-only path registers the reply id, sends the frame and cancels the registration
 * without waiting.
 */
#include "tarn_cmd_exchange.h"

#include "qlx_api.h"
#include "tarn_command.h"
#include "tarn_log.h"
#include "tarn_network.h"

#include <mutex>

int32_t tarn_cmd_session(const char* name, const char* cameraId, int32_t* sessionId, int32_t* index)
{
    int32_t r = tarn_connectCameraEx(cameraId, nullptr, sessionId, 0, nullptr);
    // Any result other than 1 from the connect step is passed back unchanged, so callers see the
    // connect failure itself.
    if (r != 1) {
        tarn_log_print(4, "libtarn", "%s %s ret[%d]\n", name, "tarn_connectCamera failed", r);
        return r;
    }
    *index = tarn_find_cameraIndex(cameraId);
    // A connected camera without an index still fails, because the index selects the command
    // record and its mutex.
    if (*index < 0) {
        tarn_log_print(4, "libtarn", "%s can not get camera_index.\n", name);
        return QLX_Result_Failure;
    }
    return QLX_Result_Success;
}

namespace {

// index: the camera's index when the caller found it, -1 to look it up by the session.
int32_t exchange(int32_t index, int32_t sessionId, const tarn_request& request, tarn_reply* reply)
{
    uint8_t frame[TARN_FRAME_BUFFER] = {};
    int32_t frameLength = tarn_make_frame(frame, request.id, request.data, request.length, request.lengthField);
    uint32_t replyId = request.id + 0x10000;
    // Without an index the exchange goes by session alone; with one, tarn_exchange_at is given the
    // index as well.
    int32_t r = index < 0 ? tarn_exchange(sessionId, frame, frameLength, replyId, request.timeoutMs, reply->data,
                                          &reply->length)
                          : tarn_exchange_at(index, sessionId, frame, frameLength, replyId, request.timeoutMs,
                                             reply->data, &reply->length);
    if (r != QLX_Result_Success)
        tarn_log_print(4, "libtarn", "%s exchange failed ret[%d]\n", request.name, r);
    return r;
}

}  // namespace

int32_t tarn_cmd_exchange_on_session(int32_t sessionId, const tarn_request& request, tarn_reply* reply)
{
    return exchange(-1, sessionId, request, reply);
}

int32_t tarn_cmd_exchange(const char* cameraId, const tarn_request& request, tarn_reply* reply)
{
    int32_t sessionId = -1, index = -1;
    int32_t r = tarn_cmd_session(request.name, cameraId, &sessionId, &index);
    if (r != 1)
        return r;
    // Held across the whole exchange, so a second request to the same camera waits until this
    // one's reply arrives or its wait ends.
    std::lock_guard<std::mutex> lock(tarn_command_record(index).commandMutex);
    return exchange(index, sessionId, request, reply);
}

int32_t tarn_cmd_send_only(const char* cameraId, const tarn_request& request)
{
    int32_t sessionId = -1, index = -1;
    int32_t r = tarn_cmd_session(request.name, cameraId, &sessionId, &index);
    if (r != 1)
        return r;
    std::lock_guard<std::mutex> lock(tarn_command_record(index).commandMutex);
    r = tarn_requestCommand(sessionId, request.id + 0x10000);
    if (r != 1)
        return r;
    uint8_t frame[TARN_FRAME_BUFFER] = {};
    int32_t frameLength = tarn_make_frame(frame, request.id, request.data, request.length, request.lengthField);
    r = tarn_sendCommand(sessionId, frame, frameLength);
    // The registration is cancelled whatever the send returned, since no reply is awaited.
    tarn_cancelCommand(sessionId);
    if (r == 1)
        tarn_log_print(2, "libtarn", "%s send success. (send only)\n", request.name);
    return r;
}
