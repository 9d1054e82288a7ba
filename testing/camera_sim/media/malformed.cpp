#include "malformed.h"

#include "media_wire.h"

#include <functional>
#include <map>

namespace camera_sim::media {
namespace {

bool Old(const Bytes& p) { return p.size() >= 16 && p[12] == 0xEC && p[13] == 0x0F && p[14] == 0; }

void Put16(Bytes& p, size_t at, uint16_t v)
{
    if (at + 2 <= p.size()) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void Put32(Bytes& p, size_t at, uint32_t v)
{
    Put16(p, at, static_cast<uint16_t>(v));
    Put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}

void Resum(Bytes& p)
{
    if (!Old(p))
        return;
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += p[static_cast<size_t>(i)];
    p[15] = static_cast<uint8_t>(sum);
}

size_t FecAt(const Bytes& p) { return !Old(p) && p.size() > 12 && (p[12] & 0x20) ? 28 : 16; }

using Change = std::function<void(Bytes&)>;

const std::map<std::string, Change>& Table()
{
    static const std::map<std::string, Change> table{
        {"empty", [](Bytes& p) { p.clear(); }},
        {"one_byte", [](Bytes& p) { p.resize(1); }},
        {"header_only", [](Bytes& p) { p.resize(16); }},
        {"oversize", [](Bytes& p) { p.resize(maxPacket + 1, 0); }},
        {"blk_num_zero",
         [](Bytes& p) {
             if (Old(p))
                 Put16(p, 0, 0);
             Resum(p);
         }},
        {"blk_len_zero",
         [](Bytes& p) {
             Put16(p, Old(p) ? 2 : 14, 0);
             Resum(p);
         }},
        {"blk_len_long",
         [](Bytes& p) {
             Put16(p, Old(p) ? 2 : 14, static_cast<uint16_t>(p.size() + 4));
             Resum(p);
         }},
        {"bad_sum",
         [](Bytes& p) {
             if (Old(p))
                 p[15] = static_cast<uint8_t>(p[15] + 1);
             else
                 p[14] ^= 0x55;
         }},
        {"ext_short",
         [](Bytes& p) {
             // A new-form header announcing the extension on a block too short to hold it and a FEC header.
             p.assign(20, 0);
             p[12] = 0x20;
             Put16(p, 14, 20);
         }},
        {"bad_magic",
         [](Bytes& p) {
             p[Old(p) ? 6 : 13] ^= 0xFF;
             Resum(p);
         }},
        {"bad_resolution",
         [](Bytes& p) {
             if (Old(p))
                 p[7] = static_cast<uint8_t>((p[7] & ~0x1C) | (3 << 2));
             else
                 p[12] = static_cast<uint8_t>((p[12] & 0xF0) | (3 << 1));
             Resum(p);
         }},
        {"bad_payload_type",
         [](Bytes& p) {
             if (!Old(p))
                 p[1] = 63 << 1;
         }},
        {"fec_seed", [](Bytes& p) { Put32(p, FecAt(p), 0); }},
        {"fec_object_size", [](Bytes& p) { Put32(p, FecAt(p) + 4, 0xFFFFFFFF); }},
        {"fec_left_degree", [](Bytes& p) { Put16(p, FecAt(p) + 8, 0xFFFF); }},
        {"fec_symbol_size", [](Bytes& p) { Put16(p, FecAt(p) + 12, 0xFFFF); }},
        {"fec_k", [](Bytes& p) { Put16(p, FecAt(p) + 14, 0); }},
        {"fec_repair", [](Bytes& p) { Put16(p, FecAt(p) + 16, 0xFFFF); }},
        {"fec_symbol_id", [](Bytes& p) { Put16(p, FecAt(p) + 20, 0xFFFF); }},
    };
    return table;
}

}  // namespace

bool IsMalformedName(const std::string& name) { return Table().count(name) != 0; }

std::optional<Bytes> MalformedPacket(const std::string& name, Bytes sample, uint16_t sequence)
{
    auto it = Table().find(name);
    if (it == Table().end())
        return std::nullopt;
    // One block of the sample, so that the packet takes one sequence number only.
    const size_t blockLength =
        sample.size() >= 16 ? size_t{sample[Old(sample) ? 2u : 14u]} | size_t{sample[Old(sample) ? 3u : 15u]} << 8 : 0;
    if (blockLength > 16 && blockLength < sample.size()) {
        sample.resize(blockLength);
        if (Old(sample))
            Put16(sample, 0, 1);
    }
    SetSequence(sample, sequence);
    it->second(sample);
    return sample;
}

}  // namespace camera_sim::media
