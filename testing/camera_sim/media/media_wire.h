#pragma once
// camera_sim's own writing and reading of AV packets: the two 16-byte block header forms (little-endian;
// the new form may carry a 12-byte extension), the 24-byte FEC header behind them, and the choice of FEC
// parameters for an object. Written apart from the library's code, so a misreading cannot hide on both
// sides.
#include "frame.h"

#include <cstdint>
#include <optional>

namespace camera_sim::media {

enum class Form { Old = 0, New = 1 };

constexpr size_t maxPacket = 1400;
constexpr size_t blockHeaderLength = 16;
constexpr size_t extensionLength = 12;
constexpr size_t fecHeaderLength = 24;
constexpr uint16_t checkValue = 0x0FEC;

struct BlockHeader {
    Form form = Form::Old;
    uint16_t blockCount = 1;   // old form: blocks in the packet
    uint16_t blockLength = 0;  // header included
    uint16_t sequence = 0;
    uint8_t magic = 0;
    uint8_t pktType = 0;  // old form byte 7; new form low nibble of byte 12
    uint32_t timestamp = 0;
    uint8_t payloadType = 0;  // new form only
    bool marker = false;      // new form only
    bool extension = false;   // new form only
};

struct FecHeader {
    uint32_t seed = 2003;
    uint32_t objectSize = 0;
    uint16_t leftDegree = 3;
    uint16_t codeType = 1;
    uint16_t symbolSize = 0;
    uint16_t k = 0;
    uint16_t repair = 0;
    uint16_t symbolId = 0;
};

size_t HeaderLength(const BlockHeader& h);
// Writes HeaderLength(h) bytes at `at` (the extension words are 0).
void WriteBlockHeader(uint8_t* at, const BlockHeader& h);
void WriteFecHeader(uint8_t* at, const FecHeader& h);

// Rewrites the sequence of every block of a packet (and the old form's header sums).
void SetSequence(Bytes& packet, uint16_t sequence);

// One block of a received packet, its header read.
struct ParsedBlock {
    BlockHeader header;
    size_t headerLength = 16;
    Bytes bytes;  // the whole block
};
// The blocks of a packet; nothing when a length or an old-form check does not hold.
std::optional<std::vector<ParsedBlock>> ParsePacket(const uint8_t* data, size_t length);
// The FEC header behind the block header; nothing when the block is too short for it or its symbol.
std::optional<FecHeader> ReadFecHeader(const ParsedBlock& block);

struct FecParams {
    uint16_t symbolSize = 0;
    uint16_t k = 0;
    uint16_t repair = 0;
};
// The parameter table's choice for an object, with the symbol never larger than maxSymbol (a multiple
// of 4) so that a block fits a packet; nothing for an empty object.
std::optional<FecParams> ChooseFecParams(uint32_t objectSize, uint32_t maxSymbol);

}  // namespace camera_sim::media
