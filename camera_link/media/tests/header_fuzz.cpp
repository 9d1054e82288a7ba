// libFuzzer target for the parsers of network input: the block header forms (through the packet
// dispatch that cuts a packet into blocks) and the FEC header (through the reader and a decoder).
#include "avt_pkt_manage.h"
#include "avt_transport.h"
#include "fec_wrap.h"
#include "fuzz_budget.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void OnBlock(avt_recv_handle*, void* context, avt_blk received)
{
    auto* manage = static_cast<avt_pkt_manage*>(context);
    const uint8_t* block = received.data.get();
    const uint32_t length = received.view.length;
    fec_header h{};
    if (fec_read_header(AVT_BLK_HEADER_LEN, block, length, &h) == 0) {
        if (fec_dec* dec =
                fec_dec_init(AVT_BLK_HEADER_LEN, h.object_size, h.symbol_size, h.k, h.repair, h.seed, h.left_degree)) {
            fec_dec_set_symb(dec, block, length);
            fec_dec_destroy(dec);
        }
    }
    avt_ins_packet_item(manage, std::move(received));
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    avt_pkt_manage manage{};
    if (avt_init_pkt_manage(&manage, 100, 0, nullptr, 0, nullptr) != 0)
        return;
    avt_blk_ptr packet(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    std::memcpy(packet.get(), data, size);
    avt_exec_callback(static_cast<uint32_t>(size), std::move(packet), &manage, nullptr, OnBlock);
    avt_fin_pkt_manage(&manage);
}
