// Insert 1,000 blocks that arrive out of order (each run of eight reversed), then release every group; the
// receive path's work on datagrams of several blocks without the sockets: cut, insert, release, free; and a
// block's insert into a camera's stream that floods of one-block strays come with.
#include "avt_pkt_manage.h"
#include "avt_transport.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The two calls a flood's measured frames make, apart from those of the frames before them, so that
// callgrind can count their instructions alone (bench/media/callgrind_insert toggles collection on them).
__attribute__((noinline)) int32_t MeasuredInsert(avt_pkt_manage* m, avt_blk block)
{
    return avt_ins_packet_item(m, std::move(block));
}

__attribute__((noinline)) avt_pkt_item* MeasuredRelease(avt_pkt_manage* m, uint8_t* more, uint32_t* wait)
{
    return avt_get_packet_list(m, more, wait);
}

// A camera of 25 fps and 5 blocks a frame, its stamps on the local clock, with `strays` one-block strays a
// frame spread evenly between its frames: stamps from half a second behind the line to 5 s ahead of it,
// numbers from 16 behind the camera's to 2,048 ahead. A decode thread takes every due group after each
// frame. The first 3 s set the line up and fill the buffering time; the frames after them are measured.
class FloodStream {
public:
    static constexpr uint32_t kBlocksPerFrame = 5, kIntervalMsec = 40, kSetUpFrames = 75;

    explicit FloodStream(uint32_t strays) : strays_(strays)
    {
        avt_init_pkt_manage(&m_, 1200, 100, nullptr, 0, nullptr);
        Frames(kSetUpFrames, false);
    }
    ~FloodStream() { avt_fin_pkt_manage(&m_); }
    FloodStream(const FloodStream&) = delete;
    FloodStream& operator=(const FloodStream&) = delete;

    // Blocks inserted in measured frames, and the camera's whole frames released in them.
    uint64_t measured = 0;
    uint64_t shown = 0;

    void Frames(uint32_t frames, bool measure)
    {
        const auto insert = measure ? MeasuredInsert : avt_ins_packet_item;
        const auto release = measure ? MeasuredRelease : avt_get_packet_list;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t stamp = kStampBase + g_now;
            for (uint32_t b = 0; b < kBlocksPerFrame; ++b)
                insert(&m_, OldBlock(seq_++, stamp, kBlockLen));
            const uint32_t frameStart = g_now;
            for (uint32_t i = 0; i < strays_; ++i) {
                g_now = frameStart + i * kIntervalMsec / strays_;
                const uint32_t r = Next();
                insert(&m_, OldBlock(uint16_t(seq_ - 16 + r % 2064), stamp - 500 + (r >> 12) % 5500, kStrayLen));
            }
            g_now = frameStart + kIntervalMsec;
            uint8_t more = 0;
            uint32_t wait = 0;
            while (avt_pkt_item* group = release(&m_, &more, &wait)) {
                uint32_t camera = 0;
                for (const avt_pkt_item* p = group; p != nullptr; p = p->next)
                    camera += p->length == kBlockLen;
                shown += measure && camera == kBlocksPerFrame;
                avt_free_packet_list(group);
            }
            if (measure)
                measured += kBlocksPerFrame + strays_;
        }
    }

private:
    // Strays are a byte longer, for the count of the camera's frames shown to tell them apart.
    static constexpr uint32_t kStampBase = 500000, kBlockLen = 48, kStrayLen = 49;

    uint32_t Next()
    {
        random_ = random_ * 1664525u + 1013904223u;
        return random_ >> 4;
    }

    avt_pkt_manage m_{};
    const uint32_t strays_;
    uint16_t seq_ = 0;
    uint32_t random_ = 12345;
};

// Blocks per second through insert and release over a second of a camera's stream that `range(0)` one-block
// strays a frame come with (0: the clean stream).
void TimeLineFlood(benchmark::State& state)
{
    constexpr uint32_t kMeasuredFrames = 25;
    const auto strays = uint32_t(state.range(0));
    avt_pkt_clock.set_for_test(FakeClock);
    uint64_t blocks = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_now = 1000000;
        auto stream = std::make_unique<FloodStream>(strays);
        state.ResumeTiming();
        stream->Frames(kMeasuredFrames, true);
        state.PauseTiming();
        blocks += stream->measured;
        shown += stream->shown;
        stream.reset();
        state.ResumeTiming();
    }
    avt_pkt_clock.set_for_test(nullptr);
    state.counters["blocks_per_second"] = benchmark::Counter(double(blocks), benchmark::Counter::kIsRate);
    state.counters["measured_blocks"] = benchmark::Counter(double(blocks), benchmark::Counter::kAvgIterations);
    // Of the 25 measured frames: the view must go on whatever the flood.
    state.counters["camera_frames_shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}

BENCHMARK(TimeLineFlood)->Arg(0)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
