// The codec against the Python transcription's golden data, through the library and through fec_tool.
#include "golden_data.h"

#include "child_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

using fectest::GoldenCase;

std::vector<uint8_t> Golden(const GoldenCase& c)
{
    return fectest::ReadBinary(std::string(FEC_GOLDEN_DIR) + "/" + c.name + ".repair");
}

TEST(FecGolden, CasesArePresent) { EXPECT_GE(fectest::GoldenCases().size(), 10u); }

TEST(FecGolden, LibraryRepairSymbolsMatch)
{
    for (const auto& c : fectest::GoldenCases()) {
        auto symbols = fectest::Encode(c, fectest::ObjectBytes(c.length, c.index));
        ASSERT_FALSE(symbols.empty()) << c.name;
        std::vector<uint8_t> repair(symbols.begin() + size_t{c.k} * c.symbolSize, symbols.end());
        EXPECT_EQ(repair, Golden(c)) << c.name;
    }
}

int RunTool(const std::vector<std::string>& args)
{
    suite::ChildProcess tool(FEC_TOOL_PATH, args);
    return tool.wait(std::chrono::seconds(30));
}

std::vector<std::string> CodeArgs(const char* mode, const GoldenCase& c, const std::string& in, const std::string& out)
{
    return {mode,
            "-k",
            std::to_string(c.k),
            "-r",
            std::to_string(c.repair),
            "-s",
            std::to_string(c.symbolSize),
            "--seed",
            std::to_string(c.seed),
            "--n1",
            std::to_string(c.n1),
            in,
            out};
}

void WriteBinary(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST(FecTool, EncodesToTheGoldenSymbolsAndDecodesAfterLoss)
{
    suite::TempDir dir;
    for (const auto& c : fectest::GoldenCases()) {
        const auto object = fectest::ObjectBytes(c.length, c.index);
        const std::string obj = dir.path() + "/" + c.name + ".obj", enc = dir.path() + "/" + c.name + ".enc";
        WriteBinary(obj, object);
        ASSERT_EQ(RunTool(CodeArgs("encode", c, obj, enc)), 0) << c.name;
        const auto symbols = fectest::ReadBinary(enc);
        const size_t s = c.symbolSize, n = size_t{c.k} + c.repair;
        ASSERT_EQ(symbols.size(), n * s) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(symbols.begin() + c.k * s, symbols.end()), Golden(c)) << c.name;

        // Everything but the first source symbol, as id + symbol records, repair symbols first.
        std::vector<uint8_t> received;
        for (size_t step = 0; step < n; ++step) {
            const size_t id = (c.k + step) % n;
            if (id == 0)
                continue;
            received.push_back(static_cast<uint8_t>(id));
            received.push_back(static_cast<uint8_t>(id >> 8));
            received.insert(received.end(), symbols.begin() + id * s, symbols.begin() + (id + 1) * s);
        }
        const std::string rec = dir.path() + "/" + c.name + ".rec", dec = dir.path() + "/" + c.name + ".dec";
        WriteBinary(rec, received);
        ASSERT_EQ(RunTool(CodeArgs("decode", c, rec, dec)), 0) << c.name;
        auto decoded = fectest::ReadBinary(dec);
        ASSERT_EQ(decoded.size(), c.k * s) << c.name;
        auto padded = object;
        padded.resize(c.k * s, 0);
        EXPECT_EQ(decoded, padded) << c.name;
    }
}

TEST(FecTool, RefusesBadParametersAndReportsIncompleteDecoding)
{
    suite::TempDir dir;
    GoldenCase c{"x", 16, 11, 64, 2003, 3, 1024, 0};
    const std::string obj = dir.path() + "/obj", out = dir.path() + "/out";
    WriteBinary(obj, fectest::ObjectBytes(1024, 0));
    GoldenCase tooDense = c;
    tooDense.n1 = 12;
    EXPECT_EQ(RunTool(CodeArgs("encode", tooDense, obj, out)), 1);
    GoldenCase badSeed = c;
    badSeed.seed = 0;
    EXPECT_EQ(RunTool(CodeArgs("encode", badSeed, obj, out)), 1);
    GoldenCase small = c;
    small.k = 15;  // 1024 bytes no longer fit
    EXPECT_EQ(RunTool(CodeArgs("encode", small, obj, out)), 1);

    // Two source symbols and nothing else: incomplete.
    std::vector<uint8_t> received = {0x00, 0x00};
    received.resize(2 + 64, 0x11);
    WriteBinary(obj, received);
    EXPECT_EQ(RunTool(CodeArgs("decode", c, obj, out)), 2);
    received.pop_back();  // not a whole record
    WriteBinary(obj, received);
    EXPECT_EQ(RunTool(CodeArgs("decode", c, obj, out)), 1);
}

}  // namespace
