/*
 * Holds the camera's media state and ties it to the command flow. For each media command `adjust`
 * shapes the reply and `apply` then acts on it, both under `livesMutex_`, which keeps the live
 * views keyed by session. The fixture library is loaded lazily on the first accepted live start.
 * Settings, sent-object logs and per-stream one-shot events sit behind `settingsMutex_`. A
 * background thread reads talk-back datagrams into the talk log until the destructor stops it.
 */
#include "media_service.h"

#include "camera_state.h"
#include "command_set.h"
#include "link.h"

#include <cstdio>

namespace camera_sim::media {
namespace {
constexpr size_t maxSent = 4096;
}

MediaService::MediaService(const std::string& address, const std::string& mediaFolder, CameraState& state)
    : address_(address), folder_(mediaFolder), state_(state),
      talkSocket_(std::make_unique<UdpReceiver>(address, talkPortLocal))
{
    // Started last in the constructor body, after `talkSocket_` exists.
    talkReader_ = std::thread([this] { readTalk(); });
}

MediaService::~MediaService()
{
    // The read waits at most 100 ms, so the thread sees the flag within about that time and the
    // join returns.
    stopping_ = true;
    talkReader_.join();
    std::lock_guard lock(livesMutex_);
    // Views are destroyed only after the talk reader has stopped.
    lives_.clear();
}

void MediaService::readTalk()
{
    uint8_t buffer[maxPacket + 1];
    while (!stopping_) {
        int n = talkSocket_->read(buffer, sizeof buffer, 100);
        if (n > 0)
            talk_.add(buffer, static_cast<size_t>(n), "udp");
    }
}

// Callers must hold `livesMutex_`.
LiveStream* MediaService::live(int session)
{
    auto it = lives_.find(session);
    return it == lives_.end() ? nullptr : it->second.get();
}

void MediaService::adjust(const Bytes& req, uint32_t commandId, int session, bool p2p, Answer& a)
{
    // Acts only on a reply whose first byte is 1; any other answer goes out untouched.
    if (a.data.empty() || a.data[0] != 1)
        return;
    std::lock_guard lock(livesMutex_);
    LiveStream* l = live(session);
    switch (commandId) {
    case 0x10005:
        if (!library_) {
            try {
                // Loaded once; a failure leaves `library_` empty, so the next start tries again.
                library_ = LoadMediaLibrary(folder_);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "camera_sim: %s\n", e.what());
                // Replaces the answer, so the refused start never reaches a live view.
                a.data = {8};
                return;
            }
        }
        // The answer is cut to its status byte, then the talk port or channel is appended
        // big-endian.
        a.data.resize(1);
        PutBe16(a.data, p2p ? talkChannelP2P : talkPortLocal);
        break;
    case 0x1000B: {
        // One step lower (1) or higher (0); 5 when there is no step that way.
        const int now = l ? l->resolution() : 1;
        // A request byte of 1 moves the index up toward 176x144. E.g. at 2 this gives 3, which is
        // refused; with no view, 1 is taken as the current step.
        const int next = !req.empty() && req[0] == 1 ? now + 1 : now - 1;
        if (next < 0 || next > 2)
            a.data = {5};
        break;
    }
    case 0x10054:
        if (req.empty() || req[0] > 2)
            a.data = {2};
        break;
    default:
        break;
    }
}

void MediaService::apply(const Bytes& req, uint32_t commandId, int session, Link& link)
{
    // Declared before the lock, so a stopped view left in it is destroyed only after `livesMutex_`
    // is released.
    std::unique_ptr<LiveStream> ended;
    std::lock_guard lock(livesMutex_);
    LiveStream* l = live(session);
    switch (commandId) {
    case 0x10005: {
        // first port, second port, resolution, type, live sequence number, audio format, token
        LiveRequest r;
        r.videoPort = GetBe16(req, 0);
        r.audioPort = GetBe16(req, 2);
        // A short request keeps the defaults: resolution 1, magic 0, audio format 1.
        r.resolution = req.size() > 4 ? req[4] : 1;
        r.magic = req.size() > 6 ? req[6] : 0;
        r.audioFormat = req.size() > 7 ? req[7] : 1;
        auto [product, version] = state_.with([](Settings& s) { return std::make_pair(s.product, s.version); });
        LiveTarget target;
        target.p2pSession = link.p2pSession();
        target.from = address_;
        // `settings()` takes `settingsMutex_` while `livesMutex_` is held, so the lock order is
        // lives, then settings.
        target.to = settings().address.empty() ? link.peerAddress() : settings().address;
        ended = std::move(lives_[session]);  // a new start replaces the running view
        // The old view of this session is destroyed now, before the counters are reset and the new
        // view is built.
        ended.reset();
        for (auto& c : counters_)
            c.reset();
        lives_[session] = std::make_unique<LiveStream>(*this, target, r, CapabilitiesOf(product, version));
        break;
    }
    case 0x10006:
        if (auto it = lives_.find(session); it != lives_.end()) {
            ended = std::move(it->second);
            lives_.erase(it);
        }
        break;
    case 0x1000B:
        if (l)
            l->setResolution(!req.empty() && req[0] == 1 ? l->resolution() + 1 : l->resolution() - 1);
        break;
    case 0x10054:
        if (l && !req.empty() && req[0] <= 2)
            l->setResolution(req[0]);
        break;
    default:
        break;
    }
}

void MediaService::sessionEnded(int session)
{
    // Destroyed after the lock is released, as in `apply`.
    std::unique_ptr<LiveStream> ended;
    std::lock_guard lock(livesMutex_);
    if (auto it = lives_.find(session); it != lives_.end()) {
        ended = std::move(it->second);
        lives_.erase(it);
    }
}

// Returns a copy, so callers can read it without holding the lock.
MediaSettings MediaService::settings()
{
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

uint32_t MediaService::takeStall(Stream stream)
{
    std::lock_guard lock(settingsMutex_);
    // Hands the stall over once and zeroes it, so each `media_stall` command causes one stall.
    return std::exchange(settings_.streams[stream].stallMs, 0);
}

std::deque<std::string> MediaService::takeMalformed(Stream stream)
{
    std::lock_guard lock(settingsMutex_);
    return std::exchange(settings_.streams[stream].malformed, {});
}

void MediaService::recordSent(Stream stream, const SentObject& object)
{
    std::lock_guard lock(settingsMutex_);
    auto& log = sent_[stream];
    // The log holds at most 4096 objects; the oldest is dropped first.
    if (log.size() == maxSent)
        log.pop_front();
    log.push_back(object);
}

}  // namespace camera_sim::media
