#pragma once
// A live view's stream as cameras send it, through the stream's packet manager and source into the real
// decode threads (FFmpeg's demultiplexers, OpenH264): the committed 640x360 clip (an IDR picture every 15
// frames) repeated, each frame FEC coded into blocks by camera_sim's encoder. The camera's timestamps
// jitter, its buffer flushes, its frame rate drops, it pauses, it loses groups of pictures, its clock
// steps, and some of its timestamps are wild. The packet manager runs on the test's clock, moved on as the
// frames arrive; after each arrival the test waits until the decoder has taken every group then due, so
// a group is taken at the first arrival at or after its due time. Every picture decoded is compared with
// ffmpeg's decode of its frame: one that differs is a broken picture.
#include "child_process.h"
#include "live_media.h"
#include "rtsp_stream_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace stream_timing {

using live_test::bytes;

constexpr uint32_t kBufferingMsec = 1200, kBeforeAllowMsec = 100;
constexpr uint32_t kLocalStart = 5000000;  // the local clock when the first frame arrives
constexpr size_t kFrames = 600;
constexpr size_t kMiddle = 307;  // where a stream changes: inside a group of pictures
constexpr size_t kGroup = 15;    // the clip's frames from one IDR picture to the next
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kDay = 24 * kHour;

// The local clock of the packet managers under test, ms.
uint32_t test_clock();
void set_test_clock(uint32_t local);  // ms after kLocalStart

enum class Loss {
    none,
    group_lost,  // a group's worth of frames never arrives; the frame numbers line up again after it
    group_late,  // the same frames arrive two seconds late, refused by the packet manager
    group_cut,   // the same frames come without the first byte of their start code
    strays,      // an object of no picture, whose repair fails, 20 ms after every seventh frame
    random,      // blocks lost at random, and now and then a run of whole frames
};

// What the network between the camera and the viewer does to the blocks, sent in the camera's order.
// A path keeps the order of what it carries, so blocks held up come bunched behind the hold-up; only a
// latency that drops lets the blocks sent after it overtake those still on the way.
struct network_path {
    uint32_t slow_until = 0, slow_by = 0;  // blocks sent before `slow_until` ms come `slow_by` ms late
    uint32_t backlog = 0;                  // blocks sent in the first `backlog` ms come at once at its end
    int32_t latency_step = 0;              // at the middle frame the latency grows (> 0) or drops by this, ms
    uint32_t reorder = 0;                  // now and then a block comes up to this many blocks later
    double repeats = 0;                    // share of blocks that come once more, 20 to 500 ms later
};

// The camera's sequence numbers: where they begin, and how they go on from the middle frame.
struct numbering {
    uint16_t first = 1;
    uint16_t jump = 0;       // added to them from the middle frame on
    bool from_zero = false;  // from the middle frame on they begin again at 0
};

// Another sender's blocks on the wire among the camera's, one object after each of its frames: the same
// clip `offset` ms off the camera's clock, numbered `ahead` past the camera's numbers (none when offset is 0).
struct second_sender {
    int64_t offset = 0;
    uint16_t ahead = 0;
};

// Timestamps `offset` ms off the camera's time line: frames on a second line, and extra objects of 2,000
// bytes of no picture, as a camera with a faulty clock or a corrupted block sends them.
struct wild_stamps {
    int64_t offset = 0;
    // Repeating: `line_on` frames on the line, then `line_off` on the second line (none when 0).
    uint32_t line_on = 0, line_off = 0;
    // An extra object after frame `extra_first` and then after every `extra_every` frames (none when 0),
    // `extra_count` of them (0: to the end), each sent whole or as its first `extra_blocks` blocks.
    uint32_t extra_every = 0, extra_first = 0, extra_count = 0, extra_blocks = 0;
    bool extra_as_next_frame = false;  // stamped as the frame after it instead, offset not used
    int64_t offset_max = 0;            // when set, each extra is drawn offset to offset_max off, either way
    uint32_t extra_per = 1;            // extra objects each time
    // Each extra stamped 1.5 s further off than the one before it, so that no two agree; or all of them
    // stamped by turns at two fixed stamps, the first extra's and 500 ms after it.
    bool scattered = false, alternate = false;
};

struct stream_case {
    const char* name;
    double fps = 15;
    double fps_after = 0;           // from the middle frame on, when not 0
    int32_t jitter = 0;             // of the camera's timestamps, ms either way
    double flush = 0;               // share of frames the camera sends 1 to 5 ms before the next
    uint32_t pause = 0;             // the camera sends nothing for this long, ms, before the middle frame
    int64_t clock_step = 0;         // the camera's clock is set this far at the middle frame, ms
    uint32_t first_stamp = 100000;  // the camera's clock at the first frame
    Loss loss = Loss::none;
    unsigned seed = 1;
    wild_stamps wild{};
    size_t frames = kFrames;
    int64_t second_step = 0;  // the camera's clock set this far again two seconds after the middle frame
    network_path network{};
    numbering sequence{};
    second_sender other{};
};

// A block on its way: as the camera sent it, when, and when it reaches the viewer (ms after kLocalStart).
struct wire_block {
    bytes data;
    uint32_t sent, arrival;
};

// Carries blocks (in the camera's order) over a network path: fills in their arrivals and puts them in
// the order they arrive. `middle` is when the camera sent the middle frame.
void carry(const network_path& net, uint32_t middle, std::vector<wire_block>& wire, std::mt19937& rng);

// A failing case names its row.
void PrintTo(const stream_case& c, std::ostream* os);
// A row's name as a test name: its letters and digits.
std::string test_name(const char* text);
std::string case_name(const ::testing::TestParamInfo<stream_case>& info);
// The same with its frame rate, for rows played at several.
std::string fps_case_name(const ::testing::TestParamInfo<stream_case>& info);
stream_case at_fps(stream_case c, double fps);

// An object of no picture that comes with a frame: `blocks` of its blocks (0: all).
struct extra_object {
    uint32_t stamp;
    uint32_t blocks = 0;
};

// A frame as the camera sends it.
struct sent_frame {
    size_t index;
    uint32_t stamp;    // the camera's clock
    uint32_t arrival;  // the local clock, ms after kLocalStart
    bool lost = false, cut = false, stray = false;
    bool late = false;         // arrives after frames stamped later were due
    bool second_line = false;  // stamped on a second time line
    std::vector<extra_object> extras;
};

// The frames of a case in the order they arrive.
std::vector<sent_frame> plan(const stream_case& c, std::mt19937& rng);

// How many pictures the decoder shows of a stream of kGroup-frame groups when only the frames marked in
// `delivered` (in frame order) reach it: a frame decodes while every frame of its group before it came,
// and the last frame that reaches it stays in the demultiplexer.
size_t decodable_pictures(const std::vector<bool>& delivered);

// The stream's source as a decoder takes from it. After the test moves the clock or inserts blocks
// (step), settle waits until the decoder has taken every group then due: a take that began after the
// step found nothing. Each object taken is noted with the test's clock.
class paced_source {
public:
    explicit paced_source(live_stream_source real) : real_(real) {}
    live_stream_source source() { return {this, open, take, nullptr, clock_diff, close}; }
    void step();
    // Waits for the decoder, calling `meanwhile` every millisecond; false when it never settles.
    template <typename F>
    bool settle(F meanwhile);
    // (timestamp, local ms after kLocalStart) of each object taken.
    std::vector<std::pair<uint32_t, uint32_t>> taken();

private:
    static int32_t open(void* ctx, uint32_t buffering, uint32_t beforeAllow, uint8_t keep, live_stream_losses* l);
    static int32_t take(void* ctx, live_object* out, uint32_t waitMsec);
    static int32_t clock_diff(void* ctx);
    static void close(void* ctx);

    live_stream_source real_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t steps_ = 0, idle_at_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> taken_;
};

template <typename F>
bool paced_source::settle(F meanwhile)
{
    const auto deadline = std::chrono::steady_clock::now() + suite::kPatience;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const uint64_t target = steps_;
            if (changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return idle_at_ >= target; }))
                return true;
        }
        meanwhile();
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

struct outcome {
    size_t decoded = 0, broken = 0;
    uint32_t skipped = 0;
    int64_t recovery = -1;         // from the first frame after the clock step to its first picture, ms
    size_t decoded_after = 0;      // pictures of the last 100 frames
    size_t second_line = 0;        // pictures of frames on the second line
    size_t second_line_after = 0;  // of those, in the last 100 frames
    // How long the frames on the line were held: from arrival to being taken, ms.
    int64_t min_hold = 0, max_hold = 0;
    int64_t max_gap = 0;  // the longest time between two pictures shown, ms
};

// Sends a video stream through a packet manager and its source into the video decode thread alone.
class VideoTiming : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    outcome run(const stream_case& c);
    // The same for frames planned by the test.
    outcome run(const stream_case& c, const std::vector<sent_frame>& frames);
    // Frames sent, in frame order, with a mark for those on the line.
    std::vector<bool> on_line() const;

    tarn_decoder_manage* m = nullptr;
    std::vector<sent_frame> byIndex;  // what was sent, in frame order

private:
    void arrive(uint32_t local);
    void take_pictures();
    void note_holds();

    rtsp_stream stream;
    paced_source paced{rtsp_stream_source(&stream)};
    live_test::decoder_env env;  // finalised first, while the stream still exists
    pthread_t thread{};
    bool running = false;
    const live_test::h264_clip clip = live_test::load_clip(640, 360);
    size_t next = 0;  // the frame the next picture may be of
    int64_t last_shown = -1;
    outcome out;
};

// The same for a table of cases.
class StreamTiming : public VideoTiming, public ::testing::WithParamInterface<stream_case> {};

// A one-block packet stamped and numbered anew.
bytes restamped(const bytes& block, uint32_t stamp, uint16_t sequence);

// Inserts a copy of a block as the receive service does.
void insert_block(rtsp_stream& stream, const bytes& block);

}  // namespace stream_timing
