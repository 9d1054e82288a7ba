// libFuzzer target for the packet manager's time line: the input scripts a camera and the network between it
// and the manager, op by op (frames at 15, 25 or 30 fps of several blocks, clock steps of every size either way,
// numbering that jumps or starts again, strays of one block and of several, floods of them, a second sender, a
// replay, repeats, reordering, losses, stalls, latency that changes, pauses; stamps, numbers and the manager's
// clock that wrap), while the manager's clock moves on and a decode thread takes every group as it falls due. On
// every group released, and at the end:
// - a group holds the blocks of one camera stamp (one frame), and groups come out in line-stamp order;
// - no block comes out twice;
// - every block is accounted for: released, refused (the insertion says so), dropped with an event to the
//   owner, or held until the manager is freed; a block is freed once (ASan) and none leaks.
// A broken rule aborts the run with what broke. With TIME_LINE_FUZZ_TALLY set, each run that breaks one prints
// a line of what it broke instead and goes on (README.md: a figure over many runs).
#include "avt_block.h"
#include "avt_pkt_manage.h"
#include "fuzz_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

// Under AVT_PKT_MAX_ITEMS, so that the manager's flood bound (which drops without an event) never
// plays: everything it drops is told.
constexpr uint32_t kMaxBlocks = 2000;
constexpr uint32_t kBlockLen = 48;  // the shortest valid block and the id behind its header
// The manager's clock starts here, or where its 32 bits wrap 20 s into the run.
constexpr uint32_t kStarts[] = {1000000, 0xFFFFFFFFu - 20000};
constexpr uint32_t kFps[] = {15, 25, 30};
constexpr uint32_t kBufferingMsec[] = {1200, 1200, 500, 3000};

const bool g_tally = std::getenv("TIME_LINE_FUZZ_TALLY") != nullptr;

uint32_t g_now = 0;
uint32_t FuzzClock() { return g_now; }

bool After(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
uint32_t Later(uint32_t a, uint32_t b) { return After(a, b) ? a : b; }

// The input, read as it is used; past its end every byte is 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | uint32_t{u16()} << 16; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A block on its way: the camera's fields, when it comes, and its place in send order (which breaks ties).
struct Wire {
    uint32_t arrival;
    uint32_t order;
    uint32_t stamp;
    uint16_t seq;
};

struct Sender {
    bool on = false;
    uint32_t stampOffset = 0;  // from the camera's stamps
    uint16_t seq = 0;
};

struct Frame {
    uint32_t stamp;
    uint16_t firstSeq;
    uint32_t blocks;
};

enum class State : uint8_t { held, released, gone };

// Each block the manager got: a shared packet of which the fuzzer keeps one reference, so that the
// manager letting go of it shows as a count of 1.
struct Tracked {
    avt_blk_ptr mine;
    uint32_t stamp;
    State state;
    bool freed() const { return mine.get_deleter().shared->refs.load() == 1; }
};

class Run {
public:
    explicit Run(Script& s) : s_(s) {}
    ~Run()
    {
        if (started_)
            avt_fin_pkt_manage(&m_);
        avt_pkt_clock.set_for_test(nullptr);
    }

    void Play();

private:
    static int32_t OnEvent(void* context, int32_t, int32_t)
    {
        ++static_cast<Run*>(context)->events_;
        return 0;
    }

    void Start();
    void Op(uint8_t op, uint8_t a, uint8_t b);
    void CameraFrame(uint8_t a, uint8_t b);
    void SenderFrame(Sender& sender, uint8_t a, uint8_t b);
    void Strays(uint8_t op, uint8_t a, uint8_t b, uint32_t count);
    void Flood(uint8_t a, uint8_t b);
    void Network(uint8_t op, uint8_t a, uint8_t b);
    void Send(uint32_t stamp, uint16_t seq, uint32_t delay = 0);
    void AdvanceTo(uint32_t until);
    void Insert(const Wire& w);
    void ReleaseDue();
    void Account(bool force);
    void Finish();
    void Broke(const char* what, uint32_t value);
    uint32_t Random();

    Script& s_;
    avt_pkt_manage m_{};
    bool started_ = false;
    uint32_t interval1000_ = 40000;  // the frame interval in microseconds
    uint32_t blocksPerFrame_ = 1;
    uint32_t clock_ = 0;  // the camera's clock less the local one
    uint16_t seq_ = 0;
    uint32_t start_ = 0;
    uint64_t nextFrame1000_ = 0;  // when the camera sends its next frame, in microseconds since start_
    uint32_t latency_ = 20;
    uint32_t stallUntil_ = 0;
    uint32_t order_ = 0;
    uint32_t random_ = 0x9E3779B9u;
    Sender others_[2];
    Frame frames_[64] = {};
    uint32_t frameCount_ = 0;
    Wire recent_[256] = {};
    uint32_t sentCount_ = 0;
    std::vector<Wire> wire_;  // on the way, in order of arrival
    std::vector<Tracked> blocks_;
    std::vector<uint32_t> held_;  // ids the manager may still hold
    uint32_t events_ = 0;
    uint32_t refused_ = 0;    // insertions refused
    uint32_t toldDrops_ = 0;  // events beyond those of refused insertions
    uint32_t freedHeld_ = 0;  // blocks the manager freed after taking them
    uint32_t released_ = 0;
    uint32_t calls_ = 0;
    uint8_t more_ = 0;  // what the last poll said
    uint32_t wait_ = 0;
    bool anyOut_ = false;
    uint32_t lastOut_ = 0;
    // What broke, for the tally.
    uint32_t mixedGroups_ = 0, mixedBlocks_ = 0, broken_ = 0;
    const char* firstBroken_ = nullptr;
};

void Run::Broke(const char* what, uint32_t value)
{
    if (!g_tally) {
        std::fprintf(stderr, "time_line_fuzz: %s (%u)\n", what, value);
        std::abort();
    }
    if (broken_++ == 0)
        firstBroken_ = what;
}

uint32_t Run::Random()
{
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

void Run::Start()
{
    const uint8_t shape = s_.byte();
    interval1000_ = 1000000 / kFps[shape % 3];
    blocksPerFrame_ = 1 + (shape >> 2) % 8;
    const bool audio = (shape & 0x20) != 0;
    clock_ = s_.u32();
    seq_ = s_.u16();
    const uint8_t start = s_.byte();
    random_ ^= start >> 1;
    start_ = stallUntil_ = g_now = kStarts[start & 1];
    avt_pkt_clock.set_for_test(FuzzClock);
    if (avt_init_pkt_manage(&m_, kBufferingMsec[(shape >> 6) % 4], audio ? 0 : 100, OnEvent, audio, this) != 0)
        std::abort();
    started_ = true;
}

void Run::Play()
{
    Start();
    while (s_.more() && blocks_.size() < kMaxBlocks) {
        const uint8_t op = s_.byte(), a = s_.byte(), b = s_.byte();
        Op(op, a, b);
    }
    Finish();
}

void Run::Op(uint8_t op, uint8_t a, uint8_t b)
{
    switch (op % 16) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return CameraFrame(a, b);
    case 6: {
        // A clock step of 1 ms to 2^32 ms either way.
        const uint32_t size = static_cast<uint32_t>((uint64_t{256u | b} << (a % 32)) >> 8);
        clock_ += (a & 0x20) ? 0u - size : size;
        return;
    }
    case 7:
        // The numbering jumps by any amount, or starts again from a low number.
        seq_ = (op & 0x10) ? a : static_cast<uint16_t>(seq_ + (a | b << 8));
        return;
    case 8:
        return Strays(op, a, b, 1);
    case 9:
        return Strays(op, a, b, 2 + b % 8);
    case 10:
        return Flood(a, b);
    case 11:
        return SenderFrame(others_[op >> 7], a, b);
    case 12: {
        // A frame of the last 64 sent again, renumbered or not (a replay, or the network repeating it).
        if (frameCount_ == 0)
            return;
        const uint32_t back = a % std::min<uint32_t>(frameCount_, std::size(frames_));
        const Frame& f = frames_[(frameCount_ - 1 - back) % std::size(frames_)];
        for (uint32_t i = 0; i < f.blocks; ++i)
            Send(f.stamp, static_cast<uint16_t>(f.firstSeq + i + static_cast<int8_t>(b)));
        return;
    }
    case 13:
        return Network(op, a, b);
    case 14: {
        // One block of the last 256 sent comes again later.
        if (sentCount_ == 0)
            return;
        const Wire& w = recent_[(sentCount_ - 1 - a % std::min<uint32_t>(sentCount_, 256)) % 256];
        return Send(w.stamp, w.seq, b * 8u);
    }
    case 15:
        if (op & 0x10) {
            interval1000_ = 1000000 / kFps[a % 3];
            blocksPerFrame_ = 1 + b % 8;
        } else {
            // The camera pauses: nothing sent for up to 10 s.
            AdvanceTo(g_now + (a | (b & 0x0F) << 8) * 40 / 16);
            nextFrame1000_ = std::max<uint64_t>(nextFrame1000_, uint64_t{g_now - start_} * 1000);
        }
        return;
    }
}

void Run::CameraFrame(uint8_t a, uint8_t b)
{
    AdvanceTo(start_ + static_cast<uint32_t>(nextFrame1000_ / 1000));
    nextFrame1000_ += interval1000_;
    // The camera stamps when it takes the picture, a few ms either side of its pace.
    const uint32_t stamp = g_now + clock_ + static_cast<uint32_t>(static_cast<int8_t>(a) / 32);
    frames_[frameCount_++ % std::size(frames_)] = {stamp, seq_, blocksPerFrame_};
    for (uint32_t i = 0; i < blocksPerFrame_; ++i)
        Send(stamp, seq_++, b % 16);
}

void Run::SenderFrame(Sender& sender, uint8_t a, uint8_t b)
{
    // Another camera's blocks on the wire, or a replay of this one's: stamps up to 65 s either side, numbers
    // up to 512 either side.
    if (!sender.on) {
        sender = {true, static_cast<uint32_t>(static_cast<int8_t>(a) * 512 + b % 64), 0};
        sender.seq = static_cast<uint16_t>(seq_ + static_cast<int8_t>(b) * 4);
    }
    const uint32_t stamp = g_now + clock_ + sender.stampOffset;
    for (uint32_t i = 0; i < blocksPerFrame_; ++i)
        Send(stamp, sender.seq++);
}

void Run::Strays(uint8_t op, uint8_t a, uint8_t b, uint32_t count)
{
    // Stamps near the line (a second either way), further (32 s either way), just ahead, or anywhere; numbers
    // the camera's own next, near its next, ahead of it, or anywhere.
    const uint32_t line = g_now + clock_;
    uint32_t stamp = 0;
    switch ((op >> 4) % 4) {
    case 0:
        stamp = line + static_cast<uint32_t>(static_cast<int8_t>(a) * 8);
        break;
    case 1:
        stamp = line + static_cast<uint32_t>(static_cast<int8_t>(a) * 256);
        break;
    case 2:
        stamp = line + a * 16u;
        break;
    default:
        stamp = Random();
        break;
    }
    for (uint32_t i = 0; i < count; ++i) {
        switch (op >> 6) {
        case 0:
            Send(stamp, seq_++);
            break;
        case 1:
            Send(stamp, static_cast<uint16_t>(seq_ + static_cast<int8_t>(b) + i));
            break;
        case 2:
            Send(stamp, static_cast<uint16_t>(seq_ + b * 64u + i));
            break;
        default:
            Send(stamp, static_cast<uint16_t>(Random()));
            break;
        }
    }
}

void Run::Flood(uint8_t a, uint8_t b)
{
    // Up to 1,020 one-block strays at once, each its own stamp within a spread around the line and its own
    // number near or ahead of the camera's.
    const uint32_t spread = 1u << (a % 24), count = 4u * b;
    const uint32_t line = g_now + clock_;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = Random();
        const uint32_t stamp = line + (r % spread) - ((a & 0x80) ? spread / 2 : 0);
        Send(stamp, static_cast<uint16_t>(seq_ + (r >> 16) % ((a & 0x40) ? 64u : 4096u)));
    }
}

void Run::Network(uint8_t op, uint8_t a, uint8_t b)
{
    switch ((op >> 4) % 4) {
    case 0:
        // A stall: what comes in the next moments comes together, up to 4 s on.
        stallUntil_ = g_now + a * 16u;
        for (Wire& w : wire_)
            w.arrival = Later(w.arrival, stallUntil_);
        break;
    case 1:
        // The path's latency changes, either way, to up to 4 s.
        latency_ = a * 16u;
        break;
    case 2:
        // Two blocks on their way change places.
        if (!wire_.empty())
            std::swap(wire_[a % wire_.size()].arrival, wire_[b % wire_.size()].arrival);
        break;
    default:
        // One is lost.
        if (!wire_.empty())
            wire_.erase(wire_.begin() + a % wire_.size());
        break;
    }
    std::stable_sort(wire_.begin(), wire_.end(),
                     [](const Wire& x, const Wire& y) { return static_cast<int32_t>(x.arrival - y.arrival) < 0; });
}

void Run::Send(uint32_t stamp, uint16_t seq, uint32_t delay)
{
    if (blocks_.size() + wire_.size() >= kMaxBlocks)
        return;
    Wire w{Later(g_now + latency_ + delay, stallUntil_), order_++, stamp, seq};
    recent_[sentCount_++ % std::size(recent_)] = w;
    auto at = std::upper_bound(wire_.begin(), wire_.end(), w, [](const Wire& x, const Wire& y) {
        return static_cast<int32_t>(x.arrival - y.arrival) < 0;
    });
    wire_.insert(at, w);
}

// Delivers what comes by then, each at its time, and lets a decode thread take the due groups: at once
// after each block, and as it polls in between (every 10 ms while a group is due soon, else every 100 ms).
void Run::AdvanceTo(uint32_t until)
{
    for (;;) {
        if (!wire_.empty() && !After(wire_.front().arrival, g_now)) {
            const Wire w = wire_.front();
            wire_.erase(wire_.begin());
            Insert(w);
            ReleaseDue();
            continue;
        }
        if (!After(until, g_now))
            return;
        uint32_t step = more_ ? std::clamp<uint32_t>(wait_, 10, 100) : 100;
        step = std::min(step, until - g_now);
        if (!wire_.empty())
            step = std::min(step, wire_.front().arrival - g_now);
        g_now += step;
        ReleaseDue();
    }
}

void Run::Insert(const Wire& w)
{
    g_now = Later(w.arrival, g_now);
    const uint32_t id = static_cast<uint32_t>(blocks_.size());
    avt_blk_ptr raw(static_cast<uint8_t*>(std::calloc(1, kBlockLen)));
    uint8_t* h = raw.get();
    avt_put_u16(h, 1);
    avt_put_u16(h + 2, kBlockLen);
    avt_put_u16(h + 4, w.seq);
    h[6] = 7;
    h[7] = 4;
    avt_put_u32(h + 8, w.stamp);
    avt_put_u16(h + 12, AVT_BLK_CHECK_VALUE);
    h[15] = avt_blk_sum(h);
    avt_put_u32(h + AVT_BLK_HEADER_LEN, id);
    avt_blk_ptr mine = avt_blk_share(std::move(raw));
    if (!mine)
        std::abort();
    avt_blk_ptr given = avt_blk_part(mine, 0);
    blocks_.push_back({std::move(mine), w.stamp, State::held});
    const uint32_t eventsBefore = events_;
    const int32_t rc = avt_ins_packet_item(&m_, avt_blk_make(AVT_FORM_OLD, std::move(given), kBlockLen));
    if (rc != 0) {
        // Refused: it is gone now, and told by its result (and, but for a repeat, an event).
        ++refused_;
        if (!blocks_[id].freed())
            Broke("a refused block was kept", id);
        blocks_[id].state = State::gone;
        const bool told = rc != AVT_PKT_DUPLICATE && rc != AVT_PKT_INVALID && rc != AVT_PKT_NO_MEMORY;
        toldDrops_ += events_ - eventsBefore - (told && events_ != eventsBefore);
    } else {
        held_.push_back(id);
        toldDrops_ += events_ - eventsBefore;
    }
    Account(false);
}

void Run::ReleaseDue()
{
    // Each group takes at least one held block, so this ends however the manager behaves.
    for (size_t polls = 0; polls <= blocks_.size(); ++polls) {
        const uint32_t eventsBefore = events_;
        avt_pkt_item* group = avt_get_packet_list(&m_, &more_, &wait_);
        toldDrops_ += events_ - eventsBefore;
        if (group == nullptr)
            break;
        // Two camera frames the line placed on one stamp leave as two groups, one after the other.
        if (anyOut_ && After(lastOut_, group->line_stamp))
            Broke("a group came out before the last one", group->line_stamp);
        anyOut_ = true;
        lastOut_ = group->line_stamp;
        bool mixed = false;
        uint32_t count = 0;
        for (const avt_pkt_item* p = group; p != nullptr; p = p->next, ++count) {
            const uint32_t id = avt_get_u32(p->payload);
            if (id >= blocks_.size() || blocks_[id].state != State::held) {
                Broke("a block came out that the manager did not hold", id);
                continue;
            }
            blocks_[id].state = State::released;
            ++released_;
            mixed = mixed || blocks_[id].stamp != group->timestamp;
        }
        if (mixed) {
            ++mixedGroups_;
            mixedBlocks_ += count;
            if (!g_tally)
                for (const avt_pkt_item* p = group; p != nullptr; p = p->next)
                    std::fprintf(stderr, "  line stamp %u: camera stamp %u, sequence %u\n", p->line_stamp, p->timestamp,
                                 p->sequence);
            Broke("a group holds blocks of several camera stamps", group->line_stamp);
        }
        avt_free_packet_list(group);
        Account(false);
    }
}

// The blocks the manager let go of without releasing them must be those it refused or told of: checked
// every 64 calls (each check walks what it holds) and at the end.
void Run::Account(bool force)
{
    if (++calls_ % 64 != 0 && !force)
        return;
    size_t kept = 0;
    for (const uint32_t id : held_) {
        Tracked& t = blocks_[id];
        if (t.state != State::held)
            continue;
        if (t.freed()) {
            t.state = State::gone;
            ++freedHeld_;
            continue;
        }
        held_[kept++] = id;
    }
    held_.resize(kept);
    if (freedHeld_ != toldDrops_)
        Broke("blocks were dropped that no event told of, or told of and kept", freedHeld_ - toldDrops_);
}

void Run::Finish()
{
    // The camera stops; what is on its way comes, and the decode thread takes all that falls due.
    AdvanceTo(g_now + latency_ + m_.buffering_wait_msec + 5000);
    Account(true);
    const size_t stillHeld = held_.size();
    avt_fin_pkt_manage(&m_);
    started_ = false;
    for (const uint32_t id : held_)
        if (!blocks_[id].freed())
            Broke("a block held at the end was not freed with the manager", id);
    if (released_ + refused_ + toldDrops_ + stillHeld != blocks_.size())
        Broke("blocks unaccounted for", static_cast<uint32_t>(blocks_.size()));
    if (g_tally && broken_ != 0)
        std::fprintf(stderr,
                     "time_line_fuzz: broken: %s (%u times); %u groups of several camera stamps, %u blocks in them\n",
                     firstBroken_, broken_, mixedGroups_, mixedBlocks_);
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    Script script(data, size);
    Run run(script);
    run.Play();
}
