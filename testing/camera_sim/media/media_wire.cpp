/*
 * Encodes and decodes the little-endian block and FEC headers, and picks FEC parameters from a
 * size table. WriteBlockHeader and WriteFecHeader lay out fields at fixed offsets; ParsePacket and
 * ReadFecHeader read the same offsets back and reject anything whose lengths or old-form checks
 * disagree. The old form is recognised by checkValue at bytes 12-13 with byte 14 zero, and it
 * carries a sum of its first 15 bytes in byte 15, so SetSequence must recompute that sum after
 * changing a sequence. ChooseFecParams takes a base symbol size, a repair ratio and a divisor from
 * TableRow.
 */
#include "media_wire.h"

#include <cmath>

namespace camera_sim::media {
namespace {

void Le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Joins two little-endian halves: bytes 01 02 03 04 read as 0x04030201.
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t{Get16(p + 2)} << 16); }

// The sum is truncated to 8 bits; for example, fifteen bytes of 0x20 sum to 480, which is stored
// as 224.
uint8_t Sum15(const uint8_t* p)
{
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += p[i];
    return static_cast<uint8_t>(sum);
}

// WriteBlockHeader's zero fill leaves byte 14 at 0, so every old-form header it writes passes this
// test.
bool IsOld(const uint8_t* p) { return Get16(p + 12) == checkValue && p[14] == 0; }

// minSize is the smallest object the row covers; ratio and divisor set the repair count in
// ChooseFecParams.
struct Row {
    uint32_t minSize, baseSymbol;
    double divisor, ratio;
};

// The camera's parameter table, searched from the top: rows 0-20 step down by 1024 bytes and 64-byte
// symbols; the small rows follow. 2.3 and 2.6 are single-precision values widened.
Row TableRow(uint32_t objectSize)
{
    // Objects over 21504 bytes take row 0. A 5000-byte object fails rows 0-16 (21504 down to 5120)
    // and meets row 17, which gives minSize 4096 and base symbol 1344 - 64*17 = 256.
    for (uint32_t row = 0; row <= 20; ++row)
        if (objectSize >= 21504 - 1024 * row)
            return {21504 - 1024 * row, 1344 - 64 * row, 3, 2.0};
    const Row small[] = {
        {768, 48, 3, double(2.3f)},
        {512, 32, 3, double(2.3f)},
        {256, 16, 3, double(2.3f)},
        {128, 8, 3, double(2.6f)},
        {64, 4, 3, 3.0},
        {32, 2, 3, 3.0},
        {16, 1, 1, 4.0},
        {8, 1, 1, 4.0},
        {4, 1, 1, 5.0},
        {2, 1, 1, 5.0},
        {1, 1, 1, 5.0},
    };
    for (const Row& r : small)
        if (objectSize >= r.minSize)
            return r;
    // Only a size-0 object gets here; baseSymbol 0 makes ChooseFecParams return nothing.
    return {0, 0, 1, 0};
}

}  // namespace

size_t HeaderLength(const BlockHeader& h)
{
    return h.form == Form::New && h.extension ? blockHeaderLength + extensionLength : blockHeaderLength;
}

void WriteBlockHeader(uint8_t* p, const BlockHeader& h)
{
    // Zeroing first leaves every unset byte at 0, including the extension words and the old form's
    // byte 14.
    std::fill(p, p + HeaderLength(h), uint8_t{0});
    if (h.form == Form::Old) {
        Le16(p, h.blockCount);
        Le16(p + 2, h.blockLength);
        Le16(p + 4, h.sequence);
        p[6] = h.magic;
        p[7] = h.pktType;
        Le32(p + 8, h.timestamp);
        Le16(p + 12, checkValue);
        // The sum covers bytes 0-14 after they are written, so it has to be set last.
        p[15] = Sum15(p);
        return;
    }
    // In the new form, byte 0 stays 0, the payload type takes bits 1-7 of byte 1, and the marker
    // takes bit 0.
    p[1] = static_cast<uint8_t>(h.payloadType << 1 | (h.marker ? 1 : 0));
    Le16(p + 2, h.sequence);
    Le32(p + 4, h.timestamp);
    // Only the low nibble of pktType is kept; bit 0x20 flags the 12-byte extension that
    // HeaderLength counts.
    p[12] = static_cast<uint8_t>((h.pktType & 15) | (h.extension ? 0x20 : 0));
    p[13] = h.magic;
    Le16(p + 14, h.blockLength);
}

void WriteFecHeader(uint8_t* p, const FecHeader& h)
{
    std::fill(p, p + fecHeaderLength, uint8_t{0});
    Le32(p, h.seed);
    Le32(p + 4, h.objectSize);
    Le16(p + 8, h.leftDegree);
    Le16(p + 10, h.codeType);
    Le16(p + 12, h.symbolSize);
    Le16(p + 14, h.k);
    Le16(p + 16, h.repair);
    // Bytes 18-19 and 22-23 stay 0 from the fill.
    Le16(p + 20, h.symbolId);
}

void SetSequence(Bytes& packet, uint16_t sequence)
{
    if (packet.size() < blockHeaderLength)
        return;
    bool old = IsOld(packet.data());
    // The length is read from the first block and used for every block. A length under 16 leaves
    // the packet untouched, which also stops a zero length from looping forever.
    size_t length = Get16(packet.data() + (old ? 2 : 14));
    if (length < blockHeaderLength)
        return;
    // Only whole blocks are rewritten, and trailing bytes shorter than a block are kept. Sequences
    // rise by one per block, so three blocks starting at 65534 get 65534, 65535 and 0.
    for (size_t at = 0; at + length <= packet.size(); at += length) {
        uint8_t* p = packet.data() + at;
        Le16(p + (old ? 4 : 2), sequence++);
        if (old)
            p[15] = Sum15(p);
    }
}

std::optional<std::vector<ParsedBlock>> ParsePacket(const uint8_t* data, size_t length)
{
    // The packet must be longer than one header and no longer than maxPacket, and its length must
    // be a whole multiple of the first block's length.
    if (length <= blockHeaderLength || length > maxPacket)
        return std::nullopt;
    const bool old = IsOld(data);
    const size_t blockLength = Get16(data + (old ? 2 : 14));
    if (blockLength <= blockHeaderLength || length % blockLength != 0)
        return std::nullopt;
    std::vector<ParsedBlock> blocks;
    for (size_t at = 0; at < length; at += blockLength) {
        const uint8_t* p = data + at;
        ParsedBlock b;
        BlockHeader& h = b.header;
        h.form = old ? Form::Old : Form::New;
        h.blockLength = static_cast<uint16_t>(blockLength);
        if (old) {
            // Each old-form block is checked on its own: check value, sum, and the same length as
            // the first block.
            if (!IsOld(p) || Sum15(p) != p[15] || Get16(p + 2) != blockLength)
                return std::nullopt;
            h.blockCount = Get16(p);
            h.sequence = Get16(p + 4);
            h.magic = p[6];
            h.pktType = p[7];
            h.timestamp = Get32(p + 8);
        } else {
            // New-form blocks get no per-block check; their form and length come from the first
            // block.
            h.payloadType = p[1] >> 1;
            h.marker = p[1] & 1;
            h.sequence = Get16(p + 2);
            h.timestamp = Get32(p + 4);
            h.pktType = p[12] & 15;
            h.extension = (p[12] & 0x20) != 0;
            h.magic = p[13];
        }
        b.headerLength = HeaderLength(h);
        // A block must hold more than its header, so a block with the extension needs over 28
        // bytes.
        if (b.headerLength >= blockLength)
            return std::nullopt;
        b.bytes.assign(p, p + blockLength);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::optional<FecHeader> ReadFecHeader(const ParsedBlock& block)
{
    const size_t at = block.headerLength;
    if (block.bytes.size() < at + fecHeaderLength)
        return std::nullopt;
    const uint8_t* p = block.bytes.data() + at;
    FecHeader h{Get32(p),      Get32(p + 4),  Get16(p + 8),  Get16(p + 10),
                Get16(p + 12), Get16(p + 14), Get16(p + 16), Get16(p + 20)};
    // Rejects a zero symbol size or k, a block too short for its symbol, a symbol id at or beyond
    // k + repair, and an object larger than k symbols. Widening to uint32_t keeps the sum and the
    // product out of int overflow.
    if (h.symbolSize == 0 || h.k == 0 || block.bytes.size() < at + fecHeaderLength + h.symbolSize ||
        h.symbolId >= uint32_t{h.k} + h.repair || h.objectSize > uint32_t{h.k} * h.symbolSize)
        return std::nullopt;
    return h;
}

std::optional<FecParams> ChooseFecParams(uint32_t objectSize, uint32_t maxSymbol)
{
    const Row row = TableRow(objectSize);
    if (row.baseSymbol == 0)
        return std::nullopt;
    // For 5000 bytes: base 256, q = 19, r = 136. Since 136 < 204.8, symbol = 256 + (136 + 18) / 19
    // = 264, which is already a multiple of 4, and k = ceil(5000 / 264) = 19.
    const uint32_t base = row.baseSymbol, q = objectSize / base, r = objectSize % base;
    uint32_t symbol = base;
    // Spreading the remainder over the q symbols enlarges each symbol a little, so k can stay q. A
    // remainder of 80% of a base symbol or more keeps the base size and takes one more symbol
    // instead.
    if (q != 0 && r < 0.8 * base)
        symbol = base + (r + q - 1) / q;
    symbol = (symbol + 3) / 4 * 4;
    symbol = std::min(symbol, maxSymbol / 4 * 4);
    const uint32_t k = (objectSize + symbol - 1) / symbol;
    const double x = k * row.ratio;
    // c adds one repair symbol when the integer part of k * ratio is not a multiple of divisor.
    // With k = 19 in row 17, x = 38 and 38 % 3 = 2, so c = 1 and repair = (uint32_t)(12.67 + 1) =
    // 13.
    const uint32_t c = static_cast<uint32_t>(x) % static_cast<uint32_t>(row.divisor) != 0 ? 1 : 0;
    const auto repair = static_cast<uint32_t>(x / row.divisor + c);
    // k + repair must fit the 16-bit symbol ids.
    if (k + repair > 0xFFFF)
        return std::nullopt;
    return FecParams{static_cast<uint16_t>(symbol), static_cast<uint16_t>(k), static_cast<uint16_t>(repair)};
}

}  // namespace camera_sim::media
