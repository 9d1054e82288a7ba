// The sound's stream through its packet manager and source into the real audio decode thread: the
// committed u-law tone in objects of 2,048 bytes (256 ms), FEC coded by camera_sim's encoder, for two
// minutes on the test's clock, with one wild block among them. A sound stream has few blocks a minute, so
// one wild block would move its clock-difference estimate most: it moves nothing. Every object is taken
// within the buffering time and one object's length of its arrival, in the minute the block came and the
// next, and every object is decoded.
#include "media/object_encoder.h"
#include "picture_accounting.h"
#include "stream_timing_fixture.h"
#include "tarn_audio_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <pthread.h>

namespace {

using namespace stream_timing;
using live_test::bytes;
namespace sim = camera_sim::media;

constexpr uint32_t kObjectBytes = 2048;
constexpr uint32_t kObjectMsec = kObjectBytes / 8;
constexpr uint32_t kClockStepMsec = kObjectMsec / 8;
constexpr size_t kObjects = 130 * 1000 / kObjectMsec;  // 130 s: the minute after the block closes too
constexpr size_t kWildAt = 40;                         // 10 s in, inside the first averaging minute
constexpr uint32_t kFirstStamp = 100000;

struct audio_case {
    const char* name;
    int64_t offset;  // of the wild block from the line, ms
};

void PrintTo(const audio_case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OneWildAudioBlock : public ::testing::TestWithParam<audio_case> {
protected:
    void SetUp() override
    {
        set_test_clock(0);
        avt_pkt_clock.set_for_test(test_clock);
        m = env.manage;
        stream.stream_type = RTSP_STREAM_AUDIO;
        live_stream_source audio = paced.source();
        tarn_decoder_set_sources("cam0", nullptr, &audio);
        ASSERT_EQ(0, audio.open(audio.ctx, kBufferingMsec, 0, 0, &m->counts.audio_losses));
        m->counts.reset();
        ASSERT_TRUE(live_test::start_lone_audio_decode(m, TARN_AUDIO_ULAW, &thread));
        running = true;
    }
    void TearDown() override
    {
        if (running)
            live_test::stop_lone_audio_decode(m, thread);
        paced.source().close(&paced);
        avt_pkt_clock.set_for_test(nullptr);
    }
    // The clock at `local` ms after the start, with what arrived by then inserted: waits until the decoder
    // has taken every object then due.
    void settle_at(uint32_t local)
    {
        set_test_clock(local);
        paced.step();
        ASSERT_TRUE(paced.settle([&] { take_sound(); }));
        take_sound();
    }
    void take_sound()
    {
        live_test::take_queued(&m->audio_list, [&](void* data) {
            auto* item = static_cast<tarn_audio_list_item*>(data);
            pcm_bytes += item->size;
            tarn_free_audio_item(item);
        });
    }

    rtsp_stream stream;
    paced_source paced{rtsp_stream_source(&stream)};
    live_test::decoder_env env;
    tarn_decoder_manage* m = nullptr;
    pthread_t thread{};
    bool running = false;
    size_t pcm_bytes = 0;
};

TEST_P(OneWildAudioBlock, MovesNothing)
{
    const bytes tone = live_test::read_media("tone.ulaw");
    sim::ObjectEncoder encoder(1);
    sim::StreamTag tag;
    tag.magic = 7;
    std::map<uint32_t, uint32_t> arrivals;  // of each object by its timestamp
    for (size_t i = 0; i < kObjects; ++i) {
        const uint32_t arrival = uint32_t(i) * kObjectMsec, stamp = kFirstStamp + arrival;
        // The clock moves on in steps of an eighth of an object, so that each object is taken close to when
        // it falls due.
        for (uint32_t t = arrival - kObjectMsec + kClockStepMsec; i > 0 && t < arrival; t += kClockStepMsec)
            settle_at(t);
        set_test_clock(arrival);
        bytes object(kObjectBytes);
        for (size_t b = 0; b < kObjectBytes; ++b)
            object[b] = tone[(i * kObjectBytes + b) % tone.size()];
        for (const bytes& block : encoder.encode(object, tag, stamp, 1).packets)
            insert_block(stream, block);
        arrivals[stamp] = arrival;
        if (i == kWildAt)
            insert_block(
                stream,
                encoder.encode(bytes(kObjectBytes, 0x7F), tag, uint32_t(stamp + GetParam().offset), 1).packets[0]);
        settle_at(arrival);
    }
    // Nothing more arrives: the clock goes on until every object is long due.
    for (uint32_t t = kObjects * kObjectMsec; t < kObjects * kObjectMsec + 3 * kBufferingMsec; t += kClockStepMsec)
        settle_at(t);
    // The demultiplexer reads whole packets: the last object may stay in it.
    ASSERT_TRUE(suite::WaitFor([&] {
        take_sound();
        return pcm_bytes >= (kObjects - 1) * kObjectBytes * 2;
    })) << pcm_bytes
        << " bytes of sound";

    int64_t minHold = INT64_MAX, maxHold = INT64_MIN;
    size_t taken = 0;
    for (const auto& [stamp, at] : paced.taken()) {
        const auto found = arrivals.find(stamp);
        if (found == arrivals.end())
            continue;
        ++taken;
        minHold = std::min(minHold, int64_t(at) - found->second);
        maxHold = std::max(maxHold, int64_t(at) - found->second);
    }
    std::printf("%-36s objects %zu of %zu, held %lld-%lld ms (%s)\n", GetParam().name, taken, kObjects,
                static_cast<long long>(minHold), static_cast<long long>(maxHold), describe(m->counts).c_str());
    EXPECT_EQ(kObjects, taken);
    EXPECT_LE(maxHold, int64_t{kBufferingMsec} + kObjectMsec);
    EXPECT_GE(minHold, int64_t{kBufferingMsec} - kObjectMsec);
}

INSTANTIATE_TEST_SUITE_P(Sound, OneWildAudioBlock,
                         ::testing::Values(audio_case{"an hour back", -kHour}, audio_case{"a day back", -kDay},
                                           audio_case{"an hour ahead", kHour}, audio_case{"9 s ahead", 9000},
                                           audio_case{"9 s back", -9000}),
                         [](const ::testing::TestParamInfo<audio_case>& info) { return test_name(info.param.name); });

}  // namespace
