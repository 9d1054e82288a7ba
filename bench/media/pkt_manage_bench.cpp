// Insert 1,000 blocks that arrive out of order (each run of eight reversed), then release every group.
#include "avt_pkt_manage.h"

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
        for (uint32_t i : order)
            avt_ins_packet_item(&m, OldBlock(uint16_t(i), 1000 + (i / kPerGroup) * 40, 1200));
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

}  // namespace
