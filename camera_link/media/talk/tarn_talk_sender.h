#pragma once
// Talk-back: microphone chunks of 2048 bytes (1024 samples of 8000 Hz mono 16-bit PCM) go to the
// camera's speaker. Each chunk becomes u-law when the camera has it (status item 23), is cut into 16 FEC
// source symbols and queued; a sender thread per camera sends every symbol twice, paired once with the
// chunk before it and once with the chunk after it, paced at 71400 bytes per second, over a send handle
// of the AV transport. u-law goes in the new block header form, PCM in the old. Results are QLX_Result values (1 success, 2 invalid parameter, 3 invalid state,
// 8 failure). The state of each camera lives in a table of 256 records indexed like the session table.
#include <cstdint>

enum : uint32_t {
    TARN_TALK_CHUNK_BYTES = 2048,
    TARN_TALK_ITEM_ULAW = 23,  // camera status item: 1 when the camera plays u-law
};

// Opens the send handle (connection type 0 LOCAL: UDP to the camera's address on audioPort; 1 GLOBAL:
// P2P channel audioPort of the session), the queue and the sender thread. 1, 2 (send type other than
// 0) or 8 (unknown camera, already running, or a failure); a refused start leaves nothing behind.
int32_t tarn_start_send_rtsp(const char* cameraId, int32_t connectionType, int32_t sendType, int32_t sessionId,
                             uint16_t audioPort);
// Stops and joins the sender thread, drops what is still queued and destroys the handle. 1, 3 not
// running (or send type not 0), 2 another session, 8 unknown camera.
int32_t tarn_stop_send_rtsp(const char* cameraId, int32_t sessionId, int32_t sendType);
// Stops every running talk-back sender (library finalisation). 1.
int32_t tarn_finalize_send_rtsp();
// Converts, encodes and queues the first 2048 bytes of pcm. 1 queued; 2 fewer than 2048 bytes or send
// type 2 or more; 3 not started or the sender thread has ended; 8 unknown camera or encoding failure.
int32_t tarn_rtsp_send_data(const char* cameraId, int32_t sendType, const int16_t* pcm, uint32_t size);
// The millisecond clock reading the chunk timestamps count from (0 until the first chunk after a start;
// 0 for an unknown camera).
uint32_t tarn_rtsp_get_base_timestamp(const char* cameraId, int32_t sendType);
// The timestamp of the last chunk queued (0 for an unknown camera).
uint32_t tarn_rtsp_get_last_send_timestamp(const char* cameraId);

// One u-law byte per 16-bit sample; -1 for NULL pointers or a byte count that is 0 or odd, else 0.
int32_t Ulaw_ConvertBufLinear2Ulaw(const int16_t* pcm, uint32_t byteCount, uint8_t* out);

// The sender thread; its argument is a tarn_talk_thread_arg allocated with new, which it deletes.
struct tarn_talk_thread_arg {
    int32_t camera_index;
    int32_t send_type;
};
void* thread_send_data(void* arg);
