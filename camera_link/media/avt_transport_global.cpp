// GLOBAL operations: the first channel slot of a P2P session's datagram channel.
#include "avt_log.h"
#include "avt_transport.h"
#include "p2p_session.h"

#include <cstdlib>

namespace {

// Reads wait at most this long, so even with no data the loop in avt_read_global checks its task's
// stop flag about every 256 ms.
constexpr uint32_t kReadTimeoutMs = 256;
// A write the session answers with 0 is retried this many times, 500 µs apart, before the caller
// gets AVT_SEND_AGAIN.
constexpr int kWriteAttempts = 4;

// The P2P calls take an 8-bit channel, so only the low byte is kept: 300 becomes 44. Callers test
// for a negative id first, since -1 marks a slot not set up.
uint8_t channel_of(int32_t channelId) { return static_cast<uint8_t>(channelId); }

// Set-up of both handle kinds: every slot takes the channel, the first one is switched on.
int32_t setup_channel(const avt_global_param& global, uint8_t channelNum, avt_channel_slot* slots)
{
    if (global.session_id < 0) {
        AVT_LOG(4, "%s-%d session id is invalid. (session_id=[%u])\n", global.session_id);
        return -1;
    }
    if (global.channel_id < 0) {
        AVT_LOG(4, "%s-%d channel id is invalid. (channel_id=[%d])\n", global.channel_id);
        return -1;
    }
    // Every slot the handle uses carries the same channel, so the round-robin slot choice of a
    // write always lands on this one channel.
    for (uint32_t i = 0; i < channelNum; ++i)
        slots[i].channel_id = global.channel_id;
    if (P2PS_Session_Channel_ON(global.session_id, channel_of(global.channel_id)) != 0) {
        AVT_LOG(4, "%s-%d P2PS_Session_Channel_ON() fail. (session_id=[%u] channel_id=[%d])\n", global.session_id,
                global.channel_id);
        // After a failed switch-on the channel is switched off and every slot goes back to -1, so
        // unset_channel and avt_stop_global later find nothing to switch off.
        P2PS_Session_Channel_OFF(global.session_id, channel_of(global.channel_id));
        for (uint32_t i = 0; i < channelNum; ++i)
            slots[i].channel_id = -1;
        return -1;
    }
    return 0;
}

int32_t unset_channel(const avt_global_param& global, avt_channel_slot* slots)
{
    if (global.session_id < 0) {
        AVT_LOG(4, "%s-%d session id is invalid. (session_id=[%u])\n", global.session_id);
        return -1;
    }
    // Only slots[0] is switched off, as all slots share its channel; a slot at -1 skips the call,
    // and a failed switch-off is only logged.
    if (slots[0].channel_id >= 0 && P2PS_Session_Channel_OFF(global.session_id, channel_of(slots[0].channel_id)) != 0)
        AVT_LOG(3, "%s-%d P2PS_Session_Channel_OFF() already off??? (session_id=[%u] channel_id=[%d])\n",
                global.session_id, slots[0].channel_id);
    // All AVT_MAX_CHANNEL slots are reset, so a second unset finds -1 and calls nothing.
    for (uint32_t i = 0; i < AVT_MAX_CHANNEL; ++i)
        slots[i].channel_id = -1;
    return 0;
}

int32_t avt_setup_global(avt_recv_handle* handle)
{
    return setup_channel(handle->param.global, handle->param.channel_num, handle->slots);
}

int32_t avt_unset_global(avt_recv_handle* handle) { return unset_channel(handle->param.global, handle->slots); }

int32_t avt_read_global(avt_recv_handle* handle, uint32_t slot, avt_blk_ptr* packet, uint32_t* length)
{
    // The caller's packet is emptied first, so every return without data, stop or failure, leaves
    // it empty.
    packet->reset();
    // A fresh buffer each call: on success it moves to the caller, on any other return it is freed
    // here.
    avt_blk_ptr buffer(static_cast<uint8_t*>(std::malloc(AVT_MAX_PKT_LEN)));
    if (buffer == nullptr)
        return -1;
    const int32_t sid = handle->param.global.session_id;
    const uint8_t channel = channel_of(handle->slots[slot].channel_id);
    while (handle->tasks[slot].stop.load() == 0) {
        int32_t n =
            P2PS_Session_Read(sid, reinterpret_cast<char*>(buffer.get()), AVT_MAX_PKT_LEN, kReadTimeoutMs, channel);
        if (n == P2PS_ER_TIMEOUT)
            continue;
        // avt_stop_global switches the channel off, so this error also follows a stop; the pause
        // and continue bring the loop back to the stop flag, which then ends it with 0.
        if (n == P2PS_ER_CHANNEL_NOT_ON) {
            AVT_LOG(2, "%s-%d Disconnect or CH off!! (recv_len=[%d])\n", n);
            tarn_usleep(100000);
            continue;
        }
        if (n == P2PS_ER_SESSION_CLOSE_BY_REMOTE || n == P2PS_ER_SESSION_LOST) {
            AVT_LOG(2, "%s-%d Disconnect!! (recv_len=[%d])\n", n);
            return -1;
        }
        if (n == P2PS_ER_NOT_INITIALIZED || n == P2PS_ER_INVALID_SID) {
            AVT_LOG(4, "%s-%d not initialized or session invalid. (recv_len=[%d])\n", n);
            return -1;
        }
        if (n < 0) {
            AVT_LOG(4, "%s-%d unknown fail. (recv_len=[%d])\n", n);
            return -1;
        }
        if (n == 0) {
            AVT_LOG(2, "%s-%d none data\n");
            tarn_usleep(100000);
            continue;
        }
        if (static_cast<uint32_t>(n) < AVT_MIN_PKT_LEN) {
            // One short datagram is dropped; the stream goes on.
            AVT_LOG(3, "%s-%d recv data is not enough length. delete packet!! (recv_len=[%d])\n", n);
            continue;
        }
        *packet = std::move(buffer);
        *length = static_cast<uint32_t>(n);
        return 0;
    }
    // Reached only once the stop flag is set: 0 with the packet still empty is the stopped answer.
    return 0;
}

int32_t avt_stop_global(avt_recv_handle* handle)
{
    // With the session id or the first slot's channel already invalid there is no channel to
    // switch off, so the tasks are joined without setting a stop flag.
    if (handle->param.global.session_id < 0 || handle->slots[0].channel_id < 0) {
        AVT_LOG(3, "%s-%d already unset???\n");
        return avt_join_tasks(handle);
    }
    // Only tasks[0] is stopped, since GLOBAL runs a read task on the first slot alone.
    handle->tasks[0].stop.store(1);
    // Switching the channel off makes a blocked read return.
    P2PS_Session_Channel_OFF(handle->param.global.session_id, channel_of(handle->slots[0].channel_id));
    return avt_join_tasks(handle);
}

int32_t avt_setup_global_send(avt_send_handle* handle)
{
    return setup_channel(handle->param.global, handle->param.channel_num, handle->slots);
}

int32_t avt_unset_global_send(avt_send_handle* handle) { return unset_channel(handle->param.global, handle->slots); }

int32_t avt_write_global(avt_send_handle* handle, const uint8_t* packet, uint32_t length)
{
    // -1 here means the packet was refused before anything was sent.
    const int32_t slot = avt_next_write_slot(handle, packet, length);
    if (slot < 0)
        return -1;
    const uint8_t channel = channel_of(handle->slots[slot].channel_id);
    // The clock starts before the first attempt, so retry pauses count toward the 100 ms that
    // turns a success into AVT_SEND_SLOW.
    tarn_timeval start{};
    tarn_gettimeofday(&start, nullptr);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        int32_t rc = P2PS_Session_Write(handle->param.global.session_id, reinterpret_cast<const char*>(packet),
                                        static_cast<int32_t>(length), channel);
        if (rc > 0)
            return avt_elapsed_msec(start) >= 100 ? AVT_SEND_SLOW : AVT_SEND_OK;
        if (rc == 0) {
            tarn_usleep(500);
            continue;
        }
        // A channel not yet on drops the packet but reports success, so the caller goes on
        // sending.
        if (rc == P2PS_ER_CHANNEL_NOT_ON) {
            AVT_LOG(2, "%s-%d Not channel on yet!! (func_ret=[%d])\n", rc);
            return AVT_SEND_OK;
        }
        if (rc == P2PS_ER_SESSION_CLOSE_BY_REMOTE || rc == P2PS_ER_SESSION_LOST) {
            AVT_LOG(2, "%s-%d Disconnect!! (func_ret=[%d])\n", rc);
            return -1;
        }
        if (rc == P2PS_ER_NOT_INITIALIZED || rc == P2PS_ER_INVALID_SID) {
            AVT_LOG(4, "%s-%d not initialized or session invalid. (func_ret=[%d])\n", rc);
            return -1;
        }
        AVT_LOG(4, "%s-%d unknown fail. (func_ret=[%d])\n", rc);
        return -1;
    }
    // Every attempt wrote nothing, so the caller may offer the same packet again.
    return AVT_SEND_AGAIN;
}

}  // namespace

const avt_recv_ops avt_global_recv_ops = {avt_setup_global, avt_unset_global, avt_read_global, avt_start_tasks,
                                          avt_stop_global};
const avt_send_ops avt_global_send_ops = {avt_setup_global_send, avt_unset_global_send, avt_write_global};
