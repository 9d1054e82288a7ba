// The FEC wrapper: parameter choice, slot layout and headers, and a decoder that trusts no header field.
#include "fec_wrap.h"
#include "media_test_blocks.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

namespace {

std::vector<uint8_t> Object(uint32_t size)
{
    std::vector<uint8_t> o(size);
    for (uint32_t i = 0; i < size; ++i)
        o[i] = uint8_t(i * 7 + (i >> 8));
    return o;
}

TEST(FecParams, ChoosesSymbolSizeAndCountsFromTheTable)
{
    struct Case {
        uint32_t size, maxSymbol;
        uint16_t symbol, k, repair;
    } cases[] = {
        {1024, 0, 64, 16, 11},
        {2048, 0, 128, 16, 11},
        {1000, 0, 48, 21, 16},
        {1100, 0, 68, 17, 12},
        {5, 0, 4, 2, 10},
        {1, 0, 4, 1, 5},
        {30000, 0, 1364, 22, 15},
        {100000, 0, 1352, 74, 50},
        // Capped to what fits a 1400-byte block behind a 16-byte block header: more, smaller symbols.
        {30000, 1360, 1360, 23, 16},
        {30000, 1362, 1360, 23, 16},
        {100000, 1360, 1352, 74, 50},
    };
    for (const auto& c : cases) {
        uint16_t s = 0, k = 0, r = 0;
        ASSERT_EQ(fec_choose_params(nullptr, 0, c.size, c.maxSymbol, &s, &k, &r), 0) << c.size;
        EXPECT_EQ(s, c.symbol) << c.size;
        EXPECT_EQ(k, c.k) << c.size;
        EXPECT_EQ(r, c.repair) << c.size;
    }
    uint16_t s, k, r;
    EXPECT_EQ(fec_choose_params(nullptr, 0, 0, 0, &s, &k, &r), -1);
    EXPECT_EQ(fec_choose_params(nullptr, 0, 0xFFFFFFFF, 0, &s, &k, &r), -1);  // more symbols than ids
}

TEST(FecEncoder, LaysOutSlotsAndWritesHeadersOnce)
{
    const auto object = Object(30000);
    fec_enc* enc = fec_enc_init(16, nullptr, 0, object.data(), 30000);
    ASSERT_NE(enc, nullptr);
    uint32_t seed, degree, n, size, k, repair;
    ASSERT_EQ(fec_enc_get_param(enc, &seed, &degree, &n, &size, &k, &repair), 0);
    EXPECT_EQ(seed, 2003u);
    EXPECT_EQ(degree, 3u);
    EXPECT_EQ(n, 39u);
    EXPECT_EQ(size, 1360u);  // the row's 1364 capped so that a block fits 1400 bytes
    EXPECT_EQ(k, 23u);
    EXPECT_EQ(repair, 16u);
    ASSERT_EQ(fec_enc_create(enc), 0);

    uint32_t slotSize = 0, count = 0;
    uint8_t** slots = nullptr;
    ASSERT_EQ(fec_enc_get_symbs(enc, &slotSize, &slots, &count), 0);
    EXPECT_EQ(slotSize, 16u + 24 + 1360);
    EXPECT_EQ(count, 39u);
    const uint8_t header36[24] = {
        0xD3, 0x07, 0x00, 0x00,  // seed 2003
        0x30, 0x75, 0x00, 0x00,  // object size 30000
        0x03, 0x00,              // left degree
        0x01, 0x00,              // code type staircase
        0x50, 0x05,              // symbol size 1360
        0x17, 0x00,              // k 23
        0x10, 0x00,              // repair 16
        0x00, 0x00,              // zero
        0x24, 0x00,              // encoding symbol id 36
        0x00, 0x00,              // zero
    };
    EXPECT_EQ(std::vector<uint8_t>(slots[36] + 16, slots[36] + 40), std::vector<uint8_t>(header36, header36 + 24));
    EXPECT_EQ(std::vector<uint8_t>(slots[0], slots[0] + 16), std::vector<uint8_t>(16, 0));  // room for the block header
    EXPECT_EQ(slots[1] - slots[0], static_cast<long>(slotSize));
    EXPECT_EQ(std::memcmp(slots[3] + 40, object.data() + 3 * 1360, 1360), 0);
    // The last source symbol is zero-padded.
    const uint32_t tail = 30000 - 22 * 1360;
    EXPECT_EQ(std::memcmp(slots[22] + 40, object.data() + 22 * 1360, tail), 0);
    EXPECT_EQ(std::vector<uint8_t>(slots[22] + 40 + tail, slots[22] + 40 + 1360), std::vector<uint8_t>(1360 - tail, 0));

    // Asked again: the same slots, headers not rewritten.
    slots[5][16] = 0xAA;
    uint8_t** again = nullptr;
    ASSERT_EQ(fec_enc_get_symbs(enc, &slotSize, &again, nullptr), 0);
    EXPECT_EQ(again, slots);
    EXPECT_EQ(again[5][16], 0xAA);
    EXPECT_EQ(fec_enc_get_symbs(enc, nullptr, &again, nullptr), -1);
    EXPECT_EQ(fec_enc_get_param(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    fec_enc_destroy(enc);
}

TEST(FecEncoder, NoBlockExceedsTheDatagramLimit)
{
    // Every row of the table, with the old 16-byte block header and with no prefix at all.
    const auto object = Object(300000);
    for (uint32_t prefix : {16u, 0u})
        for (uint32_t size = 1; size <= object.size(); size = size * 5 / 4 + 1) {
            fec_enc* enc = fec_enc_init(prefix, nullptr, 0, object.data(), size);
            ASSERT_NE(enc, nullptr) << size;
            EXPECT_LE(prefix + FEC_HEADER_LEN + enc->symbol_size, 1400u) << size;
            EXPECT_GE(uint32_t{enc->k} * enc->symbol_size, size);
            fec_enc_destroy(enc);
        }
    EXPECT_EQ(fec_enc_init(1376, nullptr, 0, object.data(), 100), nullptr);  // no room left for a symbol
}

// The encoded blocks of an object, each a 16-byte old-form header, the FEC header and the symbol.
std::vector<std::vector<uint8_t>> EncodeBlocks(const std::vector<uint8_t>& object)
{
    fec_enc* enc = fec_enc_init(16, nullptr, 0, object.data(), static_cast<uint32_t>(object.size()));
    fec_enc_create(enc);
    uint32_t slotSize = 0, n = 0;
    uint8_t** slots = nullptr;
    fec_enc_get_symbs(enc, &slotSize, &slots, &n);
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t i = 0; i < n; ++i) {
        auto header = mediatest::OldHeader(1, uint16_t(slotSize), uint16_t(i), 1, 4, 1000);
        std::memcpy(slots[i], header.data(), 16);
        blocks.emplace_back(slots[i], slots[i] + slotSize);
    }
    fec_enc_destroy(enc);
    return blocks;
}

fec_dec* DecoderFor(const std::vector<uint8_t>& block)
{
    fec_header h{};
    if (fec_read_header(16, block.data(), uint32_t(block.size()), &h) != 0)
        return nullptr;
    return fec_dec_init(16, h.object_size, h.symbol_size, h.k, h.repair, h.seed, h.left_degree);
}

TEST(FecDecoder, RebuildsLostSourceSymbolsAndIgnoresRepeats)
{
    const auto object = Object(20000);
    auto blocks = EncodeBlocks(object);
    fec_dec* dec = DecoderFor(blocks[0]);
    ASSERT_NE(dec, nullptr);
    uint8_t** symbols = reinterpret_cast<uint8_t**>(1);
    uint32_t k = 7;
    EXPECT_EQ(fec_dec_get_symbs(dec, &symbols, &k), -1);
    EXPECT_EQ(symbols, nullptr);
    EXPECT_EQ(k, 0u);

    int result = 0;
    for (size_t i = 0; i < blocks.size() && result == 0; ++i) {
        if (i == 1 || i == 4 || i == 9)
            continue;  // lost
        result = fec_dec_set_symb(dec, blocks[i].data(), uint32_t(blocks[i].size()));
        if (i == 2) {
            uint8_t* kept = dec->symbols[2];
            EXPECT_EQ(fec_dec_set_symb(dec, blocks[2].data(), uint32_t(blocks[2].size())), 0);
            EXPECT_EQ(dec->symbols[2], kept);
        }
    }
    ASSERT_EQ(result, 1);
    ASSERT_EQ(fec_dec_get_symbs(dec, &symbols, &k), 0);
    std::vector<uint8_t> decoded;
    for (uint32_t i = 0; i < k; ++i)
        decoded.insert(decoded.end(), symbols[i], symbols[i] + dec->symbol_size);
    decoded.resize(object.size());
    EXPECT_EQ(decoded, object);
    EXPECT_EQ(fec_dec_set_symb(dec, blocks[1].data(), uint32_t(blocks[1].size())), 1);
    EXPECT_EQ(fec_dec_set_symb(nullptr, blocks[1].data(), 1), -1);
    fec_dec_destroy(dec);
}

// One decoder renewed for object after object, as a stream's is: the same size keeps the code, another
// size or a refused one changes it, and every object decodes to its own bytes whatever came before.
TEST(FecDecoder, RenewedDecoderDecodesEachObjectWhetherTheCodeStaysOrChanges)
{
    struct Step {
        uint32_t size;
        uint8_t flip;  // so that objects of one size differ
        std::vector<size_t> lost;
    } steps[] = {
        {20000, 0, {1, 4, 9}},        {20000, 0x5A, {0, 2, 3}}, {1024, 0, {5}},
        {30000, 0x11, {0, 7, 8, 21}}, {30000, 0x22, {}},        {20000, 0x33, {6}},
    };
    fec_dec* dec = nullptr;
    for (const auto& step : steps) {
        auto object = Object(step.size);
        for (auto& b : object)
            b ^= step.flip;
        const auto blocks = EncodeBlocks(object);
        fec_header h{};
        ASSERT_EQ(fec_read_header(16, blocks[0].data(), uint32_t(blocks[0].size()), &h), 0);
        dec = fec_dec_renew(dec, 16, h.object_size, h.symbol_size, h.k, h.repair, h.seed, h.left_degree);
        ASSERT_NE(dec, nullptr) << step.size;
        int result = 0;
        for (size_t i = 0; i < blocks.size() && result == 0; ++i)
            if (std::find(step.lost.begin(), step.lost.end(), i) == step.lost.end())
                result = fec_dec_set_symb(dec, blocks[i].data(), uint32_t(blocks[i].size()));
        ASSERT_EQ(result, 1) << step.size;
        uint8_t** symbols = nullptr;
        uint32_t k = 0;
        ASSERT_EQ(fec_dec_get_symbs(dec, &symbols, &k), 0);
        std::vector<uint8_t> decoded;
        for (uint32_t i = 0; i < k; ++i)
            decoded.insert(decoded.end(), symbols[i], symbols[i] + dec->symbol_size);
        decoded.resize(object.size());
        EXPECT_EQ(decoded, object) << step.size << " flip " << int(step.flip);
    }
    // Parameters the table does not give end the decoder.
    EXPECT_EQ(fec_dec_renew(dec, 16, 2000, 64, 16, 11, 2003, 3), nullptr);
}

TEST(FecDecoder, DropsBlocksWithABadHeaderField)
{
    const auto blocks = EncodeBlocks(Object(1024));  // symbol 64, k 16, repair 11
    const uint32_t at = 16;
    struct Case {
        const char* what;
        uint32_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"symbol size 0", at + 12, {0x00, 0x00}},
        {"symbol size beyond the block", at + 12, {0x41, 0x00}},
        {"k 0", at + 14, {0x00, 0x00}},
        {"repair below the left degree", at + 16, {0x02, 0x00}},
        {"n over 65535", at + 14, {0xFF, 0xFF}},
        {"seed 0", at + 0, {0, 0, 0, 0}},
        {"seed 2^31-1", at + 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"left degree 2", at + 8, {0x02, 0x00}},
        {"left degree above repair", at + 8, {0x0C, 0x00}},
        {"code type 2", at + 10, {0x02, 0x00}},
        {"symbol id n", at + 20, {0x1B, 0x00}},
        {"object larger than k symbols", at + 4, {0x01, 0x04, 0x00, 0x00}},
        {"object a symbol short", at + 4, {0xC0, 0x03, 0x00, 0x00}},
        {"repair other than the table's", at + 16, {0x0C, 0x00}},
        // object 32767, left degree 16, code type 1, symbol size 1, k 32767, repair 32768: each such block
        // once cost a matrix of half a million entries
        {"k 32767 of 1-byte symbols", at + 4, {0xFF, 0x7F, 0, 0, 0x10, 0, 0x01, 0, 0x01, 0, 0xFF, 0x7F, 0x00, 0x80}},
        // object 600000 in 442 symbols of 1360 bytes with 295 repair: what the table would give
        {"object over the largest",
         at + 4,
         {0xC0, 0x27, 0x09, 0, 0x03, 0, 0x01, 0, 0x50, 0x05, 0xBA, 0x01, 0x27, 0x01}},
    };
    for (const auto& c : cases) {
        auto bad = blocks[3];
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.offset);
        fec_header h{};
        EXPECT_EQ(fec_read_header(16, bad.data(), uint32_t(bad.size()), &h), -1) << c.what;
        fec_dec* dec = DecoderFor(blocks[0]);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(fec_dec_set_symb(dec, bad.data(), uint32_t(bad.size())), 0) << c.what;
        for (uint32_t i = 0; i < dec->n; ++i)
            EXPECT_EQ(dec->symbols[i], nullptr) << c.what;
        fec_dec_destroy(dec);
    }
    // A block cut short of its symbol or of its FEC header.
    fec_header h{};
    EXPECT_EQ(fec_read_header(16, blocks[3].data(), uint32_t(blocks[3].size() - 1), &h), -1);
    EXPECT_EQ(fec_read_header(16, blocks[3].data(), 16 + 23, &h), -1);
    EXPECT_EQ(fec_read_header(16, blocks[3].data(), uint32_t(blocks[3].size()), &h), 0);
    EXPECT_EQ(fec_dec_init(16, 1024, 64, 16, 11, 0, 3), nullptr);
    EXPECT_EQ(fec_dec_init(16, 2000, 64, 16, 11, 2003, 3), nullptr);
    EXPECT_EQ(fec_dec_init(16, 32767, 1, 32767, 32768, 2003, 16), nullptr);
    // A left degree the codec would take but whose matrix a sender could make large.
    auto wide = blocks[3];
    wide[at + 8] = 16;
    wide[at + 16] = 16;                                                          // left degree 16 needs 16 rows
    EXPECT_EQ(fec_read_header(16, wide.data(), uint32_t(wide.size()), &h), -1);  // but the table gives 11
    EXPECT_EQ(fec_dec_init(16, 1024, 64, 16, 11, 2003, 17), nullptr);
    fec_dec* dec = fec_dec_init(16, 1024, 64, 16, 11, 2003, 3);
    EXPECT_NE(dec, nullptr);
    fec_dec_destroy(dec);
}

// A receiver takes what the sender's table can give, capped to a datagram or not, and nothing else.
TEST(FecParams, ReceiverTakesOnlyWhatTheTableGives)
{
    for (uint32_t size = 1; size <= FEC_MAX_OBJECT_SIZE; size = size * 9 / 8 + 1)
        for (uint32_t cap : {0u, 1360u, 1348u}) {
            uint16_t s = 0, k = 0, r = 0;
            ASSERT_EQ(fec_choose_params(nullptr, 0, size, cap, &s, &k, &r), 0) << size;
            EXPECT_EQ(fec_check_params(size, s, k, r), 0) << size << " " << s << " " << k << " " << r;
        }
    struct Case {
        const char* what;
        uint32_t size;
        uint16_t symbol, k, repair;
    } refused[] = {
        {"no object", 0, 4, 1, 5},
        {"one more repair", 1024, 64, 16, 12},
        {"one repair fewer", 1024, 64, 16, 10},
        {"symbol above the row's", 1024, 68, 16, 11},
        {"small symbol below the row's", 2048, 64, 32, 22},
        {"large symbol capped below a datagram's room", 30000, 1344, 23, 16},
        {"object over the largest", FEC_MAX_OBJECT_SIZE + 1, 1360, 386, 258},
        {"1-byte symbols", 32767, 1, 32767, 32768},
    };
    for (const auto& c : refused)
        EXPECT_EQ(fec_check_params(c.size, c.symbol, c.k, c.repair), -1) << c.what;
}

TEST(FecDecoder, FindsTheFecHeaderBehindTheExtension)
{
    const auto object = Object(320);
    const auto blocks = EncodeBlocks(object);
    fec_dec* dec = nullptr;
    int result = 0;
    std::vector<std::vector<uint8_t>> sent;  // the decoder keeps pointers into them
    for (const auto& old : blocks) {
        // The same symbol behind a new-form header with its extension.
        auto& block = sent.emplace_back(mediatest::NewHeader(uint16_t(old.size() + 12), 0, 1000, 4, 1, true));
        block.insert(block.end(), old.begin() + 16, old.end());
        if (dec == nullptr)
            dec = DecoderFor(block);
        ASSERT_NE(dec, nullptr);
        result = fec_dec_set_symb(dec, block.data(), uint32_t(block.size()));
        if (result == 1)
            break;
    }
    ASSERT_EQ(result, 1);
    uint8_t** symbols = nullptr;
    uint32_t k = 0;
    ASSERT_EQ(fec_dec_get_symbs(dec, &symbols, &k), 0);
    EXPECT_EQ(std::memcmp(symbols[0], object.data(), dec->symbol_size), 0);
    fec_dec_destroy(dec);
}

TEST(FecDecoder, OneByteObjectTravelsInOneSymbol)
{
    const std::vector<uint8_t> object = {0x42};
    const auto blocks = EncodeBlocks(object);
    ASSERT_EQ(blocks.size(), 6u);  // k 1, repair 5
    fec_dec* dec = DecoderFor(blocks[1]);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->symbol_size, 4);
    ASSERT_EQ(fec_dec_set_symb(dec, blocks[1].data(), uint32_t(blocks[1].size())), 1);  // the first repair symbol
    EXPECT_EQ(dec->symbols[0][0], 0x42);
    fec_dec_destroy(dec);
}

}  // namespace
