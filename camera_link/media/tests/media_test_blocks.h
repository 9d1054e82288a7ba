#pragma once
// Blocks for the media tests, built field by field as a camera lays them out.
#include "avt_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace mediatest {

// An old-form block header, fields in wire order.
inline std::vector<uint8_t> OldHeader(uint16_t blkNum, uint16_t blkLen, uint16_t seq, uint8_t magic, uint8_t pktType,
                                      uint32_t ts)
{
    std::vector<uint8_t> h = {
        uint8_t(blkNum),
        uint8_t(blkNum >> 8),  // blk_num
        uint8_t(blkLen),
        uint8_t(blkLen >> 8),  // blk_len
        uint8_t(seq),
        uint8_t(seq >> 8),  // sequence
        magic,              // magic_no
        pktType,            // pkt_type
        uint8_t(ts),
        uint8_t(ts >> 8),
        uint8_t(ts >> 16),
        uint8_t(ts >> 24),  // timestamp
        0xEC,
        0x0F,  // check value 4076
        0x00,  // zero
        0x00,  // header sum, below
    };
    h[15] = avt_blk_sum(h.data());
    return h;
}

// A new-form block header; ext adds the 12-byte extension and sets its flag.
inline std::vector<uint8_t> NewHeader(uint16_t blkLen, uint16_t seq, uint32_t ts, uint8_t pktType, uint8_t magic,
                                      bool ext = false)
{
    std::vector<uint8_t> h = {
        0x00,              // flags
        uint8_t(64 << 1),  // payload type 64, marker 0
        uint8_t(seq),
        uint8_t(seq >> 8),  // sequence
        uint8_t(ts),
        uint8_t(ts >> 8),
        uint8_t(ts >> 16),
        uint8_t(ts >> 24),  // timestamp
        0x11,
        0x22,
        0x33,
        0x44,                                        // sender word
        uint8_t((pktType & 15) | (ext ? 0x20 : 0)),  // pkt_type, extension flag
        magic,                                       // magic_no
        uint8_t(blkLen),
        uint8_t(blkLen >> 8),  // blk_len
    };
    if (ext)
        for (int i = 0; i < 12; ++i)
            h.push_back(uint8_t(0xE0 + i));  // extension words
    return h;
}

// A header followed by filler bytes up to length.
inline std::vector<uint8_t> Block(std::vector<uint8_t> header, uint32_t length, uint8_t fill = 0x5A)
{
    header.resize(length, fill);
    return header;
}

// A malloc'd copy with its view, as the transport hands blocks over.
inline avt_blk Owned(uint8_t form, const std::vector<uint8_t>& bytes)
{
    avt_blk_ptr p(static_cast<uint8_t*>(std::malloc(bytes.size())));
    std::memcpy(p.get(), bytes.data(), bytes.size());
    return avt_blk_make(form, std::move(p), uint32_t(bytes.size()));
}

}  // namespace mediatest
