/*
 * Makes deliberately broken packets from a real stream packet. `MalformedPacket` cuts the sample
 * down to its first block, gives it the sequence number it is given, then runs the named change
 * from a static table. Two header forms are handled: the old form, recognised by `Old` and
 * carrying a byte checksum that `Resum` recomputes after each edit, and the new form, whose FEC
 * header moves from offset 16 to 28 when the extension bit is set. The helpers read and write
 * little-endian fields and skip any write that would run past the end of the packet.
 */
#include "malformed.h"

#include "media_wire.h"

#include <functional>
#include <map>

namespace camera_sim::media {
namespace {

// The old header form is recognised only by three fixed bytes at offsets 12 to 14, and only on a
// packet of at least 16 bytes.
bool Old(const Bytes& p) { return p.size() >= 16 && p[12] == 0xEC && p[13] == 0x0F && p[14] == 0; }

// Writes little-endian, and does nothing at all when the two bytes would not both fit, so an edit
// of a short packet leaves it as it was.
void Put16(Bytes& p, size_t at, uint16_t v)
{
    if (at + 2 <= p.size()) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// Two independent halves: on a packet that ends between them, only the low half is written.
void Put32(Bytes& p, size_t at, uint32_t v)
{
    Put16(p, at, static_cast<uint16_t>(v));
    Put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}

// Gives 0 instead of reading past the end.
uint32_t Get32(const Bytes& p, size_t at)
{
    return at + 4 <= p.size()
               ? uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24
               : 0;
}

// The checksum is the low byte of the sum of bytes 0 to 14; e.g. bytes summing to 0x3A7 give 0xA7.
// New-form packets are left untouched.
void Resum(Bytes& p)
{
    if (!Old(p))
        return;
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += p[static_cast<size_t>(i)];
    p[15] = static_cast<uint8_t>(sum);
}

// Old form is always 16. New form is 28 when bit 0x20 of byte 12 is set, else 16.
size_t FecAt(const Bytes& p) { return !Old(p) && p.size() > 12 && (p[12] & 0x20) ? 28 : 16; }

using Change = std::function<void(Bytes&)>;

// Built once on first call and shared after that.
const std::map<std::string, Change>& Table()
{
    static const std::map<std::string, Change> table{
        {"empty", [](Bytes& p) { p.clear(); }},
        {"one_byte", [](Bytes& p) { p.resize(1); }},
        {"header_only", [](Bytes& p) { p.resize(16); }},
        {"oversize", [](Bytes& p) { p.resize(maxPacket + 1, 0); }},
        {"blk_num_zero",
         [](Bytes& p) {
             // On a new-form packet this change leaves the packet as it was, apart from its
             // renumbering.
             if (Old(p))
                 Put16(p, 0, 0);
             Resum(p);
         }},
        {"blk_len_zero",
         [](Bytes& p) {
             // The block length field is at offset 2 in the old form and at 14 in the new form,
             // the same offsets `MalformedPacket` reads.
             Put16(p, Old(p) ? 2 : 14, 0);
             Resum(p);
         }},
        {"blk_len_long",
         [](Bytes& p) {
             // Claims four bytes more than the packet holds; e.g. a 1400-byte block is given the
             // length 1404.
             Put16(p, Old(p) ? 2 : 14, static_cast<uint16_t>(p.size() + 4));
             Resum(p);
         }},
        {"bad_sum",
         [](Bytes& p) {
             // Old form: the checksum byte is bumped. New form: bits of byte 14 are flipped.
             // Either way no `Resum` follows, so the mismatch stays.
             if (Old(p))
                 p[15] = static_cast<uint8_t>(p[15] + 1);
             else
                 p[14] ^= 0x55;
         }},
        {"ext_short",
         [](Bytes& p) {
             // A new-form header announcing the extension on a block too short to hold it and a FEC header.
             p.assign(20, 0);
             // The extension bit alone, with a block length that matches the 20 bytes.
             p[12] = 0x20;
             Put16(p, 14, 20);
         }},
        {"bad_magic",
         [](Bytes& p) {
             // Byte 6 in the old form and byte 13 in the new one; flipping all bits guarantees a
             // value different from the real one.
             p[Old(p) ? 6 : 13] ^= 0xFF;
             Resum(p);
         }},
        {"bad_resolution",
         [](Bytes& p) {
             // Puts the value 3 into the resolution bits, which is not one of the codes 1, 2 or 4
             // that `ResolutionCode` gives.
             if (Old(p))
                 p[7] = static_cast<uint8_t>((p[7] & ~0x1C) | (3 << 2));
             else
                 p[12] = static_cast<uint8_t>((p[12] & 0xF0) | (3 << 1));
             Resum(p);
         }},
        {"bad_payload_type",
         [](Bytes& p) {
             // Only the new form has this byte as a payload-type field; old-form packets pass
             // unchanged.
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
        {"stray_object",
         [](Bytes& p) {
             // An object of its own 20 ms after the picture's: one 4-byte symbol of an FEC header claiming
             // an object of k 32767 symbols and 32768 repair symbols, which no repair can complete.
             const size_t fec = FecAt(p), stamp = Old(p) ? 8 : 4;
             // Keeps the header and the 24 bytes of the FEC header, plus one 4-byte symbol; e.g. a
             // new-form packet without the extension becomes 16 + 24 + 4 = 44 bytes.
             p.resize(fec + 24 + 4);
             // The block length must match the new size so the packet reads as one whole block.
             Put16(p, Old(p) ? 2 : 14, static_cast<uint16_t>(p.size()));
             // Reads the stamp before overwriting it, so the +20 is relative to the picture this
             // packet came from.
             Put32(p, stamp, Get32(p, stamp) + 20);
             // The object size is k times the 4-byte symbol size: 32767 × 4 = 131068.
             Put32(p, fec + 4, 32767 * 4);
             Put16(p, fec + 12, 4);
             Put16(p, fec + 14, 32767);
             Put16(p, fec + 16, 32768);
             // Symbol id 0: the packet carries the first source symbol only.
             Put16(p, fec + 20, 0);
             // Last, so the old-form checksum covers every field written above.
             Resum(p);
         }},
    };
    return table;
}

}  // namespace

// Lets the control socket reject an unknown name before anything is queued.
bool IsMalformedName(const std::string& name) { return Table().count(name) != 0; }

// The sample is taken by value, so the caller's packet is never changed.
std::optional<Bytes> MalformedPacket(const std::string& name, Bytes sample, uint16_t sequence)
{
    auto it = Table().find(name);
    // An unknown name gives nothing rather than throwing.
    if (it == Table().end())
        return std::nullopt;
    // One block of the sample, so that the packet takes one sequence number only.
    const size_t blockLength =
        sample.size() >= 16 ? size_t{sample[Old(sample) ? 2u : 14u]} | size_t{sample[Old(sample) ? 3u : 15u]} << 8 : 0;
    // Cuts only when the length is a real prefix of a longer packet. E.g. a 2800-byte sample with
    // block length 1400 becomes 1400 bytes, while a length of 0, 16 or at least the size leaves
    // the sample whole.
    if (blockLength > 16 && blockLength < sample.size()) {
        sample.resize(blockLength);
        // In the old form the block count at offset 0 becomes 1, so the cut packet is consistent.
        if (Old(sample))
            Put16(sample, 0, 1);
    }
    // Renumbered before the change, so changes that clear or shrink the packet still apply to it;
    // `Resum` inside a change then covers the new sequence.
    SetSequence(sample, sequence);
    it->second(sample);
    return sample;
}

}  // namespace camera_sim::media
