/*
 * Builds the packets for one media object. encode asks ChooseFecParams for a symbol size that lets
 * one block fit maxPacket, cuts the object into k zero-padded source symbols, has the LDPC codec
 * compute the repair symbols, and writes each symbol behind a block header and a FEC header.
 * encodeAmr instead puts AMR frames in a single packet with no FEC. Both methods and takeSequence
 * draw from the encoder's one sequence counter, so sequence numbers continue from one object to
 * the next.
 */
#include "object_encoder.h"

#include "ldpc_fec_session.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace camera_sim::media {
namespace {

std::vector<Bytes> Symbols(const Bytes& object, const FecParams& p)
{
    const size_t n = size_t{p.k} + p.repair;
    // The last source symbol is padded with zeros; the repair slots start at zero and the codec
    // fills them.
    std::vector<Bytes> symbols(n, Bytes(p.symbolSize, 0));
    for (size_t i = 0; i < p.k; ++i) {
        size_t at = i * p.symbolSize;
        std::copy(object.begin() + static_cast<std::ptrdiff_t>(at),
                  object.begin() + static_cast<std::ptrdiff_t>(std::min(object.size(), at + p.symbolSize)),
                  symbols[i].begin());
    }
    LDPCFecSession session;
    session.SetVerbosity(0);
    // The seed and left degree passed here equal FecHeader's defaults, which encode writes into
    // every block.
    if (session.InitSession(p.k, p.repair, p.symbolSize, LDPC_ROLE_ENCODER, 2003, LDPC_CODE_STAIRCASE, 3) != LDPC_OK)
        throw std::runtime_error("FEC parameters refused");
    std::vector<void*> table(n);
    for (size_t i = 0; i < n; ++i)
        table[i] = symbols[i].data();
    // Repair symbol r is built from the whole table and stored in slot k + r.
    for (uint32_t r = 0; r < p.repair; ++r)
        session.BuildParitySymbol(table.data(), r, table[p.k + r]);
    session.EndSession();
    return symbols;
}

BlockHeader Header(const StreamTag& tag, uint32_t timestamp)
{
    BlockHeader h;
    h.form = tag.form;
    h.extension = tag.form == Form::New && tag.extension;
    h.magic = tag.magic;
    h.pktType = tag.pktType;
    h.payloadType = tag.payloadType;
    h.timestamp = timestamp;
    return h;
}

}  // namespace

EncodedObject ObjectEncoder::encode(const Bytes& object, const StreamTag& tag, uint32_t timestamp,
                                    uint32_t blocksPerPacket)
{
    BlockHeader h = Header(tag, timestamp);
    const size_t headerLength = HeaderLength(h);
    const auto params = ChooseFecParams(static_cast<uint32_t>(object.size()),
                                        static_cast<uint32_t>(maxPacket - headerLength - fecHeaderLength));
    if (!params)
        throw std::runtime_error("empty media object");
    const std::vector<Bytes> symbols = Symbols(object, *params);
    EncodedObject out;
    out.firstSequence = sequence_;
    out.fec.objectSize = static_cast<uint32_t>(object.size());
    out.fec.symbolSize = params->symbolSize;
    out.fec.k = params->k;
    out.fec.repair = params->repair;
    const size_t blockLength = headerLength + fecHeaderLength + params->symbolSize;
    // Each packet holds at least one block and no more than fit in 1400 bytes. For example, blocks
    // of 16 + 24 + 264 = 304 bytes fit four to a packet, so a blocksPerPacket of 10 becomes 4.
    const size_t perPacket = std::clamp<size_t>(blocksPerPacket, 1, maxPacket / blockLength);
    h.blockLength = static_cast<uint16_t>(blockLength);
    for (size_t first = 0; first < symbols.size(); first += perPacket) {
        const size_t count = std::min(perPacket, symbols.size() - first);
        Bytes packet(count * blockLength);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* block = packet.data() + i * blockLength;
            const size_t id = first + i;
            // blockCount is the count for this packet, so the last packet may report fewer blocks.
            h.blockCount = static_cast<uint16_t>(count);
            h.sequence = sequence_++;
            // Only the block of the last symbol gets the marker; when there are repair symbols,
            // that is the last repair symbol.
            h.marker = id + 1 == symbols.size();
            WriteBlockHeader(block, h);
            // Each block gets a copy of the object's FEC header with its own symbol id; out.fec
            // keeps symbolId 0.
            FecHeader f = out.fec;
            f.symbolId = static_cast<uint16_t>(id);
            WriteFecHeader(block + headerLength, f);
            std::memcpy(block + headerLength + fecHeaderLength, symbols[id].data(), symbols[id].size());
        }
        out.packets.push_back(std::move(packet));
    }
    return out;
}

EncodedObject ObjectEncoder::encodeAmr(const Bytes& frames, uint32_t frameSize, const StreamTag& tag,
                                       uint32_t timestamp)
{
    StreamTag plain = tag;
    plain.extension = false;  // the receiver checks the packet length against 16 header bytes
    BlockHeader h = Header(plain, timestamp);
    // The packet is a single block: 16 header bytes, the 4-byte audio header, then the frames.
    h.blockLength = static_cast<uint16_t>(blockHeaderLength + 4 + frames.size());
    h.sequence = sequence_++;
    h.marker = true;
    Bytes packet(h.blockLength);
    WriteBlockHeader(packet.data(), h);
    // Byte 16 holds the frame count cast to 8 bits, and byte 17 stays 0. The frame size is stored
    // big-endian, unlike the little-endian header fields.
    packet[16] = static_cast<uint8_t>(frames.size() / frameSize);
    packet[18] = static_cast<uint8_t>(frameSize >> 8);
    packet[19] = static_cast<uint8_t>(frameSize);
    std::copy(frames.begin(), frames.end(), packet.begin() + 20);
    EncodedObject out;
    out.firstSequence = h.sequence;
    // Only objectSize is set; k, symbol size and repair stay 0 because no FEC is applied.
    out.fec.objectSize = static_cast<uint32_t>(frames.size());
    out.packets.push_back(std::move(packet));
    return out;
}

}  // namespace camera_sim::media
