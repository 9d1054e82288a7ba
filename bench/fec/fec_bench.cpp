// Encode plus decode of one object per iteration, for k from 16 to 4000 symbols of 1364 bytes with the
// repair count the parameter table gives large objects (2k/3, rounded up). The symbols reach the decoder
// in random order with a share of them lost; what peeling leaves, elimination finishes. Memory comes from
// glibc's allocator with its default settings.
//
// DecodeWithElimination: decoding alone at k 5000 with so many symbols lost that elimination must finish.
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

// Arrival orders with `lost` symbols left out, drawn before the clock runs.
std::vector<std::vector<uint32_t>> Orders(const Object& o, uint32_t lost)
{
    std::mt19937 rng(5170);
    std::vector<std::vector<uint32_t>> out(16);
    for (auto& order : out) {
        order.resize(o.n);
        for (uint32_t i = 0; i < o.n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        order.resize(o.n - lost);
    }
    return out;
}

// Counts of the objects decoded so far.
struct Tally {
    int64_t objects = 0, complete = 0, eliminated = 0;
    void Report(benchmark::State& state, const Object& o) const
    {
        state.SetBytesProcessed(state.iterations() * int64_t{o.k} * kSize);
        state.counters["complete"] = double(complete) / double(objects);
        state.counters["eliminated"] = double(eliminated) / double(objects);
    }
};

// Offers the symbols of the next order to the session until it is complete, then eliminates if need be.
void Decode(LDPCFecSession& dec, const Object& o, const std::vector<std::vector<uint32_t>>& orders,
            std::vector<void*>& table, Tally& tally)
{
    const auto& order = orders[tally.objects++ % orders.size()];
    dec.InitSession(o.k, o.repair, kSize, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3);
    std::fill(table.begin(), table.end(), nullptr);
    for (size_t i = 0; i < order.size() && !dec.IsDecodingComplete(table.data()); ++i)
        dec.DecodingStepWithSymbol(table.data(), o.table[order[i]], order[i]);
    if (!dec.IsDecodingComplete(table.data())) {
        ++tally.eliminated;
        dec.FinishDecoding(table.data());
    }
    tally.complete += dec.IsDecodingComplete(table.data()) ? 1 : 0;
    benchmark::DoNotOptimize(table[0]);
}

// args: k, lost share in percent
void EncodeDecode(benchmark::State& state)
{
    Object o(static_cast<uint32_t>(state.range(0)));
    const auto orders = Orders(o, static_cast<uint32_t>(size_t{o.n} * state.range(1) / 100));
    Tally tally;
    std::vector<void*> table(o.n);
    for (auto _ : state) {
        Encode(o);
        LDPCFecSession dec;
        Decode(dec, o, orders, table, tally);
    }
    tally.Report(state, o);
}

BENCHMARK(EncodeDecode)
    ->ArgNames({"k", "lost%"})
    ->ArgsProduct({{16, 64, 256, 1000, 4000}, {0, 5, 20}})
    ->Unit(benchmark::kMicrosecond);

// Decoding alone of a large object that peeling cannot finish: k 5000 (8,334 symbols), `lost` of them left
// out at random, the rest offered in random order, then elimination. With `reused` one session decodes
// object after object, as a stream of objects of one size does; without, each object has a session of
// its own.
void DecodeWithElimination(benchmark::State& state)
{
    Object o(static_cast<uint32_t>(state.range(0)));
    Encode(o);
    const auto orders = Orders(o, static_cast<uint32_t>(state.range(1)));
    const bool reused = state.range(2) != 0;
    Tally tally;
    std::vector<void*> table(o.n);
    LDPCFecSession kept;
    for (auto _ : state) {
        LDPCFecSession own;
        Decode(reused ? kept : own, o, orders, table, tally);
    }
    tally.Report(state, o);
}

BENCHMARK(DecodeWithElimination)
    ->ArgNames({"k", "lost", "reused"})
    ->Args({5000, 3000, 0})
    ->Args({5000, 3000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
