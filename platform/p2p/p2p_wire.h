#pragma once
// Frames between the two ends of a session, on one UNIX-domain stream connection:
//   u8 type | u8 channel | u16 reserved | u32 payload length (little-endian) | payload
#include <cstdint>
#include <cstring>

namespace p2p {

enum FrameType : uint8_t {
    kHello = 1,      // client -> device: payload is the UID it asked for
    kWelcome = 2,    // device -> client: payload is one byte, the mode
    kBusy = 3,       // device -> client: try again later
    kRchData = 4,    // bytes of reliable channel `channel`
    kRchClose = 5,   // the sender destroyed its end of reliable channel `channel`
    kDatagram = 6,   // one datagram of datagram channel `channel`
    kBye = 7,        // the sender closed the session
    kRchCredit = 8,  // the sender took bytes of reliable channel `channel` off its buffer: payload u32 LE
};

constexpr size_t kHeaderSize = 8;
// Largest payload a peer may announce; anything larger is a broken peer and ends the session.
constexpr uint32_t kMaxPayload = 1 << 20;
// Bytes of one reliable channel that a sender may have on its way or in the receiver's buffer; the
// receiver hands credit back as bytes leave its buffer, so a slow reader holds back only its own channel.
constexpr uint32_t kChannelWindow = 256 * 1024;
// Bytes a receiver keeps for channels it has not created (a peer may write before this side creates the
// channel); more than that is dropped and counted.
constexpr size_t kEarlyBytesLimit = 1 << 20;

struct FrameHeader {
    uint8_t type;
    uint8_t channel;
    uint32_t length;
};

inline void EncodeHeader(const FrameHeader& h, uint8_t out[kHeaderSize])
{
    out[0] = h.type;
    out[1] = h.channel;
    out[2] = out[3] = 0;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(h.length >> (8 * i));
}

inline void EncodeU32(uint32_t v, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t DecodeU32(const uint8_t in[4])
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

inline FrameHeader DecodeHeader(const uint8_t in[kHeaderSize])
{
    FrameHeader h{in[0], in[1], 0};
    for (int i = 0; i < 4; ++i)
        h.length |= static_cast<uint32_t>(in[4 + i]) << (8 * i);
    return h;
}

}  // namespace p2p
