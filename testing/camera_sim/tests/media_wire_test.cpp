// camera_sim's own media encoding: block headers of both forms byte by byte, the FEC parameter choice,
// objects that its codec encodes and the symbols rebuild, the fault line's order and losses, and the
// malformed packet table.
#include "media/fault_line.h"
#include "media/malformed.h"
#include "media/media_wire.h"
#include "media/object_encoder.h"

#include "ldpc_fec_session.h"

#include <gtest/gtest.h>

namespace camera_sim::media {
namespace {

// Writes one BlockHeader in the old 16-byte form, then switches the same header to the new form
// with an extension and checks every byte of both.
TEST(MediaWire, BlockHeaderForms)
{
    BlockHeader h;
    h.blockCount = 2;
    h.blockLength = 0x0123;
    h.sequence = 0xBEEF;
    h.magic = 7;
    h.pktType = 2 << 2;
    h.timestamp = 0x11223344;
    // In the old form multi-byte fields are little-endian, so blockLength 0x0123 lands as 0x23
    // 0x01 and the timestamp bytes come out reversed.
    Bytes old(16);
    WriteBlockHeader(old.data(), h);
    const Bytes oldExpected{
        0x02, 0x00,              // blk_num
        0x23, 0x01,              // blk_len
        0xEF, 0xBE,              // sequence
        0x07,                    // magic_no
        0x08,                    // pkt_type: resolution code 2 in bits 2-4
        0x44, 0x33, 0x22, 0x11,  // timestamp
        0xEC, 0x0F,              // check value 4076
        0x00,                    // zero
        0x87,                    // sum of bytes 0-14, modulo 256
    };
    // Worked sum: 0x02+0x23+0x01+0xEF+0xBE+0x07+0x08+0x44+0x33+0x22+0x11+0xEC+0x0F = 903, and 903
    // mod 256 = 135 = 0x87.
    EXPECT_EQ(old, oldExpected);

    h.form = Form::New;
    h.payloadType = 64;
    h.marker = true;
    // The new form keeps the resolution code one bit lower than the old form does, so code 2 is
    // written as 2 << 1 instead of 2 << 2.
    h.pktType = 2 << 1;
    h.extension = true;
    Bytes fresh(28);
    WriteBlockHeader(fresh.data(), h);
    // Payload type 64 is shifted up one bit with the marker in bit 0, giving 0x81. pkt_type 4
    // gains 0x20 for the announced extension, and blockCount appears nowhere in these 28 bytes.
    const Bytes newExpected{
        0x00,                    // flags
        0x81,                    // payload type 64, marker
        0xEF, 0xBE,              // sequence
        0x44, 0x33, 0x22, 0x11,  // timestamp
        0x00, 0x00, 0x00, 0x00,  // sender word
        0x24,                    // pkt_type 4 (resolution code 2 in bits 1-3), extension announced
        0x07,                    // magic_no
        0x23, 0x01,              // blk_len
        0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  // extension
    };
    EXPECT_EQ(fresh, newExpected);
}

TEST(MediaWire, FecParametersFromTheTable)
{
    // Each case gives the object size and the largest allowed symbol, then the expected symbol
    // size, k source symbols and repair count. In every case k times the symbol size covers the
    // object, e.g. 48 × 21 = 1008 ≥ 1000 and 4 × 2 = 8 ≥ 5.
    const struct {
        uint32_t size, maxSymbol;
        FecParams expected;
    } cases[] = {
        {1024, 1360, {64, 16, 11}},
        {2048, 1360, {128, 16, 11}},
        {1000, 1360, {48, 21, 16}},
        {1100, 1360, {68, 17, 12}},
        {5, 1360, {4, 2, 10}},
        {1, 1360, {4, 1, 5}},
        // The table's 1364-byte symbols would make 1404-byte blocks: capped so a block fits 1400 bytes.
        {30000, 1360, {1360, 23, 16}},
        {30000, 1348, {1348, 23, 16}},
    };
    for (const auto& c : cases) {
        auto p = ChooseFecParams(c.size, c.maxSymbol);
        ASSERT_TRUE(p) << c.size;
        EXPECT_EQ(p->symbolSize, c.expected.symbolSize) << c.size;
        EXPECT_EQ(p->k, c.expected.k) << c.size;
        EXPECT_EQ(p->repair, c.expected.repair) << c.size;
    }
    // A zero-byte object gets no parameters at all.
    EXPECT_FALSE(ChooseFecParams(0, 1360));
}

// Encoded packets parse back, stay within 1400 bytes, and the object comes back from any k + a few
// symbols through the codec's decoder.
TEST(MediaWire, ObjectsEncodeAndRebuild)
{
    for (Form form : {Form::Old, Form::New}) {
        Bytes object(25000);
        for (size_t i = 0; i < object.size(); ++i)
            object[i] = static_cast<uint8_t>(i * 7 + i / 251);
        // The constructor argument is the first sequence number, so starting at 65530 the sequence
        // wraps through 65535 to 0 a few blocks in, as checked below.
        ObjectEncoder enc(65530);
        StreamTag tag{form, form == Form::New, 9, 4, 64};
        // The last argument 1 puts one block in each packet, so there is one packet per symbol and
        // n = k + repair packets in total.
        EncodedObject e = enc.encode(object, tag, 1234, 1);
        const uint32_t n = uint32_t{e.fec.k} + e.fec.repair;
        ASSERT_EQ(e.packets.size(), n);
        LDPCFecSession dec;
        ASSERT_EQ(
            dec.InitSession(e.fec.k, e.fec.repair, e.fec.symbolSize, LDPC_ROLE_DECODER, 2003, LDPC_CODE_STAIRCASE, 3),
            LDPC_OK);
        std::vector<void*> table(n, nullptr);
        std::vector<Bytes> held;  // the decoder keeps pointers into what it was given
        uint16_t sequence = 65530;
        for (size_t i = 0; i < e.packets.size(); ++i) {
            ASSERT_LE(e.packets[i].size(), maxPacket);
            auto blocks = ParsePacket(e.packets[i].data(), e.packets[i].size());
            ASSERT_TRUE(blocks && blocks->size() == 1);
            const ParsedBlock& b = blocks->front();
            EXPECT_EQ(b.header.sequence, sequence++);  // wraps
            EXPECT_EQ(b.header.timestamp, 1234u);
            EXPECT_EQ(b.header.magic, 9);
            auto fec = ReadFecHeader(b);
            ASSERT_TRUE(fec);
            EXPECT_EQ(fec->symbolId, i);
            // Skipping every packet with i % 4 == 1 loses symbols 1, 5, 9 and so on, source and
            // repair alike, and the decoder must still finish from the rest.
            if (i % 4 == 1)
                continue;  // a quarter of the symbols lost
            held.push_back(b.bytes);
            // The symbol starts after the block header and the FEC header. Once decoding
            // completes, table[0..k) is read as pointers to the k source symbols.
            dec.DecodingStepWithSymbol(table.data(), held.back().data() + b.headerLength + fecHeaderLength,
                                       fec->symbolId);
        }
        ASSERT_TRUE(dec.IsDecodingComplete(table.data()));
        Bytes back;
        for (uint32_t i = 0; i < e.fec.k; ++i)
            back.insert(back.end(), static_cast<uint8_t*>(table[i]),
                        static_cast<uint8_t*>(table[i]) + e.fec.symbolSize);
        // The last source symbol is padded, so the joined symbols are cut back to the object's
        // 25000 bytes.
        back.resize(object.size());
        EXPECT_EQ(back, object);
    }
}

TEST(MediaWire, SmallSymbolsShareAPacket)
{
    // Sequence numbering starts at 0 here, so the 27 blocks carry sequences 0 to 26 and the last
    // one is 26.
    ObjectEncoder enc(0);
    EncodedObject e = enc.encode(Bytes(2048, 0x7F), StreamTag{Form::Old, false, 1, 1, 1}, 500, 8);
    // Per the table above, 2048 bytes take 128-byte symbols, with 16 source and 11 repair symbols.
    ASSERT_EQ(e.fec.k + e.fec.repair, 27);
    // At up to 8 blocks a packet, 27 blocks fill three packets and leave 3 for the last. Each
    // block is the 128-byte symbol plus 40 bytes of headers.
    ASSERT_EQ(e.packets.size(), 4u);  // 8 + 8 + 8 + 3 blocks of 168 bytes
    EXPECT_EQ(e.packets[0].size(), 8u * 168);
    EXPECT_EQ(e.packets[3].size(), 3u * 168);
    auto blocks = ParsePacket(e.packets[3].data(), e.packets[3].size());
    ASSERT_TRUE(blocks);
    // blockCount holds the number of blocks in its own packet, 3 for the last one, not the total
    // of 27.
    EXPECT_EQ(blocks->at(2).header.blockCount, 3);
    EXPECT_EQ(blocks->at(2).header.sequence, 26);
}

TEST(FaultLine, BurstsDuplicatesAndReordering)
{
    StreamCounters c;
    std::vector<uint8_t> out;
    // The sender records each packet's single byte, so out shows which packets left and in what
    // order.
    auto send = [&](const Bytes& p) {
        out.push_back(p[0]);
        return true;
    };
    const auto now = Clock::now();
    {
        FaultLine line(1);
        StreamFaults f;
        f.burstEvery = 5;
        // Bursts start at packet 0 and at every fifth packet after it, each dropping two, so
        // packets 0, 1, 5 and 6 are lost.
        f.burstLength = 2;
        for (uint8_t i = 0; i < 10; ++i)
            line.push(Bytes{i}, f, now, c);
        line.flush(now, send, c);
        EXPECT_EQ(out, (std::vector<uint8_t>{2, 3, 4, 7, 8, 9}));
        EXPECT_EQ(c.lost, 4u);
    }
    out.clear();
    {
        FaultLine line(1);
        StreamFaults f;
        f.duplicatePercent = 100;
        // Packet 1 is duplicated and packet 2 is held back two places, so it leaves after 3 and 4:
        // 1, 1, 3, 4, 2, 5.
        line.push(Bytes{1}, f, now, c);
        f.duplicatePercent = 0;
        f.reorderPercent = 100;
        f.reorderDepth = 2;
        line.push(Bytes{2}, f, now, c);
        f.reorderPercent = 0;
        for (uint8_t i = 3; i <= 5; ++i)
            line.push(Bytes{i}, f, now, c);
        line.flush(now, send, c);
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 3, 4, 2, 5}));
    }
    out.clear();
    {
        FaultLine line(1);
        // A stall holds every packet pushed until 300 ms after now. A flush one millisecond early
        // sends nothing, and nextDue reports the release time.
        line.stall(now, std::chrono::milliseconds(300));
        line.push(Bytes{1}, StreamFaults{}, now, c);
        line.flush(now + std::chrono::milliseconds(299), send, c);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(line.nextDue(), now + std::chrono::milliseconds(300));
        line.flush(now + std::chrono::milliseconds(300), send, c);
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST(Malformed, EveryEntryBreaksItsField)
{
    ObjectEncoder enc(0);
    // The first packet of a 3000-byte old-form object, with one block per packet, is the base
    // every fault is applied to.
    Bytes sample = enc.encode(Bytes(3000, 1), StreamTag{Form::Old, false, 3, 8, 64}, 77, 1).packets[0];
    const struct {
        const char* name;
        bool parses;       // camera_sim's own reader still takes the packet apart
        bool fecReadable;  // and its FEC header
    } cases[] = {
        {"empty", false, false},        {"one_byte", false, false},       {"header_only", false, false},
        {"oversize", false, false},     {"blk_len_zero", false, false},   {"blk_len_long", false, false},
        {"bad_sum", false, false},      {"ext_short", false, false},      {"bad_magic", true, true},
        {"bad_resolution", true, true}, {"fec_object_size", true, false}, {"fec_symbol_size", true, false},
        {"fec_k", true, false},         {"fec_symbol_id", true, false},   {"stray_object", true, true},
    };
    for (const auto& c : cases) {
        // Each fault returns a changed copy with its sequence set to 999. Where the copy still
        // parses, the check below confirms the sequence survived.
        auto bad = MalformedPacket(c.name, sample, 999);
        ASSERT_TRUE(bad) << c.name;
        EXPECT_NE(*bad, sample) << c.name;
        auto blocks = ParsePacket(bad->data(), bad->size());
        // parses and fecReadable show how far camera_sim's own reader gets. Header faults fail
        // parsing outright, while FEC faults leave the block readable but its FEC header rejected.
        EXPECT_EQ(blocks.has_value(), c.parses) << c.name;
        if (blocks) {
            EXPECT_EQ(blocks->front().header.sequence, 999) << c.name;
            EXPECT_EQ(ReadFecHeader(blocks->front()).has_value(), c.fecReadable) << c.name;
        }
    }
    // The stray object is one of its own: a later timestamp, a claim no repair can meet.
    auto stray = ParsePacket(MalformedPacket("stray_object", sample, 1)->data(), 44);
    ASSERT_TRUE(stray);
    // The stray packet's timestamp is 20 past the sample's 77, so it belongs to a different
    // object.
    EXPECT_EQ(stray->front().header.timestamp, 77u + 20);
    EXPECT_EQ(ReadFecHeader(stray->front())->k, 32767);
    EXPECT_EQ(ReadFecHeader(stray->front())->repair, 32768);
    // An unknown fault name yields no packet.
    EXPECT_FALSE(MalformedPacket("no_such_fault", sample, 1));
}

}  // namespace
}  // namespace camera_sim::media
