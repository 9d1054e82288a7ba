// The two multi-exchange requests: the vision file download (a header reply, then data parts the receive
// thread collects) and the firmware upload (a header request, the image in parts over a data channel with
// flow control, then two result notifications).
#include "tarn_cmd_transfer.h"

#include "tarn_cmd.h"
#include "tarn_cmd_exchange.h"
#include "tarn_command.h"
#include "tarn_log.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFileHeaderReply = 0x20059;
constexpr uint32_t kUploadPartId = 0x80006;
// The first 128 bytes of the image travel in the header request; only the rest is sent in parts.
constexpr uint32_t kImageHeader = 128;
// Data bytes per part; together with the 13-byte part header they form the part frame's payload.
constexpr uint32_t kPartSize = 1368;
// Sent parts may run at most this far ahead of the camera's confirmed progress.
constexpr uint32_t kPartsInFlight = 400;
// How long send_parts waits for progress to catch up before treating the connection as lost.
constexpr int32_t kProgressWaitMs = 5000;

// The sequence runs 0 to 254 and wraps, so 254 is followed by 0 and 255 is never used.
uint8_t next_sequence(uint8_t sequence) { return sequence + 1 >= 255 ? 0 : static_cast<uint8_t>(sequence + 1); }

// Maps the negative device cause of the file header reply to library results; unlisted causes
// become QLX_Result_Failure.
int32_t device_result(int32_t deviceResult)
{
    switch (deviceResult) {
    case -15:
        return QLX_Result_InvalidData;
    case -13:
        return QLX_Result_InvalidState;
    case -11:
        return QLX_Result_NotFound;
    case -3:
        return QLX_Result_InvalidParameter;
    default:
        return QLX_Result_Failure;
    }
}

// Register, send and wait for one reply; results as the transfers map them (a vanished session is 12).
int32_t transfer_exchange(int32_t sessionId, const uint8_t* frame, int32_t frameLength, uint32_t replyId,
                          int32_t timeoutMs, tarn_reply* reply)
{
    int32_t r = tarn_requestCommand(sessionId, replyId);
    if (r != 1)
        return r == 7 ? 12 : r;
    // A null frame only waits for a reply; a failed send cancels the registration before reporting
    // the connection lost.
    if (frame && tarn_sendCommand(sessionId, frame, frameLength) != 1) {
        tarn_cancelCommand(sessionId);
        return QLX_Result_ConnectionLost;
    }
    uint8_t replyFrame[TARN_FRAME_BUFFER];
    int32_t replyLength = 0;
    r = tarn_reciveCommand(sessionId, replyId, timeoutMs, replyFrame, &replyLength);
    if (r != 1)
        return r == 7 ? 12 : r;
    // tarn_check_packet extracts the reply data for replyId; its 7 is reported as 6.
    r = tarn_check_packet(replyFrame, replyLength, replyId, reply->data, &reply->length);
    return r == 7 ? 6 : r;
}

// The session of a transfer: 1, or 12 when the camera cannot be reached (8 without an index).
int32_t transfer_session(const char* name, const char* cameraId, int32_t* sessionId, int32_t* index)
{
    int32_t r = tarn_cmd_session(name, cameraId, sessionId, index);
    if (r == 1)
        return QLX_Result_Success;
    tarn_log_print(4, "libtarn", "%s can not connect camera.\n", name);
    return r == 8 ? 8 : 12;
}

// Undoes an upload however the function returns. It closes the channel and file, zeroes the upload
// fields and, under st.m, drops any pending result notices. Clearing uploadActive lets the next
// upload get past the busy check.
struct upload_guard {
    const char* cameraId;
    tarn_command_state& st;
    ~upload_guard()
    {
        if (st.uploadChannelHandle >= 0)
            tarn_close_channel(cameraId, st.uploadChannelHandle);
        if (st.uploadFile)
            fclose(st.uploadFile);
        st.uploadFile = nullptr;
        st.uploadChannelHandle = -1;
        st.uploadDataId = st.uploadBodySize = st.uploadTotalParts = st.uploadSentParts = 0;
        st.uploadHandle = 0;
        st.uploadProgress = 0;
        st.uploadActive = 0;
        std::lock_guard<std::mutex> lock(st.m);
        st.uploadNotice[0].clear();
        st.uploadNotice[1].clear();
    }
};

int32_t send_parts(const char* cameraId, tarn_command_state& st)
{
    // The 13 header bytes are the handle, part number and length, each 32-bit, followed by one
    // flag byte.
    uint8_t data[13 + kPartSize];
    uint32_t left = st.uploadBodySize;
    while (left > 0) {
        // Parts are numbered from 1, and uploadSentParts is also the counter the progress wait
        // compares.
        uint32_t part = ++st.uploadSentParts;
        uint32_t length = left < kPartSize ? left : kPartSize;
        if (fread(data + 13, 1, length, st.uploadFile) != length) {
            TARN_LOG(4, "%s can not read data\n");
            return QLX_Result_Failure;
        }
        tarn_put32(data, st.uploadHandle);
        tarn_put32(data + 4, part);
        tarn_put32(data + 8, length);
        // Every hundredth part carries flag 1, for example parts 100, 200 and 300.
        data[12] = part % 100 == 0 ? 1 : 0;
        uint8_t frame[TARN_FRAME_BUFFER];
        int32_t frameLength = tarn_make_frame(frame, kUploadPartId, data, static_cast<int32_t>(13 + length));
        int32_t r = tarn_send_command_channel(cameraId, st.uploadChannelHandle, frame, frameLength);
        if (r != 1) {
            TARN_LOG(4, "%s tarn_sendCommand failed ret = %d\n", r);
            return QLX_Result_ConnectionLost;
        }
        left -= length;
        // Keep at most 400 parts beyond the last one the camera confirmed.
        std::unique_lock<std::mutex> lock(st.m);
        // For example, with uploadProgress at 0, parts 1 to 399 go on without blocking; after part
        // 400 the loop waits until uploadProgress reaches at least 1.
        bool confirmed = st.cv.wait_for(lock, std::chrono::milliseconds(kProgressWaitMs),
                                        [&st] { return st.uploadSentParts < st.uploadProgress + kPartsInFlight; });
        if (!confirmed) {
            TARN_LOG(4, "%s waiting progress timeout.\n");
            return QLX_Result_ConnectionLost;
        }
    }
    return QLX_Result_Success;
}

int32_t result_notification(tarn_command_state& st, uint32_t id, int32_t timeoutMs, bool mapCause)
{
    // The notice slot is the id's offset from TARN_UPLOAD_RESULT_NTF, so id must be one of the two
    // result ids.
    std::vector<uint8_t>& notice = st.uploadNotice[id - TARN_UPLOAD_RESULT_NTF];
    std::vector<uint8_t> frame;
    {
        std::unique_lock<std::mutex> lock(st.m);
        // The wait also ends when st.running drops; an empty notice then gives 12 rather than the
        // time-out result 6.
        st.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !notice.empty() || !st.running; });
        if (notice.empty())
            return st.running ? 6 : 12;
        // swap takes the notice out under the lock and leaves the slot empty.
        frame.swap(notice);
    }
    tarn_reply reply;
    int32_t r = tarn_check_packet(frame.data(), static_cast<int32_t>(frame.size()), id, reply.data, &reply.length);
    if (r != 1)
        return r == 7 ? 6 : r;
    // Success needs result 1 and, in bytes 2 to 5, the upload handle that the header reply gave.
    if (reply.byte(0) == 1 && reply.be32(2) == st.uploadHandle)
        return QLX_Result_Success;
    TARN_LOG(4, "%s result from camera[%d] cause[%d]\n", reply.byte(0), reply.byte(1));
    if (!mapCause)
        return QLX_Result_Failure;
    // Only with mapCause: cause 4 becomes a time-out and cause 5 invalid data. Otherwise a result
    // of 1 with a wrong handle becomes 8, and any other result passes through.
    switch (reply.byte(1)) {
    case 4:
        return QLX_Result_Timeout;
    case 5:
        return QLX_Result_InvalidData;
    default:
        return reply.byte(0) == 1 ? 8 : reply.byte(0);
    }
}

}  // namespace

int32_t tarn_cmd_get_fenro_file_req(const char* cameraId, uint32_t fileType, const char* fileName, int32_t timeoutMs,
                                    void** buffer, int32_t* size)
{
    int32_t sessionId = -1, index = -1;
    int32_t r = transfer_session(__func__, cameraId, &sessionId, &index);
    if (r != 1)
        return r;
    tarn_command_state& st = tarn_command_record(index);
    // A null name is sent as length 0; names over 256 bytes are refused because the frame has room
    // for only 256.
    size_t nameLength = fileName ? strlen(fileName) : 0;
    if (nameLength > 256) {
        TARN_LOG(4, "%s file name is large...\n");
        return QLX_Result_InvalidParameter;
    }
    {
        // Claimed before the command mutex, so that a second download answers 4 at once instead of
        // queueing behind the first.
        std::lock_guard<std::mutex> lock(st.m);
        if (st.fileActive) {
            TARN_LOG(3, "%s alredy reciving...\n");
            return QLX_Result_Busy;
        }
        st.fileActive = true;
    }
    // Held until return, including the cleanup under st.m at the end.
    std::lock_guard<std::mutex> commandLock(st.commandMutex);
    uint8_t sequence;
    {
        std::lock_guard<std::mutex> lock(st.m);
        // The receive thread fills these fields from the data parts, so they are reset under st.m
        // before the request goes out.
        st.fileHeaderTaken = false;
        st.fileDataId = 0x80004;
        st.fileBuffer = nullptr;
        st.fileReceived = st.fileTotalSize = st.fileTotalParts = st.fileLastPart = 0;
        st.fileSequence = next_sequence(st.fileSequence);
        sequence = st.fileSequence;
    }
    // The payload is the sequence byte, the 32-bit type, the 16-bit name length and then up to 256
    // name bytes; all 263 bytes are always sent.
    uint8_t data[263] = {};
    data[0] = sequence;
    tarn_put32(data + 1, fileType);
    tarn_put16(data + 5, static_cast<uint16_t>(nameLength));
    if (nameLength)
        memcpy(data + 7, fileName, nameLength);
    uint8_t frame[TARN_FRAME_BUFFER] = {};
    int32_t frameLength = tarn_make_frame(frame, 0x10059, data, sizeof data);
    tarn_reply reply;
    r = transfer_exchange(sessionId, frame, frameLength, kFileHeaderReply, timeoutMs, &reply);
    if (r == 1) {
        // The device cause is read only from a reply of at least 12 bytes. A negative cause
        // replaces a failing result; for example, a result other than 1 with cause -11 gives
        // QLX_Result_NotFound.
        int32_t deviceResultValue = reply.length >= 12 ? static_cast<int32_t>(reply.be32(8)) : 0;
        r = reply.byte(0);
        TARN_LOG(2, "%s result from camera[%d] libtavik_result[%d] real_data_len[%d]\n", r, deviceResultValue,
                 reply.length);
        if (r != 1 && deviceResultValue < 0) {
            r = device_result(deviceResultValue);
            TARN_LOG(2, "%s convert result[%d]\n", r);
        }
    }
    std::lock_guard<std::mutex> lock(st.m);
    if (r == 1) {
        // A header that announced more than the library takes leaves no buffer.
        if (st.fileBuffer && st.fileReceived == st.fileTotalSize) {
            *buffer = st.fileBuffer;
            *size = static_cast<int32_t>(st.fileReceived);
            st.fileBuffer = nullptr;
        } else {
            r = 8;
        }
    }
    // On failure size is zeroed, and buffer is left as the caller passed it.
    if (r != 1)
        *size = 0;
    // Any remaining buffer is freed and the record is cleared, with fileActive last. On success
    // fileBuffer was already nulled, so the caller owns the returned memory.
    free(st.fileBuffer);
    st.fileBuffer = nullptr;
    st.fileCapacity = 0;
    st.fileDataId = 0;
    st.fileReceived = st.fileTotalSize = st.fileTotalParts = st.fileLastPart = 0;
    st.fileHeaderTaken = false;
    st.fileActive = false;
    return r;
}

int32_t tarn_cmd_upload_local_firmware_req(const char* cameraId, const char* fileName, uint32_t fileSize)
{
    int32_t sessionId = -1, index = -1;
    int32_t r = transfer_session(__func__, cameraId, &sessionId, &index);
    if (r != 1)
        return r;
    tarn_command_state& st = tarn_command_record(index);
    if (st.uploadActive) {
        TARN_LOG(3, "%s alredy uploading...\n");
        return QLX_Result_Busy;
    }
    if (fileSize == 0) {
        TARN_LOG(4, "%s fileSize is 0...\n");
        return QLX_Result_InvalidParameter;
    }
    // An image of 128 bytes or less leaves no body after the header.
    if (fileSize <= kImageHeader) {
        TARN_LOG(4, "%s invalid update image.\n");
        return QLX_Result_InvalidParameter;
    }
    std::lock_guard<std::mutex> commandLock(st.commandMutex);
    FILE* file = fopen(fileName, "rb");
    if (!file) {
        TARN_LOG(4, "%s can not open file.\n");
        return QLX_Result_InvalidParameter;
    }
    st.uploadFile = file;
    st.uploadActive = 1;
    // From here on, every return runs the guard, which closes the file and channel and clears the
    // upload state.
    upload_guard guard{cameraId, st};
    st.uploadBodySize = fileSize - kImageHeader;
    st.uploadDataId = kUploadPartId;
    // Parts round up. For example, a 3000-byte image leaves 2872 body bytes, which makes 3 parts
    // of 1368, 1368 and 136 bytes.
    st.uploadTotalParts = (st.uploadBodySize + kPartSize - 1) / kPartSize;
    st.uploadSentParts = 0;
    st.uploadProgress = 0;
    st.uploadSequence = next_sequence(st.uploadSequence);
    // The payload is the sequence byte, the 128 header bytes, then the 32-bit body size and part
    // count, 137 bytes in all.
    uint8_t data[137] = {};
    data[0] = st.uploadSequence;
    if (fread(data + 1, 1, kImageHeader, file) != kImageHeader) {
        TARN_LOG(4, "%s can not read header\n");
        return QLX_Result_Failure;
    }
    tarn_put32(data + 129, st.uploadBodySize);
    tarn_put32(data + 133, st.uploadTotalParts);
    uint8_t frame[TARN_FRAME_BUFFER] = {};
    int32_t frameLength = tarn_make_frame(frame, 0x1005D, data, sizeof data);
    tarn_reply reply;
    r = transfer_exchange(sessionId, frame, frameLength, 0x2005D, TARN_DEFAULT_TIMEOUT_MS, &reply);
    if (r != 1)
        return r;
    // The reply must echo the sequence; a mismatch with result 1 is reported as 8.
    if (reply.byte(0) != 1 || reply.byte(1) != st.uploadSequence) {
        TARN_LOG(4, "%s result from camera[%d]. failed upload file. magic_no[%d][%d]\n", reply.byte(0), reply.byte(1),
                 st.uploadSequence);
        if (reply.byte(0) == 7) {
            TARN_LOG(4, "%s already running same version.\n");
            return QLX_Result_InvalidState;
        }
        if (reply.byte(0) == 2) {
            TARN_LOG(4, "%s broken header information.\n");
            return QLX_Result_InvalidData;
        }
        return reply.byte(0) == 1 ? 8 : reply.byte(0);
    }
    // The handle, in bytes 2 to 5, tags every part and must come back in the upload result; bytes
    // 6 and 7 name the channel the parts go over.
    st.uploadHandle = reply.be32(2);
    st.uploadChannel = reply.be16(6);
    int32_t channelHandle = -1;
    if (tarn_open_channel(cameraId, st.uploadChannel, &channelHandle) != 1) {
        TARN_LOG(4, "%s tarn_open_channel failed.\n");
        return QLX_Result_Failure;
    }
    st.uploadChannelHandle = channelHandle;
    r = send_parts(cameraId, st);
    if (r != 1)
        return r;
    TARN_LOG(2, "%s waiting upload result...\n");
    r = result_notification(st, TARN_UPLOAD_RESULT_NTF, 30000, true);
    // The channel is closed before the update wait, and setting the handle to -1 keeps the guard
    // from closing it again.
    tarn_close_channel(cameraId, st.uploadChannelHandle);
    st.uploadChannelHandle = -1;
    if (r != 1)
        return r;
    TARN_LOG(2, "%s waiting update result...\n");
    // The update wait uses the per-device time-out, and any failure cause it reports comes back as
    // plain failure.
    r = result_notification(st, TARN_UPDATE_RESULT_NTF, tarn_fw_update_timeout_ms(cameraId), false);
    if (r == 1)
        TARN_LOG(2, "%s result from camera[%d]. success update.\n", 1);
    return r;
}
