// The talk-back sender: per-camera records, start and stop, queueing of chunks and the sender thread.
#include "tarn_talk_sender.h"

#include "avt_transport.h"
#include "fec_wrap.h"
#include "tarn_clist.h"
#include "tarn_log.h"
#include "tarn_network.h"
#include "tarn_talk_pace.h"
#include "tarn_talk_test_seams.h"
#include "tarn_thread.h"
#include "tarn_time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t kUlawBytes = TARN_TALK_CHUNK_BYTES / 2;
constexpr uint32_t kLocalSendBuffer = 524288;
constexpr size_t kThreadStack = 256 * 1024;
constexpr auto kIdleWait = std::chrono::milliseconds(50);

// One queued chunk: its FEC encoder owns the slots (block header, FEC header, symbol).
struct tarn_talk_item {
    uint32_t timestamp;
    bool ulaw;  // u-law goes in the new header form, PCM in the old
    fec_enc* encoder;
    uint8_t** slots;
    uint32_t k;
    uint32_t slot_size;
};

struct tarn_talk_record {
    std::mutex lock;  // start, stop, queueing and the timestamps of this camera
    std::atomic<uint8_t> running{0};
    int32_t session_id = -1;
    avt_send_handle* handle = nullptr;
    List* queue = nullptr;
    ListIterator* iterator = nullptr;
    tarn_thread thread;
    std::atomic<uint8_t> sender_running{0};
    uint32_t base_timestamp = 0;
    uint32_t last_timestamp = 0;
    tarn_talk_pacing pacing{};
    // Wakes the sender when a chunk is queued or it is told to stop.
    std::mutex wake_lock;
    std::condition_variable wake;
    bool woken = false;
    std::atomic<uint32_t> injected_lag{0};
};

tarn_talk_record g_talk[TARN_MAX_CAMERA];
// Numbers the source symbols of every camera in the order the sender threads take them.
std::atomic<uint16_t> g_talkSequence{0};

int32_t find_index(const char* cameraId)
{
    const int32_t index = cameraId ? tarn_find_cameraIndex(cameraId) : -1;
    if (index < 0 || index >= TARN_MAX_CAMERA) {
        tarn_log_print(4, "libtarn", "%s could not find camera_index.\n", __func__);
        return -1;
    }
    return index;
}

void wake_sender(tarn_talk_record& rec)
{
    {
        std::lock_guard<std::mutex> lock(rec.wake_lock);
        rec.woken = true;
    }
    rec.wake.notify_all();
}

void free_item(tarn_talk_item* item)
{
    if (item) {
        fec_enc_destroy(item->encoder);
        delete item;
    }
}

std::atomic<uint64_t (*)()> g_paceClockForTest{nullptr};

// The sender's clock; its sleeps end at once when the sender is told to stop.
class SenderClock : public tarn_talk_clock {
public:
    explicit SenderClock(tarn_talk_record& rec) : rec_(rec) {}
    uint64_t nowUsec() override
    {
        if (uint64_t(*replacement)() = g_paceClockForTest.load())
            return replacement();
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepUsec(uint32_t usec) override { wait(std::chrono::milliseconds(usec / 1000), false); }
    // Waits up to `time`; a queued chunk ends the wait too when wakeOnQueue is set.
    void wait(std::chrono::milliseconds time, bool wakeOnQueue)
    {
        if (time.count() == 0)
            return;
        std::unique_lock<std::mutex> lock(rec_.wake_lock);
        rec_.wake.wait_for(lock, time, [&] { return (wakeOnQueue && rec_.woken) || rec_.sender_running == 0; });
        if (wakeOnQueue)
            rec_.woken = false;
    }

private:
    tarn_talk_record& rec_;
};

// Gives each source symbol of the chunk its sequence number and the chunk's timestamp.
void number_symbols(tarn_talk_item& item)
{
    for (uint32_t i = 0; i < item.k; ++i) {
        const uint16_t sequence = g_talkSequence.fetch_add(1);
        avt_put_u16(item.slots[i] + (item.ulaw ? 2 : 4), sequence);
        avt_put_u32(item.slots[i] + (item.ulaw ? 4 : 8), item.timestamp);
    }
}

// Sends the k packets of a chunk paired with the chunk before it; a negative send result, else 0.
int32_t send_pairs(tarn_talk_record& rec, SenderClock& clock, const tarn_talk_item& previous,
                   const tarn_talk_item& current)
{
    const uint32_t slot = current.slot_size;
    const uint32_t packetSize = 2 * slot;
    uint8_t packet[AVT_MAX_PKT_LEN];
    rec.pacing.audio_send_delay_usec += rec.injected_lag.exchange(0);
    return tarn_talk_pace_chunk(rec.pacing, current.k, packetSize, clock, [&](uint32_t i) {
        memcpy(packet, previous.slots[i], slot);
        memcpy(packet + slot, current.slots[i], slot);
        if (current.ulaw)
            return avt_send_pb_blk_packet(rec.handle, 2, packet, packetSize, 0, 1, 0, false, false, 0, 0, 0, 0, 0, 0,
                                          nullptr);
        return avt_send_old_blk_packet(rec.handle, 2, packet, packetSize, 0, 0, 0, false, false);
    });
}

// Cuts a payload into its FEC slots; NULL (logged) when the encoder fails.
fec_enc* encode_chunk(const uint8_t* payload, uint32_t length, tarn_talk_item& item)
{
    fec_enc* encoder = fec_enc_init(AVT_BLK_HEADER_LEN, nullptr, 0, payload, length);
    const char* failed = nullptr;
    uint32_t k = 0, n = 0;
    if (!encoder)
        failed = "%s failed fec_enc_init()\n";
    else if (fec_enc_create(encoder) != 0)
        failed = "%s failed fec_enc_create()\n";
    else if (fec_enc_get_param(encoder, nullptr, nullptr, nullptr, nullptr, &k, nullptr) < 0)
        failed = "%s failed fec_enc_get_param()\n";
    else if (fec_enc_get_symbs(encoder, &item.slot_size, &item.slots, &n) < 0)
        failed = "%s failed fec_enc_get_symbs()\n";
    if (failed) {
        tarn_log_print(4, "libtarn", failed, "tarn_rtsp_send_data");
        fec_enc_destroy(encoder);
        return nullptr;
    }
    item.k = k;
    return encoder;
}

// Ends the sender and releases what the start made; the record's lock is held.
void stop_locked(tarn_talk_record& rec)
{
    rec.sender_running = 0;
    wake_sender(rec);
    tarn_thread_join(rec.thread);
    if (rec.iterator) {
        while (auto* item = static_cast<tarn_talk_item*>(ListIteratorNext(rec.iterator))) {
            ListIteratorRemove(rec.iterator);
            free_item(item);
        }
        ListIteratorDestroy(rec.iterator);
        rec.iterator = nullptr;
    }
    ListDestroy(rec.queue);
    rec.queue = nullptr;
    if (rec.handle)
        avt_send_destroy(rec.handle);
    rec.handle = nullptr;
    rec.running = 0;
}

}  // namespace

int32_t tarn_start_send_rtsp(const char* cameraId, int32_t connectionType, int32_t sendType, int32_t sessionId,
                             uint16_t audioPort)
{
    TARN_LOG(2, "%s type[%d] send_type[%d] session_id[%d] audio_port[%u]\n", connectionType, sendType, sessionId,
             audioPort);
    const int32_t index = find_index(cameraId);
    if (index < 0)
        return 8;
    tarn_talk_record& rec = g_talk[index];
    std::lock_guard<std::mutex> lock(rec.lock);
    if (rec.running) {
        TARN_LOG(4, "%s already running.\n");
        return 8;
    }
    rec.session_id = sessionId;
    avt_send_param param{};
    param.channel_num = 1;
    if (connectionType == AVT_CONN_GLOBAL) {
        param.conn_type = AVT_CONN_GLOBAL;
        param.global = {sessionId, audioPort};
    } else if (connectionType == AVT_CONN_LOCAL) {
        param.conn_type = AVT_CONN_LOCAL;
        if (!tarn_getLocalIpAddressbySessionId(sessionId, param.local.ip_addr)) {
            TARN_LOG(4, "%s %s\n", "tarn_getLocalIpAddressbySessionId failed");
            return 8;
        }
        param.local.port_no = audioPort;
        param.local.buff_size = kLocalSendBuffer;
    } else {
        TARN_LOG(4, "%s unknown type\n");
        return 8;
    }
    if (avt_send_create(&param, &rec.handle) != 0 || !rec.handle) {
        TARN_LOG(4, "%s %s\n", "rtp_init failed");
        rec.handle = nullptr;
        return 8;
    }
    if (sendType != 0) {
        TARN_LOG(4, "%s send type unknown\n");
        stop_locked(rec);
        return 2;
    }
    rec.queue = ListCreate();
    rec.iterator = ListIteratorCreate(rec.queue);
    if (!rec.iterator) {
        TARN_LOG(4, "%s create list error.\n");
        stop_locked(rec);
        return 8;
    }
    rec.pacing = {};
    auto* arg = new (std::nothrow) tarn_talk_thread_arg{index, 0};
    if (!arg) {
        tarn_log_print(4, "libtarn", "%s-%d alloc_error\n", __func__, index);
        stop_locked(rec);
        return 8;
    }
    rec.last_timestamp = 0;
    // Set before the thread runs, so that a chunk queued right after the start is taken and a stop
    // right after it is not overwritten.
    rec.sender_running = 1;
    if (tarn_thread_start(rec.thread, thread_send_data, arg, "talk send", kThreadStack) != 0) {
        TARN_LOG(4, "%s create thread error.\n");
        delete arg;
        stop_locked(rec);
        return 8;
    }
    rec.base_timestamp = 0;
    rec.running = 1;
    return 1;
}

int32_t tarn_stop_send_rtsp(const char* cameraId, int32_t sessionId, int32_t sendType)
{
    TARN_LOG(2, "%s send_type[%d]\n", sendType);
    const int32_t index = find_index(cameraId);
    if (index < 0)
        return 8;
    tarn_talk_record& rec = g_talk[index];
    std::lock_guard<std::mutex> lock(rec.lock);
    if (!rec.running || sendType != 0) {
        TARN_LOG(3, "%s %s\n", "rtsp_sound not running.");
        return 3;
    }
    if (rec.session_id != sessionId) {
        TARN_LOG(3, "%s %s\n", "session_id is wrong.");
        return 2;
    }
    stop_locked(rec);
    return 1;
}

int32_t tarn_finalize_send_rtsp()
{
    for (tarn_talk_record& rec : g_talk) {
        std::lock_guard<std::mutex> lock(rec.lock);
        if (rec.running)
            stop_locked(rec);
    }
    return 1;
}

int32_t tarn_rtsp_send_data(const char* cameraId, int32_t sendType, const int16_t* pcm, uint32_t size)
{
    // The chunk is always the first 2048 bytes: a shorter buffer is refused rather than read past.
    if (!pcm || size < TARN_TALK_CHUNK_BYTES) {
        TARN_LOG(4, "%s size wrong.\n");
        return 2;
    }
    if (static_cast<uint32_t>(sendType) >= 2) {
        TARN_LOG(4, "%s send_type wrong. type[%d]\n", sendType);
        return 2;
    }
    const int32_t index = find_index(cameraId);
    if (index < 0)
        return 8;
    tarn_talk_record& rec = g_talk[index];
    std::lock_guard<std::mutex> lock(rec.lock);
    if (!rec.running) {
        TARN_LOG(3, "%s %s\n", "not start sound service.");
        return 3;
    }
    if (!rec.sender_running) {
        TARN_LOG(3, "%s send thread is down\n");
        return 3;
    }
    if (!rec.iterator) {
        TARN_LOG(3, "%s send list is NULL\n");
        return 3;
    }
    uint8_t ulaw[kUlawBytes];
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(pcm);
    uint32_t length = TARN_TALK_CHUNK_BYTES;
    const uint8_t codec = tarn_get_camera_status(index, TARN_TALK_ITEM_ULAW);
    if (codec == 1) {
        if (Ulaw_ConvertBufLinear2Ulaw(pcm, TARN_TALK_CHUNK_BYTES, ulaw) != 0) {
            TARN_LOG(4, "%s Ulaw_ConvertBufLinear2Ulaw failed.\n");
            return 8;
        }
        payload = ulaw;
        length = kUlawBytes;
    } else if (static_cast<int8_t>(codec) == -1) {
        TARN_LOG(3, "%s connected camera not supported ulaw codec.\n");
    }
    auto* item = new (std::nothrow) tarn_talk_item{};
    if (!item) {
        TARN_LOG(4, "%s alloc failed.\n");
        return 8;
    }
    item->ulaw = payload == ulaw;
    if (rec.base_timestamp == 0)
        rec.base_timestamp = tarn_talk_chunk_clock.now();
    item->timestamp = tarn_talk_chunk_clock.now() - rec.base_timestamp;
    // The camera puts symbols together by timestamp: a chunk of the same millisecond as the one before
    // (or of a clock that stepped back) goes one past it, never onto an earlier chunk's timestamp.
    if (static_cast<int32_t>(item->timestamp - rec.last_timestamp) <= 0) {
        item->timestamp = rec.last_timestamp + 1;
        tarn_log_print(2, "libtarn", "%s-%d increment time_stamp[%u]\n", __func__, index, item->timestamp);
    }
    rec.last_timestamp = item->timestamp;
    // A chunk that cannot be encoded is lost: the caller hears of it.
    item->encoder = encode_chunk(payload, length, *item);
    if (!item->encoder) {
        delete item;
        return 8;
    }
    if (ListIteratorInsertTail(rec.iterator, item) != 0) {
        TARN_LOG(4, "%s failed ListIteratorInsertTail\n");
        free_item(item);
        return 8;
    }
    wake_sender(rec);
    return 1;
}

uint32_t tarn_rtsp_get_base_timestamp(const char* cameraId, int32_t sendType)
{
    TARN_LOG(2, "%s send_type[%d]\n", sendType);
    const int32_t index = find_index(cameraId);
    if (index < 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_talk[index].lock);
    return g_talk[index].base_timestamp;
}

uint32_t tarn_rtsp_get_last_send_timestamp(const char* cameraId)
{
    const int32_t index = cameraId ? tarn_find_cameraIndex(cameraId) : -1;
    if (index < 0 || index >= TARN_MAX_CAMERA)
        return 0;
    std::lock_guard<std::mutex> lock(g_talk[index].lock);
    return g_talk[index].last_timestamp;
}

void* thread_send_data(void* argument)
{
    auto* arg = static_cast<tarn_talk_thread_arg*>(argument);
    const int32_t index = arg->camera_index;
    const int32_t sendType = arg->send_type;
    delete arg;
    tarn_talk_record& rec = g_talk[index];
    TARN_LOG(2, "%s send_type[%d] camera_index[%d]\n", sendType, index);
    TARN_LOG(2, "%s SYS_LIVE_USE_AUDIO_COMBI_SEND[%d]\n", 1);
    SenderClock clock(rec);
    tarn_talk_item* previous = nullptr;
    while (rec.sender_running) {
        auto* item = static_cast<tarn_talk_item*>(ListIteratorNext(rec.iterator));
        if (!item) {
            clock.wait(kIdleWait, true);
            continue;
        }
        ListIteratorRemove(rec.iterator);
        number_symbols(*item);
        // The camera's codec changed (its status was read again after a reconnection): chunks of the two
        // codecs cannot share a packet, so the pairing starts anew.
        if (previous &&
            (previous->ulaw != item->ulaw || previous->k != item->k || previous->slot_size != item->slot_size)) {
            TARN_LOG(3, "%s codec changed. slot[%u]->[%u]\n", previous->slot_size, item->slot_size);
            free_item(previous);
            previous = nullptr;
        }
        if (previous && send_pairs(rec, clock, *previous, *item) < 0) {
            TARN_LOG(4, "%s avt_send_packet failed.\n");
            free_item(item);
            break;
        }
        free_item(previous);
        previous = item;
    }
    if (!rec.sender_running)
        TARN_LOG(2, "%s stop flag is on\n");
    free_item(previous);
    rec.sender_running = 0;
    TARN_LOG(2, "%s thread exit.\n");
    return nullptr;
}

tarn_clock tarn_talk_chunk_clock{tarn_get_time_msec};

void tarn_talk_pace_clock_for_test(uint64_t (*nowUsec)()) { g_paceClockForTest = nowUsec; }

void tarn_talk_add_lag_for_test(const char* cameraId, uint32_t usec)
{
    const int32_t index = find_index(cameraId);
    if (index >= 0)
        g_talk[index].injected_lag += usec;
}
