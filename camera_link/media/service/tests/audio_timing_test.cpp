// The sound's stream through its packet manager and source into the real audio decode thread: the
// committed u-law tone in objects of 2,048 bytes (256 ms), FEC coded by camera_sim's encoder, for two
// minutes on the test's clock. With one wild block among them: a sound stream has few blocks a minute, so
// one wild block would move its clock-difference estimate most; it moves nothing. With the camera's clock
// set at 20 s, with strays after it, or with wild objects at two stamps by turns: every object is taken,
// and no wild one. Every object is taken within the buffering time and one object's length of its
// arrival, and every object is decoded.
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

constexpr size_t kStepAt = 80;  // 20 s in

struct audio_case {
    const char* name;
    int64_t offset = 0;  // of the wild block from the line, ms (none when 0)
    int64_t step = 0;    // the camera's clock set this far at object kStepAt, ms
    // From the step on, this many strays of no sound with each object, stamped an hour off and 1.5 s
    // further than the one before, so that no two agree.
    uint32_t strays = 0;
    // With each of this many objects from object 40 on, two wild objects an hour off, stamped by turns at
    // two fixed stamps 500 ms apart.
    uint32_t alternating = 0;
};

void PrintTo(const audio_case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class AudioTiming : public ::testing::TestWithParam<audio_case> {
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

    // Sends the case's stream and checks what became of it.
    void run(const audio_case& c);
};

void AudioTiming::run(const audio_case& c)
{
    const bytes tone = live_test::read_media("tone.ulaw");
    sim::ObjectEncoder encoder(1);
    sim::StreamTag tag;
    tag.magic = 7;
    std::map<uint32_t, uint32_t> arrivals;  // of each object by its timestamp
    uint32_t wild = 0;                      // objects of no sound sent
    const auto send_wild = [&](uint32_t stamp) {
        for (const bytes& block : encoder.encode(bytes(kObjectBytes, 0x7F), tag, stamp, 1).packets)
            insert_block(stream, block);
        ++wild;
    };
    for (size_t i = 0; i < kObjects; ++i) {
        const uint32_t arrival = uint32_t(i) * kObjectMsec;
        const uint32_t stamp = uint32_t(kFirstStamp + arrival + (i >= kStepAt ? c.step : 0));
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
        if (i == kWildAt && c.offset != 0) {
            insert_block(stream,
                         encoder.encode(bytes(kObjectBytes, 0x7F), tag, uint32_t(stamp + c.offset), 1).packets[0]);
            ++wild;
        }
        for (uint32_t k = 0; i >= kStepAt && k < c.strays; ++k)
            send_wild(uint32_t(stamp + kHour + int64_t{1500} * wild));
        for (uint32_t k = 0; i >= kWildAt && i < kWildAt + c.alternating && k < 2; ++k)
            send_wild(uint32_t(kFirstStamp + kWildAt * kObjectMsec + kHour + 500 * k));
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
    size_t taken = 0, wildTaken = 0;
    for (const auto& [stamp, at] : paced.taken()) {
        const auto found = arrivals.find(stamp);
        if (found == arrivals.end()) {
            ++wildTaken;
            continue;
        }
        ++taken;
        minHold = std::min(minHold, int64_t(at) - found->second);
        maxHold = std::max(maxHold, int64_t(at) - found->second);
    }
    std::printf("%-44s objects %zu of %zu, wild %zu of %u, held %lld-%lld ms (%s)\n", c.name, taken, kObjects,
                wildTaken, wild, static_cast<long long>(minHold), static_cast<long long>(maxHold),
                describe(m->counts).c_str());
    EXPECT_EQ(kObjects, taken);
    EXPECT_EQ(0u, wildTaken);
    EXPECT_LE(maxHold, int64_t{kBufferingMsec} + kObjectMsec);
    EXPECT_GE(minHold, int64_t{kBufferingMsec} - kObjectMsec);
}

std::string audio_case_name(const ::testing::TestParamInfo<audio_case>& info) { return test_name(info.param.name); }

class OneWildAudioBlock : public AudioTiming {};

TEST_P(OneWildAudioBlock, MovesNothing) { run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sound, OneWildAudioBlock,
                         ::testing::Values(audio_case{"an hour back", -kHour}, audio_case{"a day back", -kDay},
                                           audio_case{"an hour ahead", kHour}, audio_case{"9 s ahead", 9000},
                                           audio_case{"9 s back", -9000}),
                         audio_case_name);

// The camera's clock set at 20 s (the sound goes on from the new line a buffering time after its first
// object, as at a start), with strays of no sound after it, or wild objects at two stamps by turns.
class AudioClockStep : public AudioTiming {};

TEST_P(AudioClockStep, TakesEveryObjectOnTimeAndNoWildOne) { run(GetParam()); }

audio_case step(const char* name, int64_t by, uint32_t strays = 0) { return {name, 0, by, strays}; }

INSTANTIATE_TEST_SUITE_P(Sound, AudioClockStep,
                         ::testing::Values(step("back 1 s", -1000), step("back 2 s", -2000), step("back 5 s", -5000),
                                           step("back 9.9 s", -9900), step("forward 2 s", 2000),
                                           step("forward 5 s", 5000), step("forward 9.9 s", 9900),
                                           step("back 10 s, two strays an object", -10000, 2),
                                           step("forward 5 s, two strays an object", 5000, 2),
                                           audio_case{"12 objects at two wild stamps by turns", 0, 0, 0, 12}),
                         audio_case_name);

}  // namespace
