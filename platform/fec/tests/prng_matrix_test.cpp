#include "golden_data.h"
#include "ldpc_matrix.h"
#include "ldpc_prng.h"

#include <gtest/gtest.h>
#include <set>

namespace {

TEST(ParkMiller, KnownAnswerFromSeedOne)
{
    fec::ParkMiller g(1);
    for (int i = 1; i < 10000; ++i)
        g.next();
    EXPECT_EQ(g.next(), 1043618065u);
}

TEST(ParkMiller, DrawStaysBelowItsBoundAtTheTopState)
{
    // The largest state gives the largest draw; it must still be below maxv.
    fec::ParkMiller g(fec::kPrngMaxSeed);
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(g.rand(7), 7u);
}

struct Refused {
    const char* what;
    uint32_t k, repair, symbolSize;
    int32_t role;
    uint32_t seed;
    int32_t codeType;
    uint32_t n1;
};

TEST(LdpcSession, RefusesDegenerateParameters)
{
    const Refused cases[] = {
        {"N1 above repair count", 10, 2, 16, LDPC_ROLE_ENCODER, 2003, LDPC_CODE_STAIRCASE, 3},
        {"N1 below 3", 10, 8, 16, LDPC_ROLE_ENCODER, 2003, LDPC_CODE_STAIRCASE, 2},
        {"N1 zero", 10, 8, 16, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 0},
        {"seed zero", 10, 8, 16, LDPC_ROLE_ENCODER, 0, LDPC_CODE_STAIRCASE, 3},
        {"seed 2^31-1", 10, 8, 16, LDPC_ROLE_ENCODER, 0x7FFFFFFF, LDPC_CODE_STAIRCASE, 3},
        {"seed above 2^31", 10, 8, 16, LDPC_ROLE_ENCODER, 0xFFFFFFFF, LDPC_CODE_STAIRCASE, 3},
        {"k zero", 0, 8, 16, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3},
        {"no repair", 10, 0, 16, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3},
        {"n over 65535", 65000, 600, 16, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3},
        {"symbol size zero", 10, 8, 0, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3},
        {"code type", 10, 8, 16, LDPC_ROLE_DECODER, 2003, 2, 3},
        {"role", 10, 8, 16, 3, 2003, LDPC_CODE_STAIRCASE, 3},
    };
    for (const auto& c : cases) {
        LDPCFecSession s;
        EXPECT_EQ(s.InitSession(c.k, c.repair, c.symbolSize, c.role, c.seed, c.codeType, c.n1), LDPC_ERR_PARAM)
            << c.what;
        EXPECT_FALSE(s.IsInitialized()) << c.what;
    }
}

TEST(LdpcMatrix, ColumnsHoldN1DistinctRowsAndRowsAtLeastTwo)
{
    for (uint32_t n1 : {3u, 4u, 7u}) {
        fec::LdpcMatrix m;
        ASSERT_TRUE(fec::BuildLdpcMatrix(40, 7, n1, 2003, m));
        std::vector<std::set<uint32_t>> cols(40);
        for (uint32_t r = 0; r < m.repair; ++r) {
            std::set<uint32_t> unique(m.rows[r].begin(), m.rows[r].end());
            EXPECT_EQ(unique.size(), m.rows[r].size()) << "row " << r << " repeats a column";
            EXPECT_GE(m.rows[r].size(), 2u);
            for (uint32_t c : m.rows[r])
                cols[c].insert(r);
        }
        for (const auto& c : cols)
            EXPECT_GE(c.size(), n1);
    }
}

TEST(LdpcSession, SingleSourceSymbolAlternatesInTheRepairSymbols)
{
    // One source column: every row holds it, no second one exists.
    fectest::GoldenCase c{"k1", 1, 6, 4, 2003, 3, 1, 0};
    const std::vector<uint8_t> object = {0xA5};
    auto symbols = fectest::Encode(c, object);
    ASSERT_EQ(symbols.size(), 7u * 4);
    const uint8_t s[4] = {0xA5, 0, 0, 0}, zero[4] = {};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&symbols[(1 + i) * 4], i % 2 == 0 ? s : zero, 4), 0) << "repair " << i;

    // Row 0 is s + p0, so the first repair symbol alone brings the source back; a later one alone cannot,
    // but two neighbours can (row 2 is s + p1 + p2).
    auto fromFirst = fectest::Decode(c, symbols, {1});
    ASSERT_EQ(fromFirst.completeAfter, 1);
    EXPECT_EQ(fromFirst.decoded[0], 0xA5);
    EXPECT_EQ(fectest::Decode(c, symbols, {3}).completeAfter, -1);
    auto fromPair = fectest::Decode(c, symbols, {3, 2});
    ASSERT_EQ(fromPair.completeAfter, 2);
    EXPECT_EQ(fromPair.decoded[0], 0xA5);
}

}  // namespace
