// Decoding by peeling and by elimination after it: exact whenever complete, and complete exactly when the
// transcription says so.
#include "gf2_elimination.h"
#include "golden_data.h"
#include "ldpc_matrix.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>

namespace {

using fectest::GoldenCase;

const GoldenCase kSmall{"k16_r11_s64", 16, 11, 64, 2003, 3, 1024, 0};

std::vector<uint8_t> Padded(const GoldenCase& c, std::vector<uint8_t> object)
{
    object.resize(size_t{c.k} * c.symbolSize, 0);
    return object;
}

std::vector<uint32_t> AllBut(uint32_t n, std::initializer_list<uint32_t> lost, std::mt19937& rng)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; ++i)
        if (std::find(lost.begin(), lost.end(), i) == lost.end())
            ids.push_back(i);
    std::shuffle(ids.begin(), ids.end(), rng);
    return ids;
}

TEST(FecDecode, EverySingleAndDoubleLossOfASmallObject)
{
    const auto object = fectest::ObjectBytes(kSmall.length, 0);
    const auto symbols = fectest::Encode(kSmall, object);
    const auto expected = Padded(kSmall, object);
    const uint32_t n = kSmall.k + kSmall.repair;
    std::mt19937 rng(1);
    int doubleComplete = 0;
    for (uint32_t a = 0; a < n; ++a) {
        auto single = fectest::Decode(kSmall, symbols, AllBut(n, {a}, rng));
        ASSERT_GT(single.completeAfter, 0) << "lost " << a;
        ASSERT_EQ(single.decoded, expected) << "lost " << a;
        for (uint32_t b = a + 1; b < n; ++b) {
            auto pair = fectest::Decode(kSmall, symbols, AllBut(n, {a, b}, rng));
            if (pair.completeAfter > 0) {
                ++doubleComplete;
                ASSERT_EQ(pair.decoded, expected) << "lost " << a << " and " << b;
            }
        }
    }
    // Two lost symbols are nearly always rebuilt by this code.
    EXPECT_GT(doubleComplete, static_cast<int>(n * (n - 1) / 2 * 9 / 10));
}

TEST(FecDecode, CompletesAtTheSameSymbolAsTheTranscription)
{
    const auto symbols = fectest::Encode(kSmall, fectest::ObjectBytes(kSmall.length, 0));
    std::ifstream f(std::string(FEC_GOLDEN_DIR) + "/peeling.txt");
    std::string line;
    int patterns = 0;
    while (std::getline(f, line)) {
        auto colon = line.find(':');
        ASSERT_NE(colon, std::string::npos);
        std::istringstream ids(line.substr(0, colon));
        std::vector<uint32_t> order;
        for (uint32_t id; ids >> id;)
            order.push_back(id);
        const int expected = std::stoi(line.substr(colon + 1));
        EXPECT_EQ(fectest::Decode(kSmall, symbols, order).completeAfter, expected) << line;
        ++patterns;
    }
    EXPECT_EQ(patterns, 400);
}

TEST(FecDecode, RandomLossPatternsAreBitExactWhenComplete)
{
    const GoldenCase codes[] = {
        {"row0", 22, 15, 1364, 2003, 3, 30000, 2},
        {"large", 74, 50, 40, 2003, 3, 2960, 3},
        {"dense", 30, 20, 32, 1, 5, 950, 8},
    };
    std::mt19937 rng(20260);
    for (const auto& c : codes) {
        const auto object = fectest::ObjectBytes(c.length, c.index);
        const auto symbols = fectest::Encode(c, object);
        const auto expected = Padded(c, object);
        const uint32_t n = c.k + c.repair;
        int complete = 0;
        for (int trial = 0; trial < 1500; ++trial) {
            std::vector<uint32_t> ids(n);
            for (uint32_t i = 0; i < n; ++i)
                ids[i] = i;
            std::shuffle(ids.begin(), ids.end(), rng);
            ids.resize(std::uniform_int_distribution<uint32_t>(c.k - 1, n)(rng));
            auto out = fectest::Decode(c, symbols, ids);
            if (out.completeAfter > 0) {
                ++complete;
                ASSERT_EQ(out.decoded, expected) << c.name << " trial " << trial;
            }
        }
        EXPECT_GT(complete, 300) << c.name;
    }
}

TEST(FecDecode, RepeatedAndOutOfRangeSymbolsChangeNothing)
{
    const auto symbols = fectest::Encode(kSmall, fectest::ObjectBytes(kSmall.length, 0));
    LDPCFecSession session;
    ASSERT_EQ(session.InitSession(16, 11, 64, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3), LDPC_OK);
    std::vector<void*> table(27, nullptr);
    ASSERT_EQ(session.DecodingStepWithSymbol(table.data(), &symbols[3 * 64], 3), LDPC_OK);
    EXPECT_EQ(table[3], &symbols[3 * 64]);
    std::vector<uint8_t> garbage(64, 0xEE);
    EXPECT_EQ(session.DecodingStepWithSymbol(table.data(), garbage.data(), 3), LDPC_OK);
    EXPECT_EQ(table[3], &symbols[3 * 64]);
    EXPECT_EQ(session.DecodingStepWithSymbol(table.data(), garbage.data(), 27), LDPC_OK);
    EXPECT_EQ(session.DecodingStepWithSymbol(table.data(), garbage.data(), 0xFFFFFFFF), LDPC_OK);
    // The rest still decodes to the right object.
    for (uint32_t id = 0; id < 27; ++id)
        if (id != 5)
            session.DecodingStepWithSymbol(table.data(), &symbols[id * 64], id);
    ASSERT_TRUE(session.IsDecodingComplete(table.data()));
    EXPECT_EQ(std::memcmp(table[5], &symbols[5 * 64], 64), 0);
}

// losses.txt: for each code and loss pattern, whether peeling alone and peeling with elimination after it
// rebuild the object. All other symbols arrive in random order; every source symbol the decoder then holds
// must be the one sent, complete or not.
TEST(FecDecode, LossPatternsMatchTheTranscriptionWithAndWithoutElimination)
{
    std::ifstream f(std::string(FEC_GOLDEN_DIR) + "/losses.txt");
    std::mt19937 rng(5170);
    std::string line;
    GoldenCase c{};
    std::vector<uint8_t> symbols;
    int patterns = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        GoldenCase code{"losses", 0, 0, 0, 0, 0, 0, 0};
        char colon = 0;
        ASSERT_TRUE(in >> code.k >> code.repair >> code.symbolSize >> code.seed >> code.n1 >> colon) << line;
        if (code.k != c.k || code.repair != c.repair || code.symbolSize != c.symbolSize || code.seed != c.seed) {
            c = code;
            c.length = c.k * c.symbolSize;
            symbols = fectest::Encode(c, fectest::ObjectBytes(c.length, 0));
            ASSERT_FALSE(symbols.empty()) << line;
        }
        const uint32_t n = c.k + c.repair, s = c.symbolSize;
        std::vector<uint8_t> lost(n, 0);
        for (std::string word; in >> word && word != ":";)
            lost[std::stoul(word)] = 1;
        int peelExpected = -1, mlExpected = -1;
        ASSERT_TRUE(in >> peelExpected >> mlExpected) << line;

        std::vector<uint32_t> order;
        for (uint32_t id = 0; id < n; ++id)
            if (!lost[id])
                order.push_back(id);
        std::shuffle(order.begin(), order.end(), rng);
        LDPCFecSession session;
        ASSERT_EQ(session.InitSession(c.k, c.repair, s, LDPC_ROLE_DECODER, c.seed, LDPC_CODE_STAIRCASE, c.n1), LDPC_OK);
        std::vector<void*> table(n, nullptr);
        for (uint32_t id : order)
            ASSERT_EQ(session.DecodingStepWithSymbol(table.data(), &symbols[size_t{id} * s], id), LDPC_OK);
        EXPECT_EQ(session.IsDecodingComplete(table.data()), peelExpected == 1) << line;
        ASSERT_EQ(session.FinishDecoding(table.data()), LDPC_OK) << line;
        EXPECT_EQ(session.IsDecodingComplete(table.data()), mlExpected == 1) << line;
        for (uint32_t id = 0; id < c.k; ++id) {
            const bool right = table[id] == nullptr || std::memcmp(table[id], &symbols[size_t{id} * s], s) == 0;
            ASSERT_TRUE(right) << "symbol " << id << ", " << line;
        }
        ++patterns;
    }
    EXPECT_GT(patterns, 0);
}

// The sources a loss pattern leaves determined, by Gauss-Jordan elimination over the whole parity check
// matrix: what any complete decoder of the received symbols rebuilds, and no more.
std::vector<uint8_t> DeterminedByDenseElimination(const GoldenCase& c, const std::vector<uint8_t>& lost)
{
    fec::LdpcMatrix h;
    EXPECT_TRUE(fec::BuildLdpcMatrix(c.k, c.repair, c.n1, c.seed, h));
    const uint32_t n = c.k + c.repair;
    std::vector<uint32_t> unknownOf(n, UINT32_MAX), ids;
    for (uint32_t id = 0; id < n; ++id)
        if (lost[id]) {
            unknownOf[id] = static_cast<uint32_t>(ids.size());
            ids.push_back(id);
        }
    fec::Gf2Elimination system(c.repair, static_cast<uint32_t>(ids.size()));
    for (uint32_t row = 0; row < c.repair; ++row) {
        std::vector<uint32_t> cols = h.rows[row];
        cols.push_back(c.k + row);
        if (row > 0)
            cols.push_back(c.k + row - 1);
        for (uint32_t id : cols)
            if (unknownOf[id] != UINT32_MAX)
                system.Set(row, unknownOf[id]);
    }
    system.Reduce();
    std::vector<uint8_t> determined(c.k, 1);
    for (uint32_t u = 0; u < ids.size(); ++u)
        if (ids[u] < c.k)
            determined[ids[u]] = system.SolvedBy(u) >= 0;
    return determined;
}

// Losses around what the code can bear, so that many patterns leave part of the object free: the decoder
// rebuilds exactly the sources that elimination over the whole matrix determines, each one right. One
// session decodes every pattern of every code, initialised again each time: it must drop its matrix when
// the code changes and may keep it while the code stays.
TEST(FecDecode, RebuildsExactlyWhatTheReceivedSymbolsDetermine)
{
    const GoldenCase codes[] = {
        {"small", 16, 11, 8, 2003, 3, 128, 1},      {"medium", 300, 200, 8, 2003, 3, 2400, 2},
        {"reseeded", 300, 200, 8, 7, 3, 2400, 2},   {"dense", 30, 20, 8, 1, 5, 240, 3},
        {"large", 1500, 1000, 4, 2003, 3, 6000, 4}, {"medium", 300, 200, 8, 2003, 3, 2400, 2},
    };
    std::mt19937 rng(8334);
    LDPCFecSession session;
    for (const auto& c : codes) {
        const auto symbols = fectest::Encode(c, fectest::ObjectBytes(c.length, c.index));
        const uint32_t n = c.k + c.repair, s = c.symbolSize;
        int partial = 0, complete = 0;
        for (int trial = 0; trial < 24; ++trial) {
            std::vector<uint32_t> order(n);
            for (uint32_t i = 0; i < n; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            const uint32_t lostCount = std::uniform_int_distribution<uint32_t>(c.repair * 3 / 4, c.repair + 2)(rng);
            std::vector<uint8_t> lost(n, 0);
            for (uint32_t i = 0; i < lostCount; ++i)
                lost[order[i]] = 1;
            order.erase(order.begin(), order.begin() + lostCount);

            ASSERT_EQ(session.InitSession(c.k, c.repair, s, LDPC_ROLE_DECODER, c.seed, LDPC_CODE_STAIRCASE, c.n1),
                      LDPC_OK);
            std::vector<void*> table(n, nullptr);
            for (uint32_t id : order)
                session.DecodingStepWithSymbol(table.data(), &symbols[size_t{id} * s], id);
            ASSERT_EQ(session.FinishDecoding(table.data()), LDPC_OK);
            const auto determined = DeterminedByDenseElimination(c, lost);
            uint32_t rebuilt = 0;
            for (uint32_t id = 0; id < c.k; ++id) {
                ASSERT_EQ(table[id] != nullptr, determined[id] != 0) << c.name << " trial " << trial << " id " << id;
                if (table[id] != nullptr) {
                    ASSERT_EQ(std::memcmp(table[id], &symbols[size_t{id} * s], s), 0) << c.name << " id " << id;
                }
                rebuilt += table[id] != nullptr ? 1 : 0;
            }
            EXPECT_EQ(session.IsDecodingComplete(table.data()), rebuilt == c.k);
            ++(rebuilt == c.k ? complete : partial);
        }
        EXPECT_GT(partial, 0) << c.name;
        EXPECT_GT(complete, 0) << c.name;
    }
}

}  // namespace
