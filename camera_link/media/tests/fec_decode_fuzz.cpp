// libFuzzer target for FEC decoding: the blocks of one object arrive in an order, with repeats and losses,
// mixed with blocks of another object, blocks with a changed header field and ids beyond the object, all
// as the input says; the object's own content comes from the input too. Whatever the decoder reports as
// rebuilt must be the object sent: a wrong symbol traps.
#include "fec_wrap.h"
#include "fuzz_budget.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Encoded {
    Bytes object;
    std::vector<Bytes> blocks;
    fec_header params{};
};

Encoded Encode(Bytes object)
{
    Encoded out;
    out.object = std::move(object);
    fec_enc* enc = fec_enc_init(AVT_BLK_HEADER_LEN, nullptr, 0, out.object.data(), uint32_t(out.object.size()));
    if (enc == nullptr)
        std::abort();  // every size from 1 up is encodable
    fec_enc_create(enc);
    uint32_t slotSize = 0, n = 0;
    uint8_t** slots = nullptr;
    fec_enc_get_symbs(enc, &slotSize, &slots, &n);
    for (uint32_t i = 0; i < n; ++i)
        out.blocks.emplace_back(slots[i], slots[i] + slotSize);
    fec_enc_destroy(enc);
    if (fec_read_header(AVT_BLK_HEADER_LEN, out.blocks[0].data(), slotSize, &out.params) != 0)
        std::abort();
    return out;
}

Bytes Content(size_t size, uint8_t seed, const uint8_t* data, size_t length)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(length != 0 ? data[i % length] + i / length * seed : i * seed);
    return out;
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    // Objects up to 64 KiB: k up to about 50, every row of the table.
    const size_t objectSize = 1 + ((data[0] | size_t{data[1]} << 8));
    const Encoded sent = Encode(Content(objectSize, data[2], data + 4, size - 4));
    // The other object differs in size: one of the same size carries the same header, and its blocks are
    // then the sent object's symbols with other bytes, which no FEC header can tell (the packet manager
    // keeps objects apart by their block headers before the decoder sees them).
    size_t otherSize = 1 + (objectSize * 7 + data[3]) % 2048;
    if (otherSize == objectSize)
        otherSize = objectSize % 2048 + 1;
    const Encoded other = Encode(Content(otherSize, data[3], data, size));
    const fec_header& p = sent.params;
    fec_dec* dec = fec_dec_init(AVT_BLK_HEADER_LEN, p.object_size, p.symbol_size, p.k, p.repair, p.seed, p.left_degree);
    if (dec == nullptr)
        std::abort();
    const uint32_t n = uint32_t{p.k} + p.repair;
    std::deque<Bytes> offered;  // the decoder reads them in place until it is destroyed
    for (size_t at = 4; at + 1 < size; at += 2) {
        const uint8_t op = data[at], arg = data[at + 1];
        switch (op % 4) {
        case 0:
        case 1:
            offered.push_back(sent.blocks[arg % n]);
            break;
        case 2:
            offered.push_back(other.blocks[arg % other.blocks.size()]);
            break;
        default: {
            Bytes block = sent.blocks[arg % n];
            uint8_t* fec = block.data() + AVT_BLK_HEADER_LEN;
            if (op & 4) {
                const uint32_t id = n + arg;  // beyond the object
                fec[20] = static_cast<uint8_t>(id);
                fec[21] = static_cast<uint8_t>(id >> 8);
            } else {
                // Any header byte but the id's (a different id on the same symbol is a different symbol).
                const uint32_t field = (op >> 3) % 22;
                fec[field < 20 ? field : field + 2] ^= static_cast<uint8_t>(arg | 1);
            }
            offered.push_back(std::move(block));
        }
        }
        const Bytes& block = offered.back();
        if (fec_dec_set_symb(dec, block.data(), uint32_t(block.size())) < 0)
            std::abort();
    }
    const int32_t complete = fec_dec_finish(dec);
    for (uint32_t i = 0; i < p.k; ++i) {
        if (dec->symbols[i] == nullptr) {
            if (complete == 1)
                __builtin_trap();
            continue;
        }
        const size_t from = size_t{i} * p.symbol_size;
        const size_t length = std::min<size_t>(p.symbol_size, objectSize - from);
        if (std::memcmp(dec->symbols[i], sent.object.data() + from, length) != 0)
            __builtin_trap();
    }
    fec_dec_destroy(dec);
}
