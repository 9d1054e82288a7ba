// The audio decode path: u-law and AMR-NB through FFmpeg, FEC concealment, buffer stamps.
#include "child_process.h"
#include "live_media.h"
#include "tarn_audio_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>

using namespace live_test;

namespace {

// The G.711 u-law expansion.
int16_t ulaw_to_linear(uint8_t code)
{
    code = uint8_t(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return int16_t((code & 0x80) ? 0x84 - t : t - 0x84);
}

// Runs the audio decode thread of camera "cam0" alone and collects what it queues.
class AudioDecode : public ::testing::Test {
protected:
    void start(uint8_t codec)
    {
        m = env.manage;
        ASSERT_TRUE(start_lone_audio_decode(m, codec, &thread));
        started = true;
    }
    void TearDown() override
    {
        if (started)
            stop_lone_audio_decode(m, thread);
    }
    // Takes queued buffers until `bytes` have come or five seconds pass.
    void collect(size_t size)
    {
        suite::WaitFor([&] {
            take_queued(&m->audio_list, [&](void* data) {
                auto* item = static_cast<tarn_audio_list_item*>(data);
                pcm.insert(pcm.end(), item->data, item->data + item->size);
                stamps.push_back(item->time_stamp);
                sizes.push_back(item->size);
                tarn_free_audio_item(item);
            });
            return pcm.size() >= size;
        });
    }

    decoder_env env;
    tarn_decoder_manage* m = nullptr;
    pthread_t thread{};
    bool started = false;
    bytes pcm;
    std::vector<uint32_t> stamps, sizes;
};

}  // namespace

TEST_F(AudioDecode, UlawOutputIsTheG711TableAndLongObjectsAreStampedByTheirSecondHalf)
{
    bytes ulaw = read_media("tone.ulaw");
    start(TARN_AUDIO_ULAW);
    const uint32_t first = 5000;
    // 2048-byte objects (16 symbols of 128 bytes), 256 ms each; the camera stamps them by their second half.
    size_t objects = ulaw.size() / 2048;
    for (size_t i = 0; i < objects; ++i)
        env.audio.push(
            fec_object(first + uint32_t(i) * 256, bytes(ulaw.begin() + i * 2048, ulaw.begin() + (i + 1) * 2048), 128));
    // The demultiplexer reads whole 1024-byte packets: one more object lets the last one through.
    env.audio.push(fec_object(first + uint32_t(objects) * 256, bytes(2048, 0xFF), 128));
    collect(objects * 2048 * 2);
    ASSERT_GE(pcm.size(), objects * 2048 * 2);
    for (size_t i = 0; i < objects * 2048; ++i) {
        int16_t sample;
        memcpy(&sample, pcm.data() + 2 * i, 2);
        ASSERT_EQ(ulaw_to_linear(ulaw[i]), sample) << "sample " << i;
    }
    for (size_t i = 0; i < 2 * objects; ++i)
        EXPECT_EQ(first + uint32_t(i / 2) * 256 - 128 + uint32_t(i % 2) * 128 + 150, stamps[i]) << "buffer " << i;
}

TEST_F(AudioDecode, AmrOutputIsFfmpegsDecodeOfTheSameFrames)
{
    bytes amr = read_media("tone.amr");
    bytes reference = read_media("tone.amr.s16");
    const uint16_t frameSize = 32;  // 12.2 kbit/s: one header byte and 31 bytes of speech bits
    size_t frames = amr.size() / frameSize;
    ASSERT_EQ(frames * 320, reference.size());
    start(TARN_AUDIO_AMR);
    const uint32_t first = 9000;
    for (size_t i = 0; i < frames; i += 5)
        env.audio.push(amr_object(first + uint32_t(i) * 20, amr.data() + i * frameSize, 5, frameSize));
    // The demultiplexer gives a frame out when the next one begins.
    env.audio.push(amr_object(first + uint32_t(frames) * 20, amr.data(), 1, frameSize));
    collect(reference.size());
    ASSERT_EQ(reference.size(), pcm.size());
    EXPECT_TRUE(pcm == reference);
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(320u, sizes[i]);
        EXPECT_EQ(first + uint32_t(i) * 20 + 150, stamps[i]) << "buffer " << i;
    }
}

TEST_F(AudioDecode, AMalformedAmrPacketIsDroppedAndTheNextOneDecodes)
{
    bytes amr = read_media("tone.amr");
    bytes reference = read_media("tone.amr.s16");
    start(TARN_AUDIO_AMR);
    live_object bad = amr_object(1000, amr.data(), 5, 32);
    bad.data[0] = 6;  // announces six frames, carries five
    env.audio.push(bad);
    env.audio.push(amr_object(1100, amr.data(), 5, 32));
    env.audio.push(amr_object(1200, amr.data(), 1, 32));
    collect(5 * 320);
    ASSERT_EQ(5u * 320, pcm.size());
    EXPECT_TRUE(bytes(reference.begin(), reference.begin() + 5 * 320) == pcm);
    EXPECT_EQ(1100u + 150, stamps[0]);
}

TEST_F(AudioDecode, AnUnknownCodecEndsTheThreadAtOnce)
{
    start(7);
    EXPECT_TRUE(suite::WaitFor([&] { return m->audiodec_thread_running == 0; }));
}

TEST(UlawConcealment, MissingSymbolsRepeatTheirNeighbourThenFallSilent)
{
    auto symbol = [](uint8_t v) { return bytes(4, v); };
    struct Case {
        std::vector<uint8_t> received;
        std::vector<uint8_t> expected;  // per symbol: its source value, 0xFF = silence
    } cases[] = {
        {{1, 0, 1, 1}, {10, 10, 12, 13}},                                // one gap: the previous symbol again
        {{0, 1, 1, 1}, {11, 11, 12, 13}},                                // a gap at the start: the next symbol
        {{1, 0, 0, 0, 1, 1, 1, 1}, {10, 10, 10, 0xFF, 14, 15, 16, 17}},  // from the third gap on: silence
        {{1, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},                        // fewer than half arrived
        {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}},                        // nothing arrived
    };
    for (const auto& c : cases) {
        bytes payload;
        for (size_t i = 0; i < c.received.size(); ++i) {
            bytes s = symbol(uint8_t(10 + i));
            payload.insert(payload.end(), s.begin(), s.end());
        }
        live_object o = fec_object(0, payload, 4, c.received);
        for (size_t i = 0; i < c.received.size(); ++i)
            if (!c.received[i])
                memset(o.data + 4 * i, 0x55, 4);  // what never arrived is not there
        bytes out(payload.size());
        tarn_conceal_ulaw(o, out.data());
        bytes expected;
        for (uint8_t v : c.expected) {
            bytes s = symbol(v);
            expected.insert(expected.end(), s.begin(), s.end());
        }
        EXPECT_TRUE(expected == out);
        live_object_free(&o);
    }
}
