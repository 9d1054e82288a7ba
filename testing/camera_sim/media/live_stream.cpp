/*
 * Streams live video and audio from the media library to one client. Each stream runs in its own
 * run() thread. That thread builds objects on a media-time schedule, encodes them into packets,
 * passes them through its own FaultLine and sends them over UDP or a P2P channel. A P2P view also
 * gets a thread reading talk-back. All threads share stop_, guarded by mutex_ and signalled
 * through wake_; the destructor sets it and joins them. Settings are read again before each
 * object, so changes apply while streaming.
 */
#include "live_stream.h"

#include "malformed.h"
#include "media_service.h"
#include "media_sink.h"

#include "p2p_session.h"

#include <cmath>

namespace camera_sim::media {
namespace {

constexpr uint32_t ulawObject = 2048;  // 256 ms of 8000 Hz u-law
constexpr uint32_t amrFramesPerPacket = 5;

void PutBe(Bytes& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `count` bytes of a fixture from `at` on, starting over at its end.
Bytes Cyclic(const Bytes& source, size_t at, size_t count)
{
    Bytes out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = source[(at + i) % source.size()];
    return out;
}

}  // namespace

Capabilities CapabilitiesOf(uint16_t deviceType, const std::array<uint8_t, 4>& v)
{
    const uint32_t camVer = uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | uint32_t{v[2]} << 8;
    if (deviceType == 1)
        return {camVer >= 0xB0000, camVer >= 0xC0000, camVer >= 0x110103};
    if (deviceType >= 2 && deviceType <= 4)
        return {camVer >= 0x2D00, camVer < 0x2B0200, camVer >= 0x100100};
    return {false, false, true};
}

LiveStream::LiveStream(MediaService& service, const LiveTarget& target, const LiveRequest& request, Capabilities caps)
    : service_(service), target_(target), request_(request), caps_(caps),
      wanted_(request.resolution <= 2 ? request.resolution : 1)
{
    // Starts on the requested clip; any resolution over 2 has already fallen back to 1.
    clip_ = wanted_;
    codec_ = audioCodec(service.settings());
    threads_.emplace_back([this] { run(videoStream); });
    threads_.emplace_back([this] { run(audioStream); });
    if (p2p()) {
        // On before the view counts as started, so talk-back sent right after the start is heard.
        P2PS_Session_Channel_ON(target_.p2pSession, talkChannelP2P);
        threads_.emplace_back([this] { readTalk(); });
    }
}

LiveStream::~LiveStream()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock. A thread holds that lock from its check until it waits, so
        // it cannot miss the notify.
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

Form LiveStream::form(const MediaSettings& s) const
{
    // An explicit header setting wins; a negative value leaves the choice to the camera's
    // capabilities.
    if (s.header >= 0)
        return s.header == 1 ? Form::New : Form::Old;
    return caps_.newHeader ? Form::New : Form::Old;
}

int LiveStream::audioCodec(const MediaSettings& s) const
{
    // Order of choice: a format forced in settings first, then AMR if the request asks for it and
    // the camera has it. Otherwise the capability default, which is AMR only when the camera lacks
    // u-law but has AMR.
    if (s.audioFormat == 1 || s.audioFormat == 2)
        return s.audioFormat;
    if (request_.audioFormat == 2 && caps_.amr)
        return 2;
    return caps_.ulaw || !caps_.amr ? 1 : 2;
}

bool LiveStream::makeVideo(ObjectEncoder& enc, const MediaSettings& s, std::vector<Bytes>& packets)
{
    const MediaLibrary& lib = service_.library();
    if (wanted_ != clip_) {
        // The new clip starts at its first IDR picture from the same place on.
        const VideoClip& next = lib.clips[static_cast<size_t>(wanted_.load())];
        // Example: switching at frame 7 to a 5-unit clip whose only IDR is unit 0, the search
        // starts at unit 2 and wraps round to 0.
        size_t at = frame_ % next.units.size();
        while (!next.idr[at])
            at = (at + 1) % next.units.size();
        clip_ = wanted_;
        frame_ = at;
    }
    const VideoClip& clip = lib.clips[static_cast<size_t>(clip_)];
    const size_t index = frame_ % clip.units.size();
    const Bytes& unit = clip.units[index];
    // Stamps come from the picture count, not the wall clock: at 25 fps, the picture with count 3
    // is stamped 120 ms after originTimestamp.
    const double mediaMs = static_cast<double>(videoCount_) * 1000.0 / clip.fps;
    const uint32_t timestamp = s.originTimestamp + static_cast<uint32_t>(mediaMs);
    Bytes object;
    PutBe(object, 1, 2);                        // frames in the object
    object.push_back(clip.idr[index] ? 5 : 1);  // frame kind
    PutBe(object, timestamp, 4);
    PutBe(object, static_cast<uint32_t>(unit.size()), 4);
    object.insert(object.end(), unit.begin(), unit.end());

    StreamTag tag;
    tag.form = form(s);
    tag.extension = s.extension;
    tag.magic = request_.magic;
    const uint8_t code = ResolutionCode(clip_);
    tag.pktType = static_cast<uint8_t>(tag.form == Form::Old ? code << 2 : code << 1);
    tag.payloadType = 64;
    EncodedObject e = enc.encode(object, tag, timestamp, s.streams[videoStream].blocksPerPacket);
    packets = std::move(e.packets);
    service_.recordSent(videoStream, {timestamp, e.fec, e.firstSequence, static_cast<uint32_t>(packets.size()),
                                      clip.name, static_cast<uint32_t>(index), code, static_cast<int>(tag.form)});
    ++frame_;
    ++videoCount_;
    // This is the media time of the next picture, which run() turns into a due time.
    nextMs_[videoStream] = static_cast<double>(videoCount_) * 1000.0 / clip.fps;
    return true;
}

bool LiveStream::makeAudio(ObjectEncoder& enc, const MediaSettings& s, std::vector<Bytes>& packets)
{
    const MediaLibrary& lib = service_.library();
    const int codec = audioCodec(s);
    codec_ = codec;
    StreamTag tag;
    tag.form = form(s);
    tag.extension = s.extension;
    tag.magic = request_.magic;
    tag.pktType = static_cast<uint8_t>(codec);
    tag.payloadType = static_cast<uint8_t>(codec);
    EncodedObject e;
    SentObject sent;
    const auto start = static_cast<uint32_t>(audioMs_);
    if (codec == 1) {
        // Stamped with the time of its middle: the first half plays 128 ms before the stamp.
        const uint32_t timestamp = s.originTimestamp + start + 128;
        e = enc.encode(Cyclic(lib.ulaw, ulawAt_, ulawObject), tag, timestamp, s.streams[audioStream].blocksPerPacket);
        sent = {timestamp, e.fec, e.firstSequence, 0, "ulaw", static_cast<uint32_t>(ulawAt_ % lib.ulaw.size()), 1, 0};
        ulawAt_ += ulawObject;
        // 2048 u-law bytes at 8000 Hz advance audio time by 256 ms; AMR objects advance it by 5 ×
        // 20 = 100 ms.
        audioMs_ += ulawObject / 8.0;
    } else {
        const uint32_t timestamp = s.originTimestamp + start;
        const size_t bytes = size_t{amrFramesPerPacket} * lib.amrFrameSize;
        e = enc.encodeAmr(Cyclic(lib.amr, amrAt_, bytes), lib.amrFrameSize, tag, timestamp);
        sent = {timestamp, e.fec, e.firstSequence, 0, "amr", static_cast<uint32_t>(amrAt_ % lib.amr.size()), 2, 0};
        amrAt_ += bytes;
        audioMs_ += amrFramesPerPacket * 20.0;
    }
    // audioMs_ already includes this object, so the next one is due one object later: u-law
    // objects leave at 256, 512, 768 ms and so on.
    packets = std::move(e.packets);
    sent.packets = static_cast<uint32_t>(packets.size());
    sent.form = static_cast<int>(tag.form);
    service_.recordSent(audioStream, sent);
    // An object leaves once the camera has captured all of it.
    nextMs_[audioStream] = audioMs_ + (codec == 1 ? ulawObject / 8.0 : amrFramesPerPacket * 20.0);
    return true;
}

void LiveStream::run(Stream stream)
{
    std::unique_ptr<PacketSink> sink;
    try {
        if (p2p())
            sink = std::make_unique<P2PSink>(
                target_.p2pSession,
                static_cast<uint8_t>(stream == videoStream ? request_.videoPort : request_.audioPort));
        else
            sink = std::make_unique<UdpSink>(target_.from, target_.to,
                                             stream == videoStream ? request_.videoPort : request_.audioPort);
    } catch (const std::exception&) {
        // If the sink cannot be opened, this stream's thread ends quietly while the other stream
        // goes on.
        return;
    }
    MediaSettings s = service_.settings();
    StreamCounters& counters = service_.counters(stream);
    // The seeds differ per stream, so video and audio draw different faults from the same
    // configured seed.
    FaultLine line(s.seed + static_cast<uint32_t>(stream));
    ObjectEncoder enc(s.originSequence);
    const auto start = Clock::now() + std::chrono::milliseconds(s.startDelayMs);
    // The first audio object is ready once captured; the first picture at once.
    if (stream == audioStream)
        nextMs_[stream] = audioCodec(s) == 1 ? ulawObject / 8.0 : amrFramesPerPacket * 20.0;
    uint32_t made = 0;
    auto send = [&](const Bytes& p) { return sink->send(p); };
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Drift scales media time into real time: at driftPpm 1000, media time 1000 ms falls due
        // after about 999 ms.
        const double realMs = nextMs_[stream] / (1.0 + s.driftPpm * 1e-6);
        // Once limit objects are made, no more fall due, but the loop keeps flushing packets still
        // in the fault line.
        const auto objectDue = s.streams[stream].limit && made >= s.streams[stream].limit
                                   ? Clock::time_point::max()
                                   : start + std::chrono::microseconds(static_cast<int64_t>(realMs * 1000));
        const auto due = std::min(objectDue, line.nextDue());
        if (due == Clock::time_point::max())
            wake_.wait_for(lock, std::chrono::milliseconds(100));
        else
            wake_.wait_until(lock, due);
        if (stop_)
            break;
        // The lock is dropped while building and sending, so the destructor is not held up by this
        // work.
        lock.unlock();
        s = service_.settings();
        const auto now = Clock::now();
        if (now >= objectDue) {
            std::vector<Bytes> packets;
            if (stream == videoStream ? makeVideo(enc, s, packets) : makeAudio(enc, s, packets)) {
                const StreamSettings& st = s.streams[stream];
                // Objects holdFirst through holdFirst + holdCount - 1 are held for holdMs and skip
                // the faults. For example, holdFirst 2 and holdCount 3 hold objects 2, 3 and 4.
                const bool held = made >= st.holdFirst && made - st.holdFirst < st.holdCount;
                ++made;
                if (uint32_t ms = service_.takeStall(stream))
                    line.stall(now, std::chrono::milliseconds(ms));
                for (const std::string& name : service_.takeMalformed(stream))
                    if (auto bad = MalformedPacket(name, packets.front(), enc.takeSequence())) {
                        ++counters.malformed;
                        // Straight to the network: the table's packets are never lost or repeated.
                        if (send(*bad)) {
                            ++counters.packets;
                            counters.bytes += bad->size();
                        }
                    }
                for (Bytes& p : packets)
                    if (held)
                        line.hold(std::move(p), now + std::chrono::milliseconds(st.holdMs));
                    else
                        line.push(std::move(p), st.faults, now, counters);
                // Pending first: an object counted is never seen with its packets unaccounted for.
                counters.pending = line.pending();
                ++counters.objects;
            }
        }
        // Flushing runs on every wake, including wakes that are only for queued or held packets.
        line.flush(Clock::now(), send, counters);
        counters.pending = line.pending();
        lock.lock();
    }
}

void LiveStream::readTalk()
{
    char buffer[maxPacket];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                break;
        }
        // Reads in 100 ms slices, so stop_ is checked at least that often.
        int32_t n = P2PS_Session_Read(target_.p2pSession, buffer, sizeof buffer, 100, talkChannelP2P);
        // Time-outs and channel-not-on answers keep the loop reading; any other error ends it.
        if (n > 0)
            service_.talk().add(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(n), "p2p");
        else if (n != P2PS_ER_TIMEOUT && n != P2PS_ER_CHANNEL_NOT_ON)
            break;
    }
    // The channel is turned off however the loop ends, undoing the constructor's turning it on.
    P2PS_Session_Channel_OFF(target_.p2pSession, talkChannelP2P);
}

}  // namespace camera_sim::media
