// Insert 1,000 blocks that arrive out of order (each run of eight reversed), then release every group; and
// the receive path's work on datagrams of several blocks without the sockets: cut, insert, release, free.
#include "avt_pkt_manage.h"
#include "avt_transport.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

avt_blk OldBlock(uint16_t seq, uint32_t ts, uint32_t length)
{
    avt_blk_ptr block(static_cast<uint8_t*>(std::calloc(1, length)));
    uint8_t* b = block.get();
    b[0] = 1;
    b[2] = uint8_t(length);
    b[3] = uint8_t(length >> 8);
    b[4] = uint8_t(seq);
    b[5] = uint8_t(seq >> 8);
    std::memcpy(b + 8, &ts, 4);
    b[12] = 0xEC;
    b[13] = 0x0F;
    return avt_blk_make(AVT_FORM_OLD, std::move(block), length);
}

void InsertAndRelease(benchmark::State& state)
{
    constexpr uint32_t kBlocks = 1000, kPerGroup = 4;
    std::vector<uint32_t> order(kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i)
        order[i] = (i / 8) * 8 + (7 - i % 8);
    avt_pkt_clock.set_for_test(FakeClock);
    for (auto _ : state) {
        avt_pkt_manage m{};
        avt_init_pkt_manage(&m, 100, 0, nullptr, 0, nullptr);
        // The blocks come at the pace of their timestamps, as a camera sends them: each run of eight when
        // the newest of it is due.
        const uint32_t start = g_now;
        for (uint32_t k = 0; k < kBlocks; ++k) {
            g_now = start + ((k / 8 * 8 + 7) / kPerGroup) * 40;
            const uint32_t i = order[k];
            avt_ins_packet_item(&m, OldBlock(uint16_t(i), 1000 + (i / kPerGroup) * 40, 1200));
        }
        g_now += 1000000;
        uint8_t more = 1;
        uint32_t wait = 0;
        while (more) {
            avt_pkt_item* group = avt_get_packet_list(&m, &more, &wait);
            benchmark::DoNotOptimize(group);
            avt_free_packet_list(group);
            g_now += wait + 1;  // groups are paced by their timestamps, due once their time has passed
        }
        avt_fin_pkt_manage(&m);
    }
    avt_pkt_clock.set_for_test(nullptr);
    state.counters["blocks_per_second"] =
        benchmark::Counter(double(state.iterations()) * kBlocks, benchmark::Counter::kIsRate);
}

BENCHMARK(InsertAndRelease);

void InsertBlock(avt_recv_handle*, void* context, avt_blk block)
{
    avt_ins_packet_item(static_cast<avt_pkt_manage*>(context), std::move(block));
}

// 100 datagrams of seven 172-byte blocks (the shape of the receive path benchmark), each read into a
// buffer of its own as the transport's read does, cut into its blocks, which go into the packet manager;
// then every group is released and freed.
void CutInsertAndRelease(benchmark::State& state)
{
    constexpr uint32_t kPackets = 100, kPerPacket = 7, kBlockLen = 172;
    std::vector<std::vector<uint8_t>> datagrams(kPackets);
    for (uint32_t p = 0; p < kPackets; ++p)
        for (uint32_t i = 0; i < kPerPacket; ++i) {
            avt_blk block = OldBlock(uint16_t(p * kPerPacket + i), 1000 + p * 40, kBlockLen);
            uint8_t* b = block.data.get();
            b[0] = kPerPacket;
            b[15] = avt_blk_sum(b);
            datagrams[p].insert(datagrams[p].end(), b, b + kBlockLen);
        }
    avt_pkt_clock.set_for_test(FakeClock);
    for (auto _ : state) {
        avt_pkt_manage m{};
        avt_init_pkt_manage(&m, 100, 0, nullptr, 0, nullptr);
        const uint32_t start = g_now;
        for (const auto& d : datagrams) {
            g_now = start + uint32_t(&d - datagrams.data()) * 40;  // at the pace of their timestamps
            avt_blk_ptr packet(static_cast<uint8_t*>(std::malloc(AVT_MAX_PKT_LEN)));
            std::memcpy(packet.get(), d.data(), d.size());
            avt_exec_callback(uint32_t(d.size()), std::move(packet), &m, nullptr, InsertBlock);
        }
        g_now += 1000000;
        uint8_t more = 1;
        uint32_t wait = 0;
        uint32_t released = 0;
        while (more) {
            avt_pkt_item* group = avt_get_packet_list(&m, &more, &wait);
            for (avt_pkt_item* p = group; p != nullptr; p = p->next)
                ++released;
            avt_free_packet_list(group);
            g_now += wait + 1;
        }
        avt_fin_pkt_manage(&m);
        if (released != kPackets * kPerPacket) {
            state.SkipWithError("blocks lost on the way");
            break;
        }
    }
    avt_pkt_clock.set_for_test(nullptr);
    state.counters["blocks_per_second"] =
        benchmark::Counter(double(state.iterations()) * kPackets * kPerPacket, benchmark::Counter::kIsRate);
}

BENCHMARK(CutInsertAndRelease);

}  // namespace
