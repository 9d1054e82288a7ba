// Cutting a received AV packet into its blocks: a packet of several blocks is not copied block by block,
// its blocks share its buffer. Every length comes from the network and is checked before it sizes an
// offset.
#include "avt_log.h"
#include "avt_transport.h"

#include <utility>

namespace {

// The packet's buffer, shared by the blocks cut from it; empty when memory ran out.
avt_blk_ptr share_packet(avt_blk_ptr packet)
{
    avt_blk_ptr whole = avt_blk_share(std::move(packet));
    if (whole == nullptr)
        AVT_LOG(4, "%s-%d blk_pkt_p is NULL.\n");
    return whole;
}

int32_t avt_exec_old_pkt_callback(uint32_t length, avt_blk_ptr packet, void* context, avt_recv_handle* handle,
                                  avt_pkt_callback callback)
{
    const uint8_t* bytes = packet.get();
    const uint16_t blkNum = avt_get_u16(bytes);
    const uint16_t blkLen = avt_get_u16(bytes + 2);
    if (blkNum == 0) {
        AVT_LOG(4, "%s-%d block number is ZERO.\n");
        return -1;
    }
    if (uint32_t{blkNum} * blkLen != length || blkLen < AVT_BLK_HEADER_LEN) {
        AVT_LOG(4, "%s-%d packet buffer length is invalid. (pkt_buf_len=[%u] blk_num=[%u] blk_len=[%u])\n", length,
                blkNum, blkLen);
        return -1;
    }
    const uint16_t check = avt_get_u16(bytes + 12);
    if (check != AVT_BLK_CHECK_VALUE) {
        AVT_LOG(4, "%s-%d packet check value is invalid. (pkt_chk_val=[0x%08x])\n", check);
        return -1;
    }
    if (blkNum == 1) {
        if (bytes[15] != avt_blk_sum(bytes)) {
            AVT_LOG(4, "%s-%d checksum value is invalid. (header_val=[%u] checksum_val=[%u])\n", bytes[15],
                    avt_blk_sum(bytes));
            return -1;
        }
        callback(handle, context, avt_blk_make(AVT_FORM_OLD, std::move(packet), length));
        return 0;
    }
    const avt_blk_ptr whole = share_packet(std::move(packet));
    if (whole == nullptr)
        return -1;
    int32_t result = 0;
    for (uint32_t i = 0; i < blkNum; ++i) {
        const uint8_t* block = bytes + i * blkLen;
        if (avt_get_u16(block + 12) != AVT_BLK_CHECK_VALUE) {
            AVT_LOG(4, "%s-%d packet check value is invalid. (pkt_chk_val=[0x%08x])\n", avt_get_u16(block + 12));
            result = -1;
            continue;
        }
        if (avt_get_u16(block) != blkNum) {
            AVT_LOG(4, "%s-%d block number is invalid. (top_num=[%u] cur_num=[%u])\n", blkNum, avt_get_u16(block));
            result = -1;
            continue;
        }
        if (avt_get_u16(block + 2) != blkLen) {
            AVT_LOG(4, "%s-%d block number is invalid. (top_len=[%u] cur_len=[%u])\n", blkLen, avt_get_u16(block + 2));
            result = -1;
            continue;
        }
        if (block[15] != avt_blk_sum(block)) {
            AVT_LOG(4, "%s-%d checksum value is invalid. (header_val=[%u] checksum_val=[%u])\n", block[15],
                    avt_blk_sum(block));
            result = -1;
            break;
        }
        callback(handle, context, avt_blk_make(AVT_FORM_OLD, avt_blk_part(whole, i * blkLen), blkLen));
    }
    return result;
}

int32_t avt_exec_new_pkt_callback(uint32_t length, avt_blk_ptr packet, void* context, avt_recv_handle* handle,
                                  avt_pkt_callback callback)
{
    const uint8_t* bytes = packet.get();
    const uint16_t blkLen = avt_get_u16(bytes + 14);
    if (blkLen == 0 || length % blkLen != 0 || blkLen < AVT_BLK_HEADER_LEN) {
        AVT_LOG(4, "%s-%d packet data length is invalid. (pkt_buf_len=[%u] blk_len=[%u])\n", length, blkLen);
        return -1;
    }
    // A block must also hold the extension its header announces.
    auto fits = [blkLen](const uint8_t* block) { return avt_blk_header_len(AVT_FORM_NEW, block) <= blkLen; };
    if (length == blkLen) {
        if (!fits(bytes)) {
            AVT_LOG(4, "%s-%d packet data length is invalid. (pkt_buf_len=[%u] blk_len=[%u])\n", length, blkLen);
            return -1;
        }
        callback(handle, context, avt_blk_make(AVT_FORM_NEW, std::move(packet), length));
        return 0;
    }
    const avt_blk_ptr whole = share_packet(std::move(packet));
    if (whole == nullptr)
        return -1;
    int32_t result = 0;
    for (uint32_t at = 0; at < length; at += blkLen) {
        if (!fits(bytes + at)) {
            AVT_LOG(4, "%s-%d packet data length is invalid. (pkt_buf_len=[%u] blk_len=[%u])\n", length, blkLen);
            result = -1;
            continue;
        }
        callback(handle, context, avt_blk_make(AVT_FORM_NEW, avt_blk_part(whole, at), blkLen));
    }
    return result;
}

}  // namespace

int32_t avt_exec_callback(uint32_t length, avt_blk_ptr packet, void* context, avt_recv_handle* handle,
                          avt_pkt_callback callback)
{
    if (packet == nullptr || callback == nullptr)
        return -1;
    if (length > AVT_MAX_PKT_LEN) {
        AVT_LOG(4, "%s-%d packet buffer length is over max length. (pkt_buf_len=[%u])\n", length);
        return -1;
    }
    if (length < AVT_MIN_PKT_LEN) {
        AVT_LOG(4, "%s-%d packet buffer length is shortage min length. (pkt_buf_len=[%u])\n", length);
        return -1;
    }
    if (avt_blk_form(packet.get()) == AVT_FORM_OLD)
        return avt_exec_old_pkt_callback(length, std::move(packet), context, handle, callback);
    return avt_exec_new_pkt_callback(length, std::move(packet), context, handle, callback);
}
