#pragma once
// Turns media objects into AV packets the way the camera sends them: an object is cut into FEC symbols
// (LDPC-Staircase repair symbols from the project's codec, as the camera's own firmware uses the same
// codec), each symbol behind a block header and a FEC header, blocks packed into packets of at most
// 1400 bytes. AMR packets carry their frames behind a 4-byte audio header without FEC.
#include "media_wire.h"

#include <vector>

namespace camera_sim::media {

// What every block of one stream carries.
struct StreamTag {
    Form form = Form::Old;
    bool extension = false;
    uint8_t magic = 0;
    uint8_t pktType = 0;
    uint8_t payloadType = 0;
};

struct EncodedObject {
    std::vector<Bytes> packets;
    FecHeader fec;  // symbolId 0
    uint16_t firstSequence = 0;
};

class ObjectEncoder {
public:
    explicit ObjectEncoder(uint16_t firstSequence) : sequence_(firstSequence) {}

    // Source symbols first, then repair symbols, `blocksPerPacket` blocks a packet where they fit.
    EncodedObject encode(const Bytes& object, const StreamTag& tag, uint32_t timestamp, uint32_t blocksPerPacket);
    // One AMR packet: frame count, 0, frame size (big-endian), the frames.
    EncodedObject encodeAmr(const Bytes& frames, uint32_t frameSize, const StreamTag& tag, uint32_t timestamp);
    // The next sequence number, taken (for packets made outside this encoder).
    uint16_t takeSequence() { return sequence_++; }

private:
    uint16_t sequence_;
};

}  // namespace camera_sim::media
