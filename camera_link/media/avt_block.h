#pragma once
// The two block header forms of AV packets, little-endian on the wire.
//
// Old form (16 bytes): blk_num u16, blk_len u16, sequence u16, magic_no u8, pkt_type u8, timestamp u32,
// check value u16 = 0x0FEC, zero u8, header sum u8 (bytes 0..14 mod 256).
// New form (16 bytes, + 12 when byte 12 bit 5 is set): flags u8, marker/payload type u8, sequence u16,
// timestamp u32, sender word u32, pkt_type/high nibble u8, magic_no u8, blk_len u16, [extension 3 x u32].
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

enum : uint32_t {
    AVT_MAX_PKT_LEN = 1400,
    AVT_MIN_PKT_LEN = 17,
    AVT_BLK_HEADER_LEN = 16,
    AVT_BLK_EXT_LEN = 12,
    AVT_BLK_CHECK_VALUE = 0x0FEC,
    AVT_BLK_EXT_FLAG = 0x20,  // in byte 12 of the new form
};

enum : uint8_t { AVT_FORM_OLD = 0, AVT_FORM_NEW = 1 };

inline uint16_t avt_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t avt_get_u32(const uint8_t* p)
{
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline void avt_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void avt_put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Old form exactly when bytes 12 and 13 hold the check value and byte 14 is 0; needs 16 bytes.
inline uint8_t avt_blk_form(const uint8_t* header)
{
    return avt_get_u16(header + 12) == AVT_BLK_CHECK_VALUE && header[14] == 0 ? AVT_FORM_OLD : AVT_FORM_NEW;
}

inline uint8_t avt_blk_sum(const uint8_t* header)
{
    uint32_t sum = 0;
    for (int i = 0; i < 15; ++i)
        sum += header[i];
    return static_cast<uint8_t>(sum);
}

// Bytes of the block header of this form: 16, or 28 for a new-form header announcing the extension.
inline uint32_t avt_blk_header_len(uint8_t form, const uint8_t* header)
{
    if (form == AVT_FORM_NEW && (header[12] & AVT_BLK_EXT_FLAG) != 0)
        return AVT_BLK_HEADER_LEN + AVT_BLK_EXT_LEN;
    return AVT_BLK_HEADER_LEN;
}

struct avt_shared_packet;

// Frees a received packet or block wherever the receive path drops it, until the packet manager takes it
// over with release() and keeps the deleter with the item. A buffer of its own is malloc'd; a block cut
// from a packet of several shares the packet's buffer and lets go of its reference.
struct avt_blk_deleter {
    avt_shared_packet* shared = nullptr;
    void operator()(uint8_t* buffer) const noexcept;
};
using avt_blk_ptr = std::unique_ptr<uint8_t[], avt_blk_deleter>;

// A packet whose blocks are handed on apart, without a copy each: every block holds a reference, and the
// last one to go frees the packet, on whichever thread that is.
struct avt_shared_packet {
    std::atomic<uint32_t> refs;
    avt_blk_ptr packet;
};

inline void avt_blk_deleter::operator()(uint8_t* buffer) const noexcept
{
    if (shared == nullptr)
        std::free(buffer);
    else if (shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shared;
}

// The packet as the first reference to itself; empty (and the packet freed) when memory ran out.
inline avt_blk_ptr avt_blk_share(avt_blk_ptr packet)
{
    uint8_t* bytes = packet.get();
    auto* shared = new (std::nothrow) avt_shared_packet{{1}, std::move(packet)};
    return shared ? avt_blk_ptr(bytes, avt_blk_deleter{shared}) : avt_blk_ptr();
}

// One more reference to a shared packet, pointing `offset` bytes into it.
inline avt_blk_ptr avt_blk_part(const avt_blk_ptr& whole, uint32_t offset)
{
    avt_shared_packet* shared = whole.get_deleter().shared;
    shared->refs.fetch_add(1, std::memory_order_relaxed);
    return avt_blk_ptr(whole.get() + offset, avt_blk_deleter{shared});
}

// What the receive path knows of a block, read from its header once, when a packet is cut into blocks:
// the fields the packet manager orders blocks by, and what the receive service checks before it hands a
// block on. Nothing after the cut reads the header bytes again.
struct avt_blk_view {
    uint8_t form;
    uint32_t length;      // the whole block
    uint32_t header_len;  // bytes before the payload: 16, or 28 with the extension
    uint16_t sequence;
    uint8_t magic_no;
    uint8_t pkt_type;
    uint32_t timestamp;
    uint8_t payload_type;  // the new form's codec (byte 1, high seven bits); 0 in the old form
    uint8_t audio_codec;   // of an audio block: old form pkt_type, new form payload type
};

// The view of a block of this form; a block shorter than a header keeps its fields zero.
inline avt_blk_view avt_blk_read_view(uint8_t form, const uint8_t* header, uint32_t length)
{
    avt_blk_view v{form, length, AVT_BLK_HEADER_LEN, 0, 0, 0, 0, 0, 0};
    if (header == nullptr || length < AVT_BLK_HEADER_LEN)
        return v;
    v.header_len = avt_blk_header_len(form, header);
    if (form == AVT_FORM_OLD) {
        v.sequence = avt_get_u16(header + 4);
        v.magic_no = header[6];
        v.pkt_type = header[7];
        v.timestamp = avt_get_u32(header + 8);
        v.audio_codec = v.pkt_type;
    } else {
        v.sequence = avt_get_u16(header + 2);
        v.magic_no = header[13];
        v.pkt_type = static_cast<uint8_t>(header[12] & 15);
        v.timestamp = avt_get_u32(header + 4);
        v.payload_type = static_cast<uint8_t>(header[1] >> 1);
        v.audio_codec = v.payload_type;
    }
    return v;
}

// A block with its view, as the receive path hands it on.
struct avt_blk {
    avt_blk_ptr data;
    avt_blk_view view;
};

// The view is read straight into the block (members are initialised in order, the buffer first): a view
// copied right after its bytes were stored stalls the load on some processors.
inline avt_blk avt_blk_make(uint8_t form, avt_blk_ptr data, uint32_t length)
{
    const uint8_t* header = data.get();
    return {std::move(data), avt_blk_read_view(form, header, length)};
}
