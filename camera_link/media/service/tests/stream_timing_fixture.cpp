/*
 * Drives the live video decoder with a simulated camera stream on a clock the test sets. plan lays
 * out each frame's stamp and arrival for a stream_case (pause, rate change, jitter, clock steps,
 * extra objects, flushes, losses), and run encodes the frames into camera blocks, passes them
 * through carry's network model and inserts them into the rtsp_stream in arrival order. After each
 * arrival time, arrive moves g_now, steps paced_source and waits until the decoder is idle.
 * take_pictures then checks the queued pictures against the clip's md5s, and note_holds and the
 * end of run fill the outcome. The packet clock reads g_now through test_clock, so SetUp must
 * install it before any block is inserted.
 */
#include "stream_timing_fixture.h"

#include "media/object_encoder.h"
#include "picture_accounting.h"
#include "tarn_video_decode.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace stream_timing {

namespace sim = camera_sim::media;
using namespace live_test;

namespace {

// Local time 0 is kLocalStart; set_test_clock, arrive and run all write it as kLocalStart plus
// local milliseconds.
std::atomic<uint32_t> g_now{kLocalStart};

// Payload size of every extra and stray object, filled with 0x5A so that it never matches a clip
// picture.
constexpr size_t kExtraBytes = 2000;
constexpr uint32_t kTailStepMsec = 20;
// Scattered extras step this far apart: the n-th extra of the plan sits at offset + 1500·n ms from
// its frame's stamp.
constexpr int64_t kStraySpreadMsec = 1500;
// Alternating extras switch between the first extra's stamp and 500 ms after it.
constexpr uint32_t kAlternateMsec = 500;

// The old block form keeps its resolution code from bit 2, so this tag marks blocks as resolution
// 2 of session 7.
sim::StreamTag video_tag()
{
    sim::StreamTag tag;
    tag.magic = 7;
    tag.pktType = 2 << 2;
    return tag;
}

}  // namespace

uint32_t test_clock() { return g_now; }
void set_test_clock(uint32_t local) { g_now = kLocalStart + local; }

void PrintTo(const stream_case& c, std::ostream* os) { *os << '"' << c.name << "\" seed " << c.seed; }

// gtest parameter names allow only letters, digits and underscores, so everything else is dropped:
// "group lost" becomes "grouplost".
std::string test_name(const char* text)
{
    std::string name;
    for (const char* p = text; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

std::string case_name(const ::testing::TestParamInfo<stream_case>& info)
{
    return test_name(info.param.name) + "_seed" + std::to_string(info.param.seed);
}

std::string fps_case_name(const ::testing::TestParamInfo<stream_case>& info)
{
    return case_name(info) + "_" + std::to_string(int(info.param.fps)) + "fps";
}

stream_case at_fps(stream_case c, double fps)
{
    c.fps = fps;
    return c;
}

// Arrivals advance by 1000/fps from 0, with the pause added before kMiddle; a stamp is first_stamp
// plus the arrival plus jitter and any clock step. At 25 fps, frame 3 arrives at 120 ms and, with
// no jitter, is stamped first_stamp + 120.
std::vector<sent_frame> plan(const stream_case& c, std::mt19937& rng)
{
    std::vector<sent_frame> frames(c.frames);
    double at = 0;
    for (size_t i = 0; i < c.frames; ++i) {
        if (i == kMiddle)
            at += c.pause;
        const double fps = i >= kMiddle && c.fps_after != 0 ? c.fps_after : c.fps;
        const int32_t jitter = c.jitter ? std::uniform_int_distribution<int32_t>(-c.jitter, c.jitter)(rng) : 0;
        // clock_step applies from kMiddle; second_step applies from two seconds of frames later,
        // which is kMiddle + 50 at 25 fps.
        const int64_t step = (i >= kMiddle ? c.clock_step : 0) + (i >= kMiddle + size_t(2 * fps) ? c.second_step : 0);
        frames[i].index = i;
        frames[i].stamp = uint32_t(int64_t(c.first_stamp) + std::llround(at) + jitter + step);
        frames[i].arrival = uint32_t(std::llround(at));
        at += 1000 / fps;
    }
    const wild_stamps& w = c.wild;
    std::optional<uint32_t> fixedStamp;  // of the first extra
    for (size_t i = 0; i < c.frames; ++i) {
        sent_frame& f = frames[i];
        // Frames cycle line_on on the first line, then line_off on the second. The line_off test
        // guards the modulo, because period is zero only when line_off is also zero.
        const uint32_t period = w.line_on + w.line_off;
        f.second_line = w.line_off != 0 && i % period >= w.line_on;
        // extras counts the earlier frames that carried extras, so extra_count caps them, with 0
        // meaning no cap.
        const size_t extras = w.extra_every == 0 || i < w.extra_first ? 0 : (i - w.extra_first) / w.extra_every;
        const bool extra = w.extra_every != 0 && i >= w.extra_first && (i - w.extra_first) % w.extra_every == 0 &&
                           (w.extra_count == 0 || extras < w.extra_count);
        const uint32_t onLine = f.stamp;
        // An extra stamped as the next frame needs a next frame, so the last frame gets none.
        for (uint32_t e = 0; extra && e < w.extra_per && (!w.extra_as_next_frame || i + 1 < c.frames); ++e) {
            uint32_t stamp = uint32_t(onLine + w.offset);
            if (w.extra_as_next_frame)
                stamp = frames[i + 1].stamp;
            else if (w.offset_max != 0)
                stamp = uint32_t(onLine + (std::bernoulli_distribution(0.5)(rng) ? 1 : -1) *
                                              std::uniform_int_distribution<int64_t>(w.offset, w.offset_max)(rng));
            else if (w.scattered)
                stamp = uint32_t(stamp + int64_t{kStraySpreadMsec} * int64_t(extras * w.extra_per + e));
            else if (w.alternate)
                stamp = uint32_t(fixedStamp.value_or(stamp) + (extras * w.extra_per + e) % 2 * kAlternateMsec);
            // The first extra's stamp is kept for the rest of the plan and is the base of the
            // alternating pattern.
            fixedStamp = fixedStamp.value_or(stamp);
            f.extras.push_back({stamp, w.extra_blocks});
        }
        // Shifted only after its extras were stamped, so extras keep their offset from the
        // first-line stamp.
        if (f.second_line)
            f.stamp = uint32_t(f.stamp + w.offset);
    }
    // A flushed frame goes with the next one, stamped just before it.
    std::uniform_real_distribution<double> share(0, 1);
    // With probability flush, a frame arrives with the next one and is stamped 1 to 5 ms before
    // it. frames[i+1] is still unchanged at this point.
    for (size_t i = 0; i + 1 < c.frames; ++i) {
        if (share(rng) >= c.flush)
            continue;
        frames[i].stamp = frames[i + 1].stamp - std::uniform_int_distribution<uint32_t>(1, 5)(rng);
        frames[i].arrival = frames[i + 1].arrival;
    }
    // The lost group: frames 12 to 26 of the clip's twelfth pass, so that frame 27 carries the number that
    // follows frame 11's.
    const size_t lostFrom = 11 * 2 * kGroup + 12;
    for (size_t i = lostFrom; i < lostFrom + kGroup && i < c.frames; ++i) {
        frames[i].lost = c.loss == Loss::group_lost;
        frames[i].cut = c.loss == Loss::group_cut;
        if (c.loss == Loss::group_late) {
            frames[i].arrival += 2000;
            frames[i].late = true;
        }
    }
    for (size_t i = 0; i < c.frames; ++i) {
        frames[i].stray = c.loss == Loss::strays && i % 7 == 3;
        // About 1 % of frames start a run of 1 to 40 lost frames, and runs may overlap.
        if (c.loss == Loss::random && share(rng) < 0.01) {
            const size_t run = std::uniform_int_distribution<size_t>(1, 40)(rng);
            for (size_t j = i; j < std::min(c.frames, i + run); ++j)
                frames[j].lost = true;
        }
    }
    // A stable sort, so frames sharing an arrival keep index order and a flushed frame stays ahead
    // of the one it travels with.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const sent_frame& a, const sent_frame& b) { return a.arrival < b.arrival; });
    return frames;
}

// A frame counts when it and every earlier frame of its group were delivered, and one fewer is
// returned when the last delivered frame counted. For groups of g: two whole groups give 2g−1, and
// a whole group followed by a group missing its second frame gives g+1. Empty input gives 0.
size_t decodable_pictures(const std::vector<bool>& delivered)
{
    size_t pictures = 0;
    bool groupWhole = false, lastDecodable = false;
    for (size_t i = 0; i < delivered.size(); ++i) {
        if (i % kGroup == 0)
            groupWhole = true;
        groupWhole = groupWhole && delivered[i];
        if (delivered[i]) {
            pictures += groupWhole;
            lastDecodable = groupWhole;
        }
    }
    return pictures - (lastDecodable ? 1 : 0);
}

// Rewrites only the first parsed block's timestamp and sequence in a copy of the packet.
bytes restamped(const bytes& block, uint32_t stamp, uint16_t sequence)
{
    std::optional<std::vector<sim::ParsedBlock>> parsed = sim::ParsePacket(block.data(), block.size());
    bytes out = block;
    sim::BlockHeader h = parsed->front().header;
    h.timestamp = stamp;
    h.sequence = sequence;
    sim::WriteBlockHeader(out.data(), h);
    return out;
}

// The block is copied into a malloc'd buffer owned by avt_blk_ptr and inserted in the old form.
void insert_block(rtsp_stream& stream, const bytes& block)
{
    avt_blk_ptr data(static_cast<uint8_t*>(malloc(block.size())));
    memcpy(data.get(), block.data(), block.size());
    rtsp_stream_insert(&stream, avt_blk_make(AVT_FORM_OLD, std::move(data), uint32_t(block.size())));
}

// A take waiting for a step wakes up and polls the real source again.
void paced_source::step()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++steps_;
    changed_.notify_all();
}

std::vector<std::pair<uint32_t, uint32_t>> paced_source::taken()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

int32_t paced_source::open(void* ctx, uint32_t buffering, uint32_t beforeAllow, uint8_t keep, live_stream_losses* l)
{
    auto* p = static_cast<paced_source*>(ctx);
    return p->real_.open(p->real_.ctx, buffering, beforeAllow, keep, l);
}

// Polls the real source without waiting. When it finds nothing, it records the step it saw in
// idle_at_ and waits for another step or the deadline, returning 0 at the deadline. steps_ is read
// before unlocking, so a step that comes during the poll still causes a retry.
int32_t paced_source::take(void* ctx, live_object* out, uint32_t waitMsec)
{
    auto* p = static_cast<paced_source*>(ctx);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMsec);
    std::unique_lock<std::mutex> lock(p->mutex_);
    for (;;) {
        const uint64_t at = p->steps_;
        lock.unlock();
        const int32_t taken = p->real_.take(p->real_.ctx, out, 0);
        lock.lock();
        if (taken == 1) {
            p->taken_.emplace_back(out->time_stamp, g_now - kLocalStart);
            return 1;
        }
        p->idle_at_ = at;
        p->changed_.notify_all();
        if (!p->changed_.wait_until(lock, deadline, [&] { return p->steps_ != at; }))
            return 0;
    }
}

int32_t paced_source::clock_diff(void* ctx)
{
    auto* p = static_cast<paced_source*>(ctx);
    return p->real_.clock_diff(p->real_.ctx);
}

void paced_source::close(void* ctx)
{
    auto* p = static_cast<paced_source*>(ctx);
    p->real_.close(p->real_.ctx);
}

// Blocks sent before backlog arrive at backlog, so a block sent at 100 with backlog 300 arrives at
// 300; otherwise slow_by delays blocks sent before slow_until. A positive latency_step delays
// blocks from the middle on, a negative one delays those before it. Arrivals never fall below the
// previous one, except across a drop in latency.
void carry(const network_path& net, uint32_t middle, std::vector<wire_block>& wire, std::mt19937& rng)
{
    uint32_t last = 0;
    for (wire_block& w : wire) {
        uint32_t delay = w.sent < net.slow_until ? net.slow_by : 0;
        if (w.sent < net.backlog)
            delay = net.backlog - w.sent;
        if (net.latency_step > 0 && w.sent >= middle)
            delay += uint32_t(net.latency_step);
        if (net.latency_step < 0 && w.sent < middle)
            delay += uint32_t(-net.latency_step);
        w.arrival = w.sent + delay;
        // Only a latency that drops lets blocks overtake.
        if (net.latency_step >= 0 || w.sent < middle)
            w.arrival = std::max(w.arrival, last);
        last = w.arrival;
    }
    std::bernoulli_distribution now(0.3), again(net.repeats);
    const size_t sent = wire.size();
    // Only the contents are swapped, so arrival times stay sorted while 30 % of positions trade
    // blocks with one up to reorder places ahead.
    for (size_t i = 0; net.reorder != 0 && i + 1 < sent; ++i) {
        if (!now(rng))
            continue;
        const size_t j = std::min(sent - 1, i + std::uniform_int_distribution<size_t>(1, net.reorder)(rng));
        std::swap(wire[i].data, wire[j].data);
    }
    // Each block sent is repeated at most once, with probability repeats, 20 to 500 ms after its
    // arrival.
    for (size_t i = 0; i < sent; ++i)
        if (again(rng))
            wire.push_back(
                {wire[i].data, wire[i].sent, wire[i].arrival + std::uniform_int_distribution<uint32_t>(20, 500)(rng)});
    std::stable_sort(wire.begin(), wire.end(),
                     [](const wire_block& a, const wire_block& b) { return a.arrival < b.arrival; });
}

// The source is opened before the decode thread starts, so its first take finds an open stream.
void VideoTiming::SetUp()
{
    g_now = kLocalStart;
    avt_pkt_clock.set_for_test(test_clock);
    m = env.manage;
    stream.stream_type = RTSP_STREAM_VIDEO;
    live_stream_source video = paced.source();
    tarn_decoder_set_sources("cam0", &video, nullptr);
    ASSERT_EQ(0, video.open(video.ctx, kBufferingMsec, kBeforeAllowMsec, 0, &m->counts.video_losses));
    ASSERT_TRUE(start_lone_video_decode(m, &thread));
    running = true;
}

void VideoTiming::TearDown()
{
    if (running) {
        // Clearing the flag and joining stops the decode thread before the state it uses is freed.
        m->g_videodec_thread_running = 0;
        pthread_join(thread, nullptr);
    }
    paced.source().close(&paced);
    live_object_free(&m->v_object);
    m->v_map.clear();
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
    avt_pkt_clock.set_for_test(nullptr);
}

// The clock at `local` ms after the start, with what arrived by then inserted: waits until the decoder
// has taken every group then due, taking the pictures meanwhile.
void VideoTiming::arrive(uint32_t local)
{
    g_now = kLocalStart + local;
    paced.step();
    ASSERT_TRUE(paced.settle([&] { take_pictures(); }));
    take_pictures();
}

// The pictures queued so far: each matched to the next frame of its timestamp and checked against
// ffmpeg's decode of it.
void VideoTiming::take_pictures()
{
    // next only moves forward, so a picture out of order or of an unknown stamp is counted broken.
    take_queued(&m->video_list, [&](void* data) {
        auto* item = static_cast<tarn_video_list_item*>(data);
        while (next < byIndex.size() && byIndex[next].stamp != item->time_stamp)
            ++next;
        if (next == byIndex.size() || clip.md5[next % clip.units.size()] != frame_md5(*item->frame)) {
            ++out.broken;
            ADD_FAILURE() << "broken picture stamped " << item->time_stamp;
        } else {
            const bool last100 = next + 100 >= byIndex.size();
            const int64_t at = int64_t(g_now - kLocalStart);
            if (last_shown >= 0)
                out.max_gap = std::max(out.max_gap, at - last_shown);
            last_shown = at;
            ++out.decoded;
            out.decoded_after += last100;
            out.second_line += byIndex[next].second_line;
            out.second_line_after += byIndex[next].second_line && last100;
            // Time from the middle frame's arrival until the first picture at or after kMiddle is
            // shown.
            if (out.recovery < 0 && next >= kMiddle)
                out.recovery = int64_t(g_now - kLocalStart) - byIndex[kMiddle].arrival;
            ++next;
        }
        tarn_free_video_item(item);
    });
}

// A hold is the time a frame was taken minus its arrival. Second-line frames are left out because
// their stamps were shifted, and for a repeated stamp the first arrival is used.
void VideoTiming::note_holds()
{
    std::map<uint32_t, uint32_t> arrivals;
    for (const sent_frame& f : byIndex)
        if (!f.second_line)
            arrivals.emplace(f.stamp, f.arrival);
    bool any = false;
    for (const auto& [stamp, at] : paced.taken()) {
        const auto found = arrivals.find(stamp);
        if (found == arrivals.end())
            continue;
        const int64_t hold = int64_t(at) - found->second;
        out.min_hold = any ? std::min(out.min_hold, hold) : hold;
        out.max_hold = any ? std::max(out.max_hold, hold) : hold;
        any = true;
    }
}

std::vector<bool> VideoTiming::on_line() const
{
    std::vector<bool> marks;
    for (const sent_frame& f : byIndex)
        marks.push_back(!f.second_line && !f.lost);
    return marks;
}

outcome VideoTiming::run(const stream_case& c)
{
    std::mt19937 rng(c.seed);
    return run(c, plan(c, rng));
}

outcome VideoTiming::run(const stream_case& c, const std::vector<sent_frame>& frames)
{
    // A separate generator, so the draws for block loss and for the network leave the plan's draws
    // unchanged.
    std::mt19937 rng(c.seed + 1000);
    byIndex = frames;
    std::sort(byIndex.begin(), byIndex.end(), [](auto& a, auto& b) { return a.index < b.index; });
    sim::ObjectEncoder encoder(c.sequence.first);
    sim::ObjectEncoder other(uint16_t(c.sequence.first + c.other.ahead));
    const sim::StreamTag tag = video_tag();
    std::bernoulli_distribution blockLost(c.loss == Loss::random ? 0.03 : 0);
    // Every block in the camera's order, with the time it was sent.
    std::vector<wire_block> wire;
    const auto send = [&](const bytes& block, uint32_t at) { wire.push_back({block, at, at}); };
    // One-block extras are the first block of one extra object, stamped and numbered anew: floods of
    // thousands a frame are not coded one by one.
    const bytes oneBlock = encoder.encode(bytes(kExtraBytes, 0x5A), tag, 0, 1).packets[0];
    bool renumbered = false;
    for (const sent_frame& f : frames) {
        // frames come in arrival order, so the sequence is renumbered at the first frame of index
        // kMiddle or later that arrives.
        if (f.index >= kMiddle && !renumbered && (c.sequence.jump != 0 || c.sequence.from_zero)) {
            renumbered = true;
            const uint16_t next = encoder.takeSequence();
            encoder = sim::ObjectEncoder(c.sequence.from_zero ? 0 : uint16_t(next + c.sequence.jump));
        }
        const bytes& unit = clip.units[f.index % clip.units.size()];
        const bytes data = f.cut ? bytes(unit.begin() + 1, unit.end()) : unit;
        const sim::EncodedObject object = encoder.encode(video_object_bytes({{f.stamp, data}}), tag, f.stamp, 1);
        for (const bytes& block : object.packets)
            if (!f.lost && !blockLost(rng))
                send(block, f.arrival);
        if (f.stray)
            send(encoder.encode(bytes(kExtraBytes, 0x5A), tag, f.stamp + 20, 1).packets[0], f.arrival);
        for (const extra_object& e : f.extras) {
            if (e.blocks == 1) {
                send(restamped(oneBlock, e.stamp, encoder.takeSequence()), f.arrival);
                continue;
            }
            const sim::EncodedObject extra = encoder.encode(bytes(kExtraBytes, 0x5A), tag, e.stamp, 1);
            const size_t n = e.blocks == 0 ? extra.packets.size() : std::min<size_t>(e.blocks, extra.packets.size());
            for (size_t i = 0; i < n; ++i)
                send(extra.packets[i], f.arrival);
        }
        // The other encoder starts `ahead` numbers beyond the camera's own sequence.
        if (c.other.offset != 0) {
            // Another picture of the clip, so that one shown in the camera's place is seen broken.
            const uint32_t stamp = uint32_t(f.stamp + c.other.offset);
            const bytes& its = clip.units[(f.index + 7) % clip.units.size()];
            for (const bytes& block : other.encode(video_object_bytes({{stamp, its}}), tag, stamp, 1).packets)
                send(block, f.arrival);
        }
    }
    const size_t blocks = wire.size();
    // With no middle frame, UINT32_MAX puts every block before the middle.
    carry(c.network, byIndex.size() > kMiddle ? byIndex[kMiddle].arrival : UINT32_MAX, wire, rng);
    for (size_t i = 0; i < wire.size(); ++i) {
        g_now = kLocalStart + wire[i].arrival;
        insert_block(stream, wire[i].data);
        // Blocks of one arrival time are all inserted before arrive runs once for that time.
        if (i + 1 == wire.size() || wire[i + 1].arrival != wire[i].arrival)
            arrive(wire[i].arrival);
    }
    // Nothing more arrives: the clock goes on in small steps until every group held is long due.
    const network_path& net = c.network;
    // The tail runs 3·kBufferingMsec plus the largest network delay, in 20 ms steps.
    const uint32_t delays = std::max({net.slow_by, net.backlog, uint32_t(std::abs(net.latency_step))});
    for (uint32_t t = 0; t < 3 * kBufferingMsec + delays;) {
        t += kTailStepMsec;
        arrive(wire.back().arrival + t);
    }
    note_holds();
    out.skipped = m->counts.pictures_skipped;
    // The blocks-per-second figure counts blocks before carry added its repeats.
    const double seconds = frames.back().arrival / 1000.0;
    std::printf("%-48s %2.0f fps: pictures %4zu of %zu (second line %zu), skipped %3u, broken %zu, held %lld-%lld ms, "
                "longest gap %lld ms, %.0f blocks/s",
                c.name, c.fps, out.decoded, c.frames, out.second_line, out.skipped, out.broken,
                static_cast<long long>(out.min_hold), static_cast<long long>(out.max_hold),
                static_cast<long long>(out.max_gap), seconds > 0 ? blocks / seconds : 0.0);
    if (c.clock_step != 0)
        std::printf(", shown again after %lld ms", static_cast<long long>(out.recovery));
    std::printf(" (%s)\n", describe(m->counts).c_str());
    return out;
}

}  // namespace stream_timing
