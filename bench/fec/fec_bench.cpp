// Encode plus decode of one object per iteration, for k from 16 to 4000 symbols of 1364 bytes with the
// repair count the parameter table gives large objects (2k/3, rounded up). The symbols reach the decoder
// in random order with a share of them lost; what peeling leaves, elimination finishes. Memory comes from
// glibc's allocator with its default settings.
#include "ldpc_fec_session.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSize = 1364;

struct Object {
    uint32_t k, repair, n;
    std::vector<uint8_t> symbols;
    std::vector<void*> table;
    explicit Object(uint32_t sources)
        : k(sources), repair((2 * sources + 2) / 3), n(k + repair), symbols(size_t{n} * kSize), table(n)
    {
        for (size_t i = 0; i < size_t{k} * kSize; ++i)
            symbols[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
        for (uint32_t i = 0; i < n; ++i)
            table[i] = &symbols[size_t{i} * kSize];
    }
};

void Encode(Object& o)
{
    LDPCFecSession enc;
    enc.InitSession(o.k, o.repair, kSize, LDPC_ROLE_ENCODER, 2003, LDPC_CODE_STAIRCASE, 3);
    for (uint32_t i = 0; i < o.repair; ++i)
        enc.BuildParitySymbol(o.table.data(), i, o.table[o.k + i]);
}

// Arrival orders with `lossPercent` of the symbols left out, drawn before the clock runs.
std::vector<std::vector<uint32_t>> Orders(const Object& o, int lossPercent)
{
    std::mt19937 rng(5170);
    std::vector<std::vector<uint32_t>> out(16);
    for (auto& order : out) {
        order.resize(o.n);
        for (uint32_t i = 0; i < o.n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(o.n - static_cast<size_t>(o.n) * lossPercent / 100);
    }
    return out;
}

// args: k, lost share in percent
void EncodeDecode(benchmark::State& state)
{
    Object o(static_cast<uint32_t>(state.range(0)));
    const auto orders = Orders(o, static_cast<int>(state.range(1)));
    int64_t objects = 0, complete = 0, eliminated = 0;
    std::vector<void*> table(o.n);
    for (auto _ : state) {
        Encode(o);
        const auto& order = orders[objects++ % orders.size()];
        LDPCFecSession dec;
        dec.InitSession(o.k, o.repair, kSize, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3);
        std::fill(table.begin(), table.end(), nullptr);
        for (size_t i = 0; i < order.size() && !dec.IsDecodingComplete(table.data()); ++i)
            dec.DecodingStepWithSymbol(table.data(), o.table[order[i]], order[i]);
        if (!dec.IsDecodingComplete(table.data())) {
            ++eliminated;
            dec.FinishDecoding(table.data());
        }
        complete += dec.IsDecodingComplete(table.data()) ? 1 : 0;
        benchmark::DoNotOptimize(table[0]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{o.k} * kSize);
    state.counters["complete"] = double(complete) / double(objects);
    state.counters["eliminated"] = double(eliminated) / double(objects);
}

BENCHMARK(EncodeDecode)
    ->ArgNames({"k", "lost%"})
    ->ArgsProduct({{16, 64, 256, 1000, 4000}, {0, 5, 20}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
