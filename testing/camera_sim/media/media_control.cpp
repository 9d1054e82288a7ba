// The media commands of the control socket (listed in camera_sim's README).
#include "control_words.h"
#include "malformed.h"
#include "media_service.h"

#include <cstdio>
#include <cstdlib>

namespace camera_sim::media {
namespace {

// The streams a knob names: video, audio or all.
std::vector<Stream> Streams(Words& w)
{
    // Consumes exactly one word, so the words after it are left for the command's own values.
    std::string name = w.text();
    if (name == "video")
        return {videoStream};
    if (name == "audio")
        return {audioStream};
    if (name == "all")
        return {videoStream, audioStream};
    throw BadCommand("stream is video, audio or all: " + name);
}

Stream OneStream(Words& w)
{
    auto s = Streams(w);
    if (s.size() != 1)
        throw BadCommand("name one stream");
    return s[0];
}

// Both ends are allowed: 0 turns a fault off and 100 applies it to every packet.
double Percent(Words& w)
{
    double p = w.decimal();
    if (p < 0 || p > 100)
        throw BadCommand("percent out of range");
    return p;
}

// Field order of one `media_sent` line; the buffer holds eleven numbers and the source name.
std::string SentLine(const SentObject& o)
{
    char line[160];
    std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %s %u %u %d", o.timestamp, o.fec.objectSize,
                  o.fec.symbolSize, o.fec.k, o.fec.repair, o.firstSequence, o.packets, o.source.c_str(), o.index,
                  o.codec, o.form);
    return line;
}

// The object goes last as hex, or "-" when empty, so a line always has the same number of fields.
std::string ChunkLine(const TalkChunk& c)
{
    char head[200];
    std::snprintf(head, sizeof head, "%u %d %u %u %u %u %u %u %lld %lld %d ", c.timestamp, c.form, c.payloadType, c.k,
                  c.symbolSize, c.objectSize, c.received, c.duplicates, static_cast<long long>(c.firstUs),
                  static_cast<long long>(c.lastUs), c.complete ? 1 : 0);
    // Builds the head with a trailing space, so the hex or "-" follows it directly.
    return head + (c.object.empty() ? std::string("-") : ToHex(c.object));
}

}  // namespace

std::optional<std::string> MediaService::control(const std::string& line)
{
    Words w(line);
    const std::string verb = w.text();
    // Applies one change to the whole settings under `settingsMutex_`, the lock the live streams
    // read through `settings()`.
    auto set = [&](auto f) {
        std::lock_guard lock(settingsMutex_);
        f(settings_);
        return std::optional<std::string>("ok");
    };
    // The stream word is read before the lock. The command's own values are then parsed while the
    // lock is held by `f`, which returns the change to apply. A `BadCommand` from that parse
    // leaves every stream unchanged, and the lock is released on the way out.
    auto forStreams = [&](auto f) {
        auto streams = Streams(w);
        std::lock_guard lock(settingsMutex_);
        auto apply = f(w);
        for (Stream s : streams)
            apply(settings_.streams[s]);
        return std::optional<std::string>("ok");
    };

    if (verb == "media_address") {
        std::string a = w.text();
        // "-" clears the address, and `apply` then sends to the session's peer address instead.
        return set([&](MediaSettings& s) { s.address = a == "-" ? "" : a; });
    }
    if (verb == "media_header") {
        std::string f = w.text();
        if (f != "auto" && f != "old" && f != "new")
            throw BadCommand("header form is auto, old or new");
        // Stored as -1 for auto, 0 for old and 1 for new.
        return set([&](MediaSettings& s) { s.header = f == "auto" ? -1 : f == "new" ? 1 : 0; });
    }
    if (verb == "media_extension") {
        bool on = w.onOff();
        return set([&](MediaSettings& s) { s.extension = on; });
    }
    if (verb == "audio_format") {
        std::string f = w.text();
        if (f != "auto" && f != "ulaw" && f != "amr")
            throw BadCommand("audio format is auto, ulaw or amr");
        // Stored as 0 for auto, 1 for u-law and 2 for AMR, the same values `SentObject::codec`
        // uses for audio.
        return set([&](MediaSettings& s) { s.audioFormat = f == "auto" ? 0 : f == "ulaw" ? 1 : 2; });
    }
    if (verb == "media_origin") {
        uint32_t ts = w.amount();
        auto seq = static_cast<uint16_t>(w.amount());
        return set([&](MediaSettings& s) {
            s.originTimestamp = ts;
            s.originSequence = seq;
        });
    }
    if (verb == "media_start_delay") {
        uint32_t ms = w.amount();
        return set([&](MediaSettings& s) { s.startDelayMs = ms; });
    }
    if (verb == "media_drift") {
        double ppm = w.decimal();
        // Must stay above -1e6 ppm, since -1e6 would be a clock standing still; +1e6 is allowed.
        if (ppm <= -1e6 || ppm > 1e6)
            throw BadCommand("drift out of range");
        return set([&](MediaSettings& s) { s.driftPpm = ppm; });
    }
    if (verb == "media_seed") {
        uint32_t seed = w.amount();
        return set([&](MediaSettings& s) { s.seed = seed; });
    }
    // Resets only the per-stream settings: the fault knobs, limits, stalls, holds and queued
    // malformed packets. Address, header form, origin, drift and seed are kept.
    if (verb == "media_clear")
        return set([](MediaSettings& s) {
            for (auto& st : s.streams)
                st = StreamSettings{};
        });
    if (verb == "media_blocks")
        return forStreams([](Words& w) {
            // A count of 0 is raised to 1 packet's worth of blocks.
            uint32_t n = std::max<uint32_t>(w.amount(), 1);
            return [n](StreamSettings& s) { s.blocksPerPacket = n; };
        });
    if (verb == "media_limit")
        return forStreams([](Words& w) {
            uint32_t n = w.amount();
            return [n](StreamSettings& s) { s.limit = n; };
        });
    if (verb == "media_loss")
        return forStreams([](Words& w) {
            double p = Percent(w);
            return [p](StreamSettings& s) { s.faults.lossPercent = p; };
        });
    if (verb == "media_burst")
        return forStreams([](Words& w) {
            uint32_t every = w.amount(), length = w.amount();
            return [every, length](StreamSettings& s) {
                s.faults.burstEvery = every;
                s.faults.burstLength = length;
            };
        });
    if (verb == "media_duplicate")
        return forStreams([](Words& w) {
            double p = Percent(w);
            return [p](StreamSettings& s) { s.faults.duplicatePercent = p; };
        });
    if (verb == "media_reorder")
        return forStreams([](Words& w) {
            double p = Percent(w);
            // A depth of 0 is raised to 1.
            uint32_t depth = std::max<uint32_t>(w.amount(), 1);
            return [p, depth](StreamSettings& s) {
                s.faults.reorderPercent = p;
                s.faults.reorderDepth = depth;
            };
        });
    if (verb == "media_jitter")
        return forStreams([](Words& w) {
            uint32_t ms = w.amount();
            return [ms](StreamSettings& s) { s.faults.jitterMs = ms; };
        });
    if (verb == "media_stall")
        return forStreams([](Words& w) {
            uint32_t ms = w.amount();
            return [ms](StreamSettings& s) { s.stallMs = ms; };
        });
    if (verb == "media_hold")
        return forStreams([](Words& w) {
            uint32_t first = w.amount(), count = w.amount(), ms = w.amount();
            return [first, count, ms](StreamSettings& s) {
                s.holdFirst = first;
                s.holdCount = count;
                s.holdMs = ms;
            };
        });
    if (verb == "media_malformed")
        return forStreams([](Words& w) {
            std::string name = w.text();
            if (!IsMalformedName(name))
                throw BadCommand("no malformed packet named " + name);
            auto more = w.optionalText();
            // With base 0, `strtol` also takes "0x10" as 16. A word that is not a number parses as
            // 0 and is refused by the range check.
            long count = more ? std::strtol(more->c_str(), nullptr, 0) : 1;
            if (count < 1 || count > 1000)
                throw BadCommand("count is 1 to 1000");
            return [name, count](StreamSettings& s) {
                // Queues `count` copies at the back; each live stream takes the whole queue
                // through `takeMalformed`.
                s.malformed.insert(s.malformed.end(), static_cast<size_t>(count), name);
            };
        });
    // Applies to every live view at once, unlike 0x1000B and 0x10054, which change only their own
    // session's view.
    if (verb == "resolution") {
        auto index = w.number();
        if (index < 0 || index > 2)
            throw BadCommand("resolution is 0, 1 or 2");
        std::lock_guard lock(livesMutex_);
        for (auto& [session, l] : lives_)
            l->setResolution(static_cast<int>(index));
        return "ok";
    }
    if (verb == "media_status")
        return "ok " + status();
    if (verb == "media_counts") {
        // The counters are atomics, read without `settingsMutex_`; the nine values are read one at
        // a time, so they need not come from a single instant.
        StreamCounters& c = counters_[OneStream(w)];
        char line[200];
        std::snprintf(
            line, sizeof line, "ok %llu %llu %llu %llu %llu %llu %llu %llu %llu",
            static_cast<unsigned long long>(c.objects.load()), static_cast<unsigned long long>(c.packets.load()),
            static_cast<unsigned long long>(c.lost.load()), static_cast<unsigned long long>(c.duplicated.load()),
            static_cast<unsigned long long>(c.reordered.load()), static_cast<unsigned long long>(c.malformed.load()),
            static_cast<unsigned long long>(c.sendFailures.load()), static_cast<unsigned long long>(c.bytes.load()),
            static_cast<unsigned long long>(c.pending.load()));
        return line;
    }
    if (verb == "media_sent") {
        Stream s = OneStream(w);
        std::vector<std::string> lines;
        // Held while reading because `recordSent` appends under the same lock from the stream
        // threads.
        std::lock_guard lock(settingsMutex_);
        for (const SentObject& o : sent_[s])
            lines.push_back(SentLine(o));
        return List(lines);
    }
    if (verb == "media_sent_clear") {
        std::lock_guard lock(settingsMutex_);
        for (auto& log : sent_)
            log.clear();
        return "ok";
    }
    if (verb == "talk_packets") {
        std::vector<std::string> lines;
        for (const TalkPacket& p : talk_.packets())
            lines.push_back(std::to_string(p.arrivalUs) + " " + p.transport + " " +
                            (p.bytes.empty() ? std::string("-") : ToHex(p.bytes)));
        return List(lines);
    }
    if (verb == "talk_chunks" || verb == "wait_talk_chunks") {
        std::vector<TalkChunk> chunks;
        if (verb == "talk_chunks") {
            chunks = talk_.chunks();
        } else {
            size_t count = w.amount();
            // The count is read before the wait in milliseconds, so the command takes its words in
            // that order.
            chunks = talk_.waitComplete(count, std::chrono::milliseconds(w.amount()));
        }
        std::vector<std::string> lines;
        for (const TalkChunk& c : chunks)
            lines.push_back(ChunkLine(c));
        return List(lines);
    }
    if (verb == "talk_clear") {
        talk_.clear();
        return "ok";
    }
    // Nothing for an unknown verb, so the caller can try its other command sets with the line.
    return std::nullopt;
}

// "<live views> <codec> <resolution> <magic> <p2p>" of the newest view, or "0".
std::string MediaService::status()
{
    // The map is ordered by session number, so `rbegin` is the view of the highest session, which
    // is not always the one started last.
    std::lock_guard lock(livesMutex_);
    if (lives_.empty())
        return "0";
    const LiveStream& l = *lives_.rbegin()->second;
    return std::to_string(lives_.size()) + " " + std::to_string(l.codec()) + " " + std::to_string(l.resolution()) +
           " " + std::to_string(l.magic()) + " " + (l.p2p() ? "1" : "0");
}

}  // namespace camera_sim::media
