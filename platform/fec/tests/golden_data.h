#pragma once
// The golden cases written by golden/make_golden.py, and the object bytes both sides compute alike.
#include "ldpc_fec_session.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fectest {

struct GoldenCase {
    std::string name;
    uint32_t k, repair, symbolSize, seed, n1, length;
    uint32_t index;  // line number in cases.txt, part of the object's bytes
};

inline std::vector<uint8_t> ObjectBytes(uint32_t length, uint32_t caseIndex)
{
    std::vector<uint8_t> out(length);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(i * 131 + (i >> 7) + caseIndex * 17);
    return out;
}

inline std::vector<uint8_t> ReadBinary(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

inline std::vector<GoldenCase> GoldenCases()
{
    std::vector<GoldenCase> out;
    std::ifstream f(std::string(FEC_GOLDEN_DIR) + "/cases.txt");
    GoldenCase c{};
    while (f >> c.name >> c.k >> c.repair >> c.symbolSize >> c.seed >> c.n1 >> c.length) {
        c.index = static_cast<uint32_t>(out.size());
        out.push_back(c);
    }
    return out;
}

// An encoded object: symbol i at i * symbolSize, repair symbols after the k source symbols.
inline std::vector<uint8_t> Encode(const GoldenCase& c, const std::vector<uint8_t>& object)
{
    const size_t s = c.symbolSize, n = size_t{c.k} + c.repair;
    std::vector<uint8_t> symbols(n * s, 0);
    std::memcpy(symbols.data(), object.data(), object.size());
    std::vector<void*> table(n);
    for (size_t i = 0; i < n; ++i)
        table[i] = &symbols[i * s];
    LDPCFecSession session;
    if (session.InitSession(c.k, c.repair, c.symbolSize, LDPC_ROLE_ENCODER, c.seed, LDPC_CODE_STAIRCASE, c.n1) != 0)
        return {};
    for (uint32_t i = 0; i < c.repair; ++i)
        session.BuildParitySymbol(table.data(), i, table[c.k + i]);
    return symbols;
}

// Feeds the symbols of `order` to a fresh decoder; `completeAfter` gets the count fed when the decoder
// first reported complete (-1 if never) and `decoded` the k source symbols then.
struct DecodeOutcome {
    int completeAfter = -1;
    std::vector<uint8_t> decoded;
};

inline DecodeOutcome Decode(const GoldenCase& c, const std::vector<uint8_t>& symbols,
                            const std::vector<uint32_t>& order)
{
    const size_t s = c.symbolSize;
    DecodeOutcome out;
    LDPCFecSession session;
    if (session.InitSession(c.k, c.repair, c.symbolSize, LDPC_ROLE_DECODER, c.seed, LDPC_CODE_STAIRCASE, c.n1) != 0)
        return out;
    std::vector<void*> table(size_t{c.k} + c.repair, nullptr);
    for (size_t i = 0; i < order.size() && out.completeAfter < 0; ++i) {
        session.DecodingStepWithSymbol(table.data(), &symbols[order[i] * s], order[i]);
        if (session.IsDecodingComplete(table.data())) {
            out.completeAfter = static_cast<int>(i + 1);
            out.decoded.resize(c.k * s);
            for (size_t j = 0; j < c.k; ++j)
                std::memcpy(&out.decoded[j * s], table[j], s);
        }
    }
    return out;
}

}  // namespace fectest
