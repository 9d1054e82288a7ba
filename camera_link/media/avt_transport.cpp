// Handle life cycle, read tasks, rate statistics and the header filling of the send side; the GLOBAL and
// LOCAL operations live in avt_transport_global.cpp and avt_transport_local.cpp.
#include "avt_log.h"
#include "avt_transport.h"
#include "tarn_thread.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kTaskStack = 128 * 1024;

// Each read thread gets its own copy of this on the heap from start_tasks, and the thread frees it
// as soon as it has read the handle and slot index.
struct avt_task_param {
    avt_recv_handle* handle;
    uint32_t slot;
};

// Works on both parameter kinds, since each has channel_num and local. A channel count of 0
// becomes 1 and one above AVT_MAX_CHANNEL becomes AVT_MAX_CHANNEL, so later loops over slots stay
// within the slot arrays. A zero buffer size becomes AVT_DEFAULT_BUFF_SIZE.
template <typename Param>
void adjust_channel_num(Param& param)
{
    // A zero count would make the modulo in avt_next_write_slot divide by zero and would start no
    // LOCAL read task.
    if (param.channel_num == 0) {
        AVT_LOG(2, "%s-%d channel number is ZERO. (channel_num=[%u])\n", param.channel_num);
        param.channel_num = 1;
    } else if (param.channel_num > AVT_MAX_CHANNEL) {
        AVT_LOG(2, "%s-%d channel number is over max channel. (channel_num=[%u])\n", param.channel_num);
        param.channel_num = AVT_MAX_CHANNEL;
    }
    if (param.local.buff_size == 0)
        param.local.buff_size = AVT_DEFAULT_BUFF_SIZE;
    // The address text comes from the caller: never read past its buffer.
    param.local.ip_addr[sizeof param.local.ip_addr - 1] = '\0';
}

// A value of -1 marks a slot whose channel or socket has not been made; both destroy functions
// test for a negative value to see whether setup filled the slot.
void clear_slots(avt_channel_slot* slots)
{
    for (uint32_t i = 0; i < AVT_MAX_CHANNEL; ++i) {
        slots[i].channel_id = -1;
        slots[i].sock = -1;
    }
}

void log_params(int32_t connType, const avt_global_param& global, const avt_local_param& local)
{
    if (connType == AVT_CONN_GLOBAL)
        AVT_LOG(2, "%s-%d GLOBAL: session_id=[%d] channel_id=[%d]\n", global.session_id, global.channel_id);
    else
        AVT_LOG(2, "%s-%d LOCAL: ip_addr=[%s] port_no=[%u] buff_size=[%u]\n", local.ip_addr, local.port_no,
                local.buff_size);
}

// Each slot's thread loops until its stop flag is set, a read fails, or a LOCAL read returns no
// packet, which is taken as the socket closing. An empty GLOBAL read is polled again after 100 ms.
void* avt_read_task(void* arg)
{
    auto* param = static_cast<avt_task_param*>(arg);
    avt_recv_handle* handle = param->handle;
    const uint32_t slot = param->slot;
    // Both values are already copied to locals, so the parameter block is not needed past this
    // point.
    std::free(param);
    const bool global = handle->param.conn_type == AVT_CONN_GLOBAL;
    if (global)
        AVT_LOG(2, "%s-%d AVT READ GLOBAL TASK: START!!\n");
    else
        AVT_LOG(2, "%s-%d AVT READ LOCAL TASK: START!!\n");
    avt_task& task = handle->tasks[slot];
    while (task.stop.load() == 0) {
        avt_blk_ptr packet;
        uint32_t length = 0;
        if (handle->ops.read(handle, slot, &packet, &length) != 0) {
            AVT_LOG(4, "%s-%d read fail.\n");
            break;
        }
        // The packet is moved into the callback, so ownership passes on with it. The length counts
        // toward the rate whether or not the callback succeeds.
        if (packet != nullptr) {
            if (avt_exec_callback(length, std::move(packet), handle->param.context, handle, handle->param.pkt_cb) != 0)
                AVT_LOG(4, "%s-%d callback fail.\n");
            avt_rate_add(handle->rate, length);
        } else if (global) {
            // The stop flag is tested again here so that a stop asked for during an empty read
            // does not wait through another 100 ms sleep.
            if (task.stop.load() == 0)
                tarn_usleep(100000);
        } else {
            AVT_LOG(2, "%s-%d socket shutdown or close.\n");
            break;
        }
    }
    return nullptr;
}

// Starts one read thread for each slot from 0 to slots-1, each with its own parameter block. It
// stops with -1 at the first allocation or thread-start failure.
int32_t start_tasks(avt_recv_handle* handle, uint32_t slots)
{
    for (uint32_t i = 0; i < slots; ++i) {
        avt_task& task = handle->tasks[i];
        // The flag is cleared before the thread starts, so the thread does not find a stop value
        // left over from an earlier run.
        task.stop.store(0);
        auto* arg = static_cast<avt_task_param*>(std::malloc(sizeof(avt_task_param)));
        if (arg == nullptr) {
            AVT_LOG(4, "%s-%d t_task_param_p is NULL.\n");
            return -1;
        }
        *arg = {handle, i};
        if (tarn_thread_start(task.thread, avt_read_task, arg, "avt read", kTaskStack) != 0) {
            AVT_LOG(4, "%s-%d create task fail.\n");
            // The thread never received the block, so it is freed here; once a thread has started,
            // the thread frees it.
            std::free(arg);
            return -1;
        }
    }
    return 0;
}

// The part of creating that both handle kinds share: checks, allocation, parameters, operations.
template <typename Handle, typename Param, typename Ops>
Handle* new_handle(const Param* param, Handle** out, const Ops& globalOps, const Ops& localOps)
{
    // Clearing the output first means that, when out is given, every failure below leaves *out
    // null.
    if (out != nullptr)
        *out = nullptr;
    if (param == nullptr) {
        AVT_LOG(4, "%s-%d t_param_p is NULL.\n");
        return nullptr;
    }
    if (out == nullptr) {
        AVT_LOG(4, "%s-%d t_handle_p is NULL.\n");
        return nullptr;
    }
    // Only parameter types that have a pkt_cb member must supply a callback.
    if constexpr (requires { param->pkt_cb; }) {
        if (param->pkt_cb == nullptr) {
            AVT_LOG(4, "%s-%d t_pkt_cb_p is NULL.\n");
            return nullptr;
        }
    }
    if (param->conn_type != AVT_CONN_GLOBAL && param->conn_type != AVT_CONN_LOCAL) {
        AVT_LOG(4, "%s-%d unknown connection type.\n");
        return nullptr;
    }
    // Value-initialised. With nothrow, a failed allocation returns nullptr instead of throwing.
    auto* handle = new (std::nothrow) Handle{};
    if (handle == nullptr) {
        AVT_LOG(4, "%s-%d memory allocation fail.\n");
        return nullptr;
    }
    // The handle points to itself. avt_check_handle compares against this pointer, and both
    // destroy functions clear it, so a handle already destroyed is refused.
    handle->self = handle;
    // The handle keeps its own copy of the parameters, so the adjustments below never touch the
    // caller's struct.
    handle->param = *param;
    adjust_channel_num(handle->param);
    handle->ops = param->conn_type == AVT_CONN_GLOBAL ? globalOps : localOps;
    clear_slots(handle->slots);
    log_params(handle->param.conn_type, handle->param.global, handle->param.local);
    return handle;
}

}  // namespace

// Start for both connection types: GLOBAL reads the first slot's channel, LOCAL every slot's socket.
int32_t avt_start_tasks(avt_recv_handle* handle)
{
    // A GLOBAL connection uses the single channel in slot 0, so it gets one task.
    return start_tasks(handle, handle->param.conn_type == AVT_CONN_GLOBAL ? 1 : handle->param.channel_num);
}

// Joins every entry in tasks. It goes on after a failed join and returns -1 if any join failed.
int32_t avt_join_tasks(avt_recv_handle* handle)
{
    int32_t result = 0;
    for (avt_task& task : handle->tasks) {
        if (tarn_thread_join(task.thread) != 0) {
            AVT_LOG(4, "%s-%d join task fail.\n");
            result = -1;
        }
    }
    return result;
}

// Round robin: the slot moves on before it is returned. For example, with channel_num 3 and
// current_slot 2, the next slot is (2+1)%3 = 0. A null or empty packet is refused and the slot
// does not move.
int32_t avt_next_write_slot(avt_send_handle* handle, const uint8_t* packet, uint32_t length)
{
    if (packet == nullptr) {
        AVT_LOG(4, "%s-%d pkt_buf_p is NULL.\n");
        return -1;
    }
    if (length == 0) {
        AVT_LOG(4, "%s-%d pkt_buf_len is ZERO.\n");
        return -1;
    }
    handle->current_slot = static_cast<uint8_t>((handle->current_slot + 1) % handle->param.channel_num);
    return handle->current_slot;
}

int32_t avt_check_handle(const avt_recv_handle* handle) { return handle != nullptr && handle->self == handle ? 0 : -1; }

// Starts measuring again from now with a byte count of zero.
void avt_rate_reset(avt_rate& rate)
{
    std::lock_guard<std::mutex> lock(rate.lock);
    tarn_gettimeofday(&rate.start, nullptr);
    rate.bytes = 0;
}

// A start time of zero means measuring has not begun, so the first bytes added set the start time.
void avt_rate_add(avt_rate& rate, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(rate.lock);
    if (rate.start.tv_sec == 0 && rate.start.tv_usec == 0)
        tarn_gettimeofday(&rate.start, nullptr);
    rate.bytes += bytes;
}

// Gives whole milliseconds since start. A negative difference, as when the clock is set back,
// gives 0.
uint32_t avt_elapsed_msec(const tarn_timeval& start)
{
    tarn_timeval now{};
    tarn_gettimeofday(&now, nullptr);
    int64_t ms = (int64_t{now.tv_sec} - start.tv_sec) * 1000 + (int64_t{now.tv_usec} - start.tv_usec) / 1000;
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// The result is bytes per second divided by 1024 and multiplied by 8. For example, 256000 bytes
// over 2000 ms gives 128000 B/s, which is 1000 kbps. It returns 0 when measuring has not begun, no
// bytes were counted, or less than 1 ms has passed, so it never divides by zero.
double avt_rate_kbps(avt_rate& rate)
{
    std::lock_guard<std::mutex> lock(rate.lock);
    if ((rate.start.tv_sec == 0 && rate.start.tv_usec == 0) || rate.bytes == 0)
        return 0.0;
    const uint32_t elapsed = avt_elapsed_msec(rate.start);
    if (elapsed == 0)
        return 0.0;
    const double bytesPerSecond = static_cast<double>(rate.bytes) / (elapsed / 1000.0);
    return bytesPerSecond / 1024 * 8;
}

// The order is new_handle, then ops.setup, then ops.start. If setup fails the handle is only
// deleted; if start fails, stop and unset run before the delete. *out is set only on success.
int32_t avt_recv_create(const avt_recv_param* param, avt_recv_handle** out)
{
    auto* handle = new_handle<avt_recv_handle>(param, out, avt_global_recv_ops, avt_local_recv_ops);
    if (handle == nullptr)
        return -1;
    if (handle->ops.setup(handle) != 0) {
        AVT_LOG(4, "%s-%d setup fail.\n");
        delete handle;
        return -1;
    }
    if (handle->ops.start(handle) != 0) {
        AVT_LOG(4, "%s-%d start fail.\n");
        handle->ops.stop(handle);
        handle->ops.unset(handle);
        delete handle;
        return -1;
    }
    *out = handle;
    return 0;
}

// A handle is refused unless it passes avt_check_handle and its resources exist. GLOBAL needs a
// non-negative session id and slot 0 channel id; LOCAL needs a socket in every slot.
int32_t avt_recv_destroy(avt_recv_handle* handle)
{
    if (handle == nullptr) {
        AVT_LOG(4, "%s-%d already destroy??? (t_handle_p is NULL.)\n");
        return -1;
    }
    if (avt_check_handle(handle) != 0) {
        AVT_LOG(4, "%s-%d already destroy??? (t_handle_p is invalid.)\n");
        return -1;
    }
    const bool global = handle->param.conn_type == AVT_CONN_GLOBAL;
    bool valid = true;
    if (global) {
        valid = handle->param.global.session_id >= 0 && handle->slots[0].channel_id >= 0;
    } else {
        // Every slot is checked and each missing socket is logged before the handle is refused.
        for (uint32_t i = 0; i < handle->param.channel_num; ++i) {
            if (handle->slots[i].sock < 0) {
                AVT_LOG(4, "%s-%d socket is not generated.\n");
                valid = false;
            }
        }
    }
    if (!valid) {
        AVT_LOG(4, "%s-%d t_handle_p is invalid status.\n");
        return -1;
    }
    // From here on, avt_check_handle refuses the handle, so rate queries give 0 and a second
    // destroy fails.
    handle->self = nullptr;
    if (handle->ops.stop(handle) != 0) {
        AVT_LOG(4, "%s-%d start fail.\n");
        return -1;
    }
    if (handle->ops.unset(handle) != 0) {
        AVT_LOG(4, "%s-%d unset fail.\n");
        return -1;
    }
    // The rate is read while the handle still exists, just before the delete.
    AVT_LOG(2, "%s-%d RECV COMM RATE: [%6.2lf]kbps\n", avt_rate_kbps(handle->rate));
    delete handle;
    return 0;
}

// A null kbps is left alone. A handle that fails the check reports 0.0.
void avt_recv_get_rate(avt_recv_handle* handle, double* kbps)
{
    if (kbps == nullptr)
        return;
    *kbps = avt_check_handle(handle) == 0 ? avt_rate_kbps(handle->rate) : 0.0;
}

void avt_recv_reset_rate(avt_recv_handle* handle)
{
    if (avt_check_handle(handle) == 0)
        avt_rate_reset(handle->rate);
}

// The send side has setup but no start step. A setup failure returns setup's own code rather than
// -1.
int32_t avt_send_create(const avt_send_param* param, avt_send_handle** out)
{
    auto* handle = new_handle<avt_send_handle>(param, out, avt_global_send_ops, avt_local_send_ops);
    if (handle == nullptr)
        return -1;
    int32_t rc = handle->ops.setup(handle);
    if (rc != 0) {
        AVT_LOG(4, "%s-%d setup fail.\n");
        delete handle;
        return rc;
    }
    *out = handle;
    return 0;
}

// Mirrors avt_recv_destroy, but there is no stop step, and for GLOBAL only the slot 0 channel id
// is checked.
int32_t avt_send_destroy(avt_send_handle* handle)
{
    if (handle == nullptr) {
        AVT_LOG(4, "%s-%d t_handle_p is NULL.\n");
        return -1;
    }
    if (handle->self != handle) {
        AVT_LOG(4, "%s-%d already destroy???\n");
        return -1;
    }
    if (handle->param.conn_type == AVT_CONN_GLOBAL) {
        if (handle->slots[0].channel_id < 0) {
            AVT_LOG(4, "%s-%d channel id is invalid. (channel_id=[%u])\n", handle->slots[0].channel_id);
            return -1;
        }
    } else {
        for (uint32_t i = 0; i < handle->param.channel_num; ++i) {
            if (handle->slots[i].sock < 0) {
                AVT_LOG(4, "%s-%d socket is not generated.\n");
                return -1;
            }
        }
    }
    handle->self = nullptr;
    if (handle->ops.unset(handle) != 0) {
        AVT_LOG(4, "%s-%d unset fail.\n");
        return -1;
    }
    AVT_LOG(2, "%s-%d SEND COMM RATE: [%6.2lf]kbps\n", avt_rate_kbps(handle->rate));
    delete handle;
    return 0;
}

namespace {

// The checks both senders make; the block length, or 0 when the packet is refused.
uint32_t checked_block_length(uint16_t blockCount, uint32_t length, uint32_t minBlock)
{
    if (blockCount < 1) {
        AVT_LOG(4, "%s-%d block number less than 1.\n");
        return 0;
    }
    // The count is widened to 32 bits before the multiply.
    if (length < uint32_t{blockCount} * minBlock) {
        AVT_LOG(4, "%s-%d packet data length is not enough length.\n");
        return 0;
    }
    if (length > AVT_MAX_PKT_LEN) {
        AVT_LOG(4, "%s-%d packet data length is over max length.\n");
        return 0;
    }
    if (length % blockCount != 0) {
        AVT_LOG(4, "%s-%d packet data length is invalid. (pkt_buf_len=[%u] blk_num=[%u])\n", length, blockCount);
        return 0;
    }
    return length / blockCount;
}

// Bytes count toward the rate only when the write reports AVT_SEND_OK.
int32_t write_packet(avt_send_handle* handle, const uint8_t* packet, uint32_t length)
{
    int32_t rc = handle->ops.write(handle, packet, length);
    if (rc == AVT_SEND_OK)
        avt_rate_add(handle->rate, length);
    return rc;
}

}  // namespace

// The header is written in place at the start of each block: count, block length, an optional
// sequence, magic, type, an optional timestamp and a check value. Byte 14 is set to zero, and byte
// 15 takes avt_blk_sum of the header once every other field is written.
int32_t avt_send_old_blk_packet(avt_send_handle* handle, uint16_t blockCount, uint8_t* packet, uint32_t length,
                                uint8_t magic, uint8_t pktType, uint32_t timestamp, bool writeSequence,
                                bool writeTimestamp)
{
    if (handle == nullptr || handle->self != handle || packet == nullptr) {
        AVT_LOG(4, "%s-%d t_handle_p is invalid status.\n");
        return -1;
    }
    const uint32_t blkLen = checked_block_length(blockCount, length, AVT_MIN_PKT_LEN);
    if (blkLen == 0)
        return -1;
    for (uint32_t at = 0; at < length; at += blkLen) {
        uint8_t* h = packet + at;
        avt_put_u16(h, blockCount);
        avt_put_u16(h + 2, static_cast<uint16_t>(blkLen));
        // The handle keeps one 16-bit counter across packets, and it goes up once per block. When
        // writeSequence is false, the caller's bytes are left as they are.
        if (writeSequence)
            avt_put_u16(h + 4, handle->sequence++);
        h[6] = magic;
        h[7] = pktType;
        if (writeTimestamp)
            avt_put_u32(h + 8, timestamp);
        avt_put_u16(h + 12, AVT_BLK_CHECK_VALUE);
        h[14] = 0;
        h[15] = avt_blk_sum(h);
    }
    return write_packet(handle, packet, length);
}

// The header layout differs from the old one. Byte 0 keeps its low three bits and takes flag3 in
// bit 3 and nibble4 in bits 4 to 7. Byte 1 holds the payload type above the marker bit. The
// sequence is at 2, the timestamp at 4, senderWord at 8, type nibbles at 12, magic at 13 and block
// length at 14. When an extension is given, its three words go at 16 to 27.
int32_t avt_send_pb_blk_packet(avt_send_handle* handle, uint16_t blockCount, uint8_t* packet, uint32_t length,
                               uint8_t marker, uint8_t payloadType, uint32_t timestamp, bool writeSequence,
                               bool writeTimestamp, uint8_t flag3, uint8_t nibble4, uint32_t senderWord,
                               uint8_t pktType, uint8_t highNibble12, uint8_t magic, const uint32_t extension[3])
{
    if (handle == nullptr || handle->self != handle || packet == nullptr) {
        AVT_LOG(4, "%s-%d t_handle_p is invalid status.\n");
        return -1;
    }
    // With the extension every block needs room for it as well as for the header.
    const uint32_t minBlock = AVT_MIN_PKT_LEN + (extension != nullptr ? uint32_t{AVT_BLK_EXT_LEN} : 0u);
    const uint32_t blkLen = checked_block_length(blockCount, length, minBlock);
    if (blkLen == 0)
        return -1;
    for (uint32_t at = 0; at < length; at += blkLen) {
        uint8_t* h = packet + at;
        // Shifting left and casting to 8 bits keeps only the low four bits of nibble4, and the
        // same holds for highNibble12 in byte 12.
        h[0] = static_cast<uint8_t>((h[0] & 0x07) | ((flag3 & 1) << 3) | (nibble4 << 4));
        h[1] = static_cast<uint8_t>((payloadType << 1) | (marker & 1));
        if (writeSequence)
            avt_put_u16(h + 2, handle->sequence++);
        if (writeTimestamp)
            avt_put_u32(h + 4, timestamp);
        avt_put_u32(h + 8, senderWord);
        h[12] = static_cast<uint8_t>((pktType & 0x0F) | (highNibble12 << 4));
        h[13] = magic;
        avt_put_u16(h + 14, static_cast<uint16_t>(blkLen));
        if (extension != nullptr)
            for (int i = 0; i < 3; ++i)
                avt_put_u32(h + 16 + 4 * i, extension[i]);
    }
    return write_packet(handle, packet, length);
}
