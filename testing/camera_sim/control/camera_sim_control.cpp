/*
 * Implements the test-side `Control` client. Each typed call builds one text line, and `command`
 * writes it whole and reads one answer line: "ok" or "ok <text>" becomes the return value, and
 * anything else throws `ControlError`. Calls that return lists get a count after "ok", then
 * `commandLines` reads that many more lines, which the local parsers turn into structs. The only
 * state is the socket descriptor and `pending_`, the bytes received past the last full line, so
 * answers must be read strictly in order. Empty byte fields travel as "-" so each field stays one
 * whitespace-separated token.
 */
#include "camera_sim_control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace camera_sim {
namespace {

// Formats an id as lower-case hex with a "0x" prefix, e.g. 0x10059 becomes "0x10059". The longest
// result, "0xffffffff", is 10 characters plus the terminator, so 16 bytes always fit.
std::string Id(uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

// An empty hex string would leave no token between two separators in the line; "-" keeps exactly
// one token in that field's place.
std::string HexOrDash(const Bytes& bytes) { return bytes.empty() ? "-" : ToHex(bytes); }

// Sends the millisecond count as a plain decimal, e.g. 200 ms becomes "200".
std::string Ms(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

int ConnectUnix(const std::string& path)
{
    sockaddr_un addr{};
    // sun_path must also hold the terminating NUL, so a path as long as the array is rejected too.
    if (path.size() >= sizeof addr.sun_path)
        throw ControlError("control socket path too long: " + path);
    addr.sun_family = AF_UNIX;
    // Copies size + 1 bytes so the NUL terminator is copied along with the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Closes a socket that was created but could not connect, so a failed constructor leaves
        // no open descriptor behind.
        if (fd >= 0)
            close(fd);
        throw ControlError("cannot connect to control socket " + path + ": " + std::strerror(errno));
    }
    return fd;
}

int ConnectTcp(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    // Only IPv4 results are asked for, and only the first address that getaddrinfo returns is
    // tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw ControlError("bad control address " + host + ":" + port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int ok = fd >= 0 ? connect(fd, found->ai_addr, found->ai_addrlen) : -1;
    // Frees the address list before checking the result, so it is released on both the success and
    // the failure path.
    freeaddrinfo(found);
    if (ok != 0) {
        if (fd >= 0)
            close(fd);
        throw ControlError("cannot connect to control port " + host + ":" + port);
    }
    int one = 1;
    // Each command is a short line followed by a wait for its answer; disabling Nagle's algorithm
    // keeps that small write from being held back. The return value of setsockopt is not checked.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

ReceivedFrame ParseFrameLine(const std::string& line)
{
    // "<seq> <connection> <transport> <command id> <D> <sum ok> <frame hex>"
    std::istringstream in(line);
    ReceivedFrame f;
    std::string id, hex;
    unsigned d = 0;
    int sumOk = 0;
    if (!(in >> f.seq >> f.connection >> f.transport >> id >> d >> sumOk >> hex))
        throw ControlError("bad frame line: " + line);
    // Base 0 accepts both the "0x..." form written by `Id` and plain decimal.
    f.commandId = static_cast<uint32_t>(std::stoul(id, nullptr, 0));
    // D is kept as sent and cut to 16 bits; it need not match the size of `data`.
    f.dataLength = static_cast<uint16_t>(d);
    f.sumOk = sumOk != 0;
    f.bytes = FromHex(hex);
    // Drops the 9 header bytes and the final sum byte, e.g. a 12-byte frame gives 2 data bytes
    // (bytes 9 and 10). A frame of 10 bytes or fewer leaves `data` empty.
    if (f.bytes.size() > 10)
        f.data.assign(f.bytes.begin() + 9, f.bytes.end() - 1);
    return f;
}

}  // namespace

Control::Control(const std::string& endpoint)
{
    // An endpoint with no '/' and a colon is TCP, split at the last colon ("localhost:5000" gives
    // host "localhost", port "5000"). Anything with a slash, or with no colon, is a UNIX socket
    // path.
    auto colon = endpoint.rfind(':');
    if (endpoint.find('/') == std::string::npos && colon != std::string::npos)
        fd_ = ConnectTcp(endpoint.substr(0, colon), endpoint.substr(colon + 1));
    else
        fd_ = ConnectUnix(endpoint);
}

Control::~Control()
{
    // `fd_` starts at -1, so only a descriptor that was actually opened is closed.
    if (fd_ >= 0)
        close(fd_);
}

std::string Control::readLine()
{
    // Returns one line without its '\n'. It calls recv only when no full line is buffered, so
    // bytes of later lines stay in `pending_` for the next call.
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // An interrupted recv is retried; a return of 0 (the peer closed) or any other error
        // throws.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ControlError("control socket closed");
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string Control::command(const std::string& line)
{
    std::string out = line + "\n";
    size_t sent = 0;
    // send may write only part of the buffer, so it loops until every byte of the line has gone
    // out.
    while (sent < out.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the test process.
        ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ControlError("control socket write failed");
        sent += static_cast<size_t>(n);
    }
    std::string answer = readLine();
    // "ok" alone gives an empty string, "ok 3" gives "3", and any other answer throws with the
    // request cut to 200 characters.
    if (answer == "ok")
        return {};
    if (answer.rfind("ok ", 0) == 0)
        return answer.substr(3);
    throw ControlError("camera_sim refused \"" + line.substr(0, 200) + "\": " + answer);
}

std::vector<std::string> Control::commandLines(const std::string& line)
{
    // The text after "ok" is the number of lines that follow, e.g. "ok 2" means two more lines are
    // read. A text that is not a number makes stoul throw std::invalid_argument, not
    // `ControlError`.
    size_t count = std::stoul(command(line));
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i)
        lines.push_back(readLine());
    return lines;
}

void Control::setPassword(const std::string& password)
{
    // The password travels as hex of its bytes, so spaces in it cannot split the line; an empty
    // password becomes "-".
    command("password " + HexOrDash(Bytes(password.begin(), password.end())));
}

void Control::setVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t trial)
{
    // std::to_string promotes a uint8_t to int, so each byte goes out as a number, e.g. 10, rather
    // than as a character.
    command("version " + std::to_string(major) + " " + std::to_string(minor) + " " + std::to_string(patch) + " " +
            std::to_string(trial));
}

void Control::setDeviceType(uint16_t product) { command("device_type " + std::to_string(product)); }

void Control::setStatusFormat(uint16_t major, uint8_t minor)
{
    command("status_format " + std::to_string(major) + " " + std::to_string(minor));
}

void Control::setStatusItem(int item, uint8_t value)
{
    command("status_item " + std::to_string(item) + " " + std::to_string(value));
}

void Control::reset() { command("reset"); }

void Control::setReplyData(uint32_t requestId, const Bytes& data, int count)
{
    // The fields are id, count and data; `always` goes out as "-1".
    command("reply_data " + Id(requestId) + " " + std::to_string(count) + " " + HexOrDash(data));
}

void Control::setResult(uint32_t requestId, uint8_t result, int count)
{
    command("reply_result " + Id(requestId) + " " + std::to_string(count) + " " + std::to_string(result));
}

void Control::setReplyId(uint32_t requestId, uint32_t replyId, int count)
{
    command("reply_id " + Id(requestId) + " " + std::to_string(count) + " " + Id(replyId));
}

void Control::delayReplies(std::chrono::milliseconds delay, uint32_t requestId, int count)
{
    command("delay " + Ms(delay) + " " + Id(requestId) + " " + std::to_string(count));
}

void Control::dropReplies(uint32_t requestId, int count)
{
    command("drop " + Id(requestId) + " " + std::to_string(count));
}

void Control::notSupported(uint32_t requestId, int count)
{
    command("not_supported " + Id(requestId) + " " + std::to_string(count));
}

void Control::badSum(uint32_t requestId, int count)
{
    command("bad_sum " + Id(requestId) + " " + std::to_string(count));
}

void Control::splitWrites(size_t chunk, std::chrono::milliseconds pause, uint32_t requestId, int count)
{
    command("split " + std::to_string(chunk) + " " + Ms(pause) + " " + Id(requestId) + " " + std::to_string(count));
}

void Control::coalesceWrites(int frames) { command("coalesce " + std::to_string(frames)); }

void Control::junkBefore(const Bytes& junk, bool separateWrite, uint32_t requestId, int count)
{
    // The keyword "separate" or "same" tells camera_sim whether the junk gets a write of its own.
    command("junk " + HexOrDash(junk) + (separateWrite ? " separate " : " same ") + Id(requestId) + " " +
            std::to_string(count));
}

void Control::closeOnRequest(uint32_t requestId, int count)
{
    command("close_on " + Id(requestId) + " " + std::to_string(count));
}

void Control::closeConnections() { command("close_all"); }

void Control::setKeepalive(bool answer) { command(answer ? "keepalive on" : "keepalive off"); }

void Control::setBusy(int connects) { command("busy " + std::to_string(connects)); }

void Control::setMode(P2PMode mode)
{
    // Any mode other than P2P or Relay is sent as "lan".
    command(mode == P2PMode::P2P ? "mode p2p" : mode == P2PMode::Relay ? "mode relay" : "mode lan");
}

void Control::setHold(bool hold) { command(hold ? "hold on" : "hold off"); }

void Control::notify(uint32_t commandId, const Bytes& data)
{
    command("notify " + Id(commandId) + " " + HexOrDash(data));
}

void Control::sendRaw(const Bytes& bytes) { command("send " + HexOrDash(bytes)); }

void Control::queueVisionReply(const Bytes& data) { command("vision_reply " + HexOrDash(data)); }

void Control::putFile(uint32_t type, const std::string& name, const Bytes& content)
{
    // The name is hex-encoded like the content, so a name with spaces stays a single token.
    command("file " + std::to_string(type) + " " + HexOrDash(Bytes(name.begin(), name.end())) + " " +
            HexOrDash(content));
}

void Control::setFilePartSize(size_t bytes) { command("file_part_size " + std::to_string(bytes)); }

void Control::dropFilePart(uint32_t part) { command("file_drop_part " + std::to_string(part)); }

void Control::announceFileSize(uint32_t total) { command("file_announce " + std::to_string(total)); }

void Control::sendFileHeaderAgain(uint32_t afterPart, uint32_t total, uint16_t parts)
{
    command("file_header_again " + std::to_string(afterPart) + " " + std::to_string(total) + " " +
            std::to_string(parts));
}

void Control::setUploadResult(uint8_t result, uint8_t cause)
{
    command("upload_result " + std::to_string(result) + " " + std::to_string(cause));
}

void Control::setUpdateResult(uint8_t result, uint8_t cause)
{
    command("update_result " + std::to_string(result) + " " + std::to_string(cause));
}

void Control::setProgressEvery(uint32_t parts) { command("progress_every " + std::to_string(parts)); }

// The answer text after "ok " is the hex of the uploaded header and body.
Bytes Control::uploadedImage() { return FromHex(command("uploaded_image")); }

std::vector<ReceivedFrame> Control::frames()
{
    std::vector<ReceivedFrame> out;
    for (const auto& line : commandLines("frames"))
        out.push_back(ParseFrameLine(line));
    return out;
}

std::vector<ReceivedFrame> Control::frames(uint32_t commandId)
{
    std::vector<ReceivedFrame> out;
    for (const auto& line : commandLines("frames " + Id(commandId)))
        out.push_back(ParseFrameLine(line));
    return out;
}

void Control::clearFrames() { command("clear_frames"); }

std::optional<ReceivedFrame> Control::waitFrame(uint32_t commandId, std::chrono::milliseconds timeout)
{
    // Unlike the list calls, the answer line itself carries the frame, or "none" when the timeout
    // passes without one.
    std::string answer = command("wait_frame " + Id(commandId) + " " + Ms(timeout));
    if (answer == "none")
        return std::nullopt;
    return ParseFrameLine(answer);
}

std::optional<ReceivedFrame> Control::takeFrame(uint32_t commandId, std::chrono::milliseconds timeout)
{
    std::string answer = command("take_frame " + Id(commandId) + " " + Ms(timeout));
    if (answer == "none")
        return std::nullopt;
    return ParseFrameLine(answer);
}

std::vector<ReceivedFrame> Control::waitFrames(uint32_t commandId, size_t count, std::chrono::milliseconds timeout)
{
    std::vector<ReceivedFrame> out;
    // After the timeout the list can hold fewer than `count` frames; the size of the returned
    // vector shows how many arrived.
    for (const auto& line :
         commandLines("wait_frames " + Id(commandId) + " " + std::to_string(count) + " " + Ms(timeout)))
        out.push_back(ParseFrameLine(line));
    return out;
}

void Control::clearDiscoveryReplies() { command("discovery_clear"); }

void Control::addDiscoveryReply(const DiscoveryReply& r)
{
    // The fields are size, command id, protocol, comm type, sum flag, then identifier, address and
    // name as hex, with "-" for any that are empty.
    auto hex = [](const Bytes& b) { return b.empty() ? std::string("-") : ToHex(b); };
    std::string line = "discovery_add " + std::to_string(r.size) + " " + std::to_string(r.commandId) + " " +
                       std::to_string(r.protocol) + " " + std::to_string(r.commType) + " " + (r.sumOk ? "1" : "0") +
                       " " + hex(Bytes(r.identifier.begin(), r.identifier.end())) + " " +
                       hex(Bytes(r.address.begin(), r.address.end())) + " " + hex(r.name);
    // Each version value is appended as its own decimal token after the name.
    for (uint8_t v : r.version)
        line += " " + std::to_string(v);
    command(line);
}

std::vector<Bytes> Control::discoveryRequests()
{
    std::vector<Bytes> out;
    for (const auto& line : commandLines("discovery_requests"))
        out.push_back(FromHex(line));
    return out;
}

std::vector<std::string> Control::runCommands()
{
    std::vector<std::string> out;
    for (const auto& line : commandLines("run_commands")) {
        // The texts travel as hex so that spaces or newlines inside them cannot break the line
        // framing.
        Bytes text = FromHex(line);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

// A non-numeric answer makes stoi throw std::invalid_argument.
int Control::connectionCount() { return std::stoi(command("connections")); }

bool Control::waitConnections(int count, std::chrono::milliseconds timeout)
{
    // True only when the answer text is exactly "1"; any other text counts as false.
    return command("wait_connections " + std::to_string(count) + " " + Ms(timeout)) == "1";
}

}  // namespace camera_sim

namespace camera_sim {
namespace {

std::string StreamName(MediaStream s)
{
    // Video maps to "video", Audio to "audio", and any other value to "all".
    return s == MediaStream::Video ? "video" : s == MediaStream::Audio ? "audio" : "all";
}

TalkChunk ParseChunkLine(const std::string& line)
{
    std::istringstream in(line);
    TalkChunk c;
    // The byte and 16-bit fields are read into unsigned temporaries because `>>` into a uint8_t
    // would read a single character instead of a number; values out of range are truncated by the
    // casts.
    unsigned pt = 0, k = 0, size = 0;
    int complete = 0;
    std::string hex;
    if (!(in >> c.timestamp >> c.form >> pt >> k >> size >> c.objectSize >> c.received >> c.duplicates >> c.firstUs >>
          c.lastUs >> complete >> hex))
        throw ControlError("bad talk chunk line: " + line);
    c.payloadType = static_cast<uint8_t>(pt);
    c.k = static_cast<uint16_t>(k);
    c.symbolSize = static_cast<uint16_t>(size);
    c.complete = complete != 0;
    c.object = FromHex(hex);
    return c;
}

}  // namespace

void Control::setMediaAddress(const std::string& address)
{
    // An empty address is sent as "-".
    command("media_address " + (address.empty() ? "-" : address));
}

void Control::setMediaHeader(MediaHeader form)
{
    command(std::string("media_header ") + (form == MediaHeader::Auto  ? "auto"
                                            : form == MediaHeader::Old ? "old"
                                                                       : "new"));
}

void Control::setMediaExtension(bool on) { command(on ? "media_extension on" : "media_extension off"); }

void Control::setAudioFormat(AudioFormat format)
{
    command(std::string("audio_format ") + (format == AudioFormat::Auto   ? "auto"
                                            : format == AudioFormat::Ulaw ? "ulaw"
                                                                          : "amr"));
}

void Control::setMediaOrigin(uint32_t timestamp, uint16_t sequence)
{
    command("media_origin " + std::to_string(timestamp) + " " + std::to_string(sequence));
}

void Control::setMediaStartDelay(std::chrono::milliseconds delay) { command("media_start_delay " + Ms(delay)); }

// std::to_string(double) writes six decimals, e.g. 12.5 becomes "12.500000", so a drift smaller
// than 0.0000005 ppm goes out as zero.
void Control::setClockDrift(double ppm) { command("media_drift " + std::to_string(ppm)); }

void Control::setMediaSeed(uint32_t seed) { command("media_seed " + std::to_string(seed)); }

void Control::clearMediaFaults() { command("media_clear"); }

void Control::setBlocksPerPacket(MediaStream stream, uint32_t blocks)
{
    command("media_blocks " + StreamName(stream) + " " + std::to_string(blocks));
}

void Control::limitMediaObjects(MediaStream stream, uint32_t objects)
{
    command("media_limit " + StreamName(stream) + " " + std::to_string(objects));
}

void Control::setMediaLoss(MediaStream stream, double percent)
{
    command("media_loss " + StreamName(stream) + " " + std::to_string(percent));
}

void Control::setMediaBurstLoss(MediaStream stream, uint32_t every, uint32_t length)
{
    command("media_burst " + StreamName(stream) + " " + std::to_string(every) + " " + std::to_string(length));
}

void Control::setMediaDuplicates(MediaStream stream, double percent)
{
    command("media_duplicate " + StreamName(stream) + " " + std::to_string(percent));
}

void Control::setMediaReorder(MediaStream stream, double percent, uint32_t depth)
{
    command("media_reorder " + StreamName(stream) + " " + std::to_string(percent) + " " + std::to_string(depth));
}

void Control::setMediaJitter(MediaStream stream, std::chrono::milliseconds maxDelay)
{
    command("media_jitter " + StreamName(stream) + " " + Ms(maxDelay));
}

void Control::stallMedia(MediaStream stream, std::chrono::milliseconds duration)
{
    command("media_stall " + StreamName(stream) + " " + Ms(duration));
}

void Control::holdMedia(MediaStream stream, uint32_t first, uint32_t count, std::chrono::milliseconds delay)
{
    command("media_hold " + StreamName(stream) + " " + std::to_string(first) + " " + std::to_string(count) + " " +
            Ms(delay));
}

void Control::injectMalformed(MediaStream stream, const std::string& name, int count)
{
    command("media_malformed " + StreamName(stream) + " " + name + " " + std::to_string(count));
}

void Control::changeResolution(int index) { command("resolution " + std::to_string(index)); }

std::vector<SentMediaObject> Control::sentMedia(MediaStream stream)
{
    std::vector<SentMediaObject> out;
    for (const auto& line : commandLines("media_sent " + StreamName(stream))) {
        std::istringstream in(line);
        SentMediaObject o;
        // As in `ParseChunkLine`, narrow fields go through unsigned temporaries, while `source` is
        // read as a single whitespace-free token.
        unsigned size = 0, k = 0, repair = 0, seq = 0, code = 0;
        if (!(in >> o.timestamp >> o.objectSize >> size >> k >> repair >> seq >> o.packets >> o.source >> o.index >>
              code >> o.form))
            throw ControlError("bad sent media line: " + line);
        o.symbolSize = static_cast<uint16_t>(size);
        o.k = static_cast<uint16_t>(k);
        o.repair = static_cast<uint16_t>(repair);
        o.firstSequence = static_cast<uint16_t>(seq);
        o.code = static_cast<uint8_t>(code);
        out.push_back(o);
    }
    return out;
}

void Control::clearSentMedia() { command("media_sent_clear"); }

MediaCounts Control::mediaCounts(MediaStream stream)
{
    // A single answer line, not count-prefixed, holding nine numbers in the field order of
    // `MediaCounts`.
    std::istringstream in(command("media_counts " + StreamName(stream)));
    MediaCounts c;
    if (!(in >> c.objects >> c.packets >> c.lost >> c.duplicated >> c.reordered >> c.malformed >> c.sendFailures >>
          c.bytes >> c.pending))
        throw ControlError("bad media counts");
    return c;
}

std::string Control::mediaStatus() { return command("media_status"); }

std::vector<TalkPacket> Control::talkPackets()
{
    std::vector<TalkPacket> out;
    for (const auto& line : commandLines("talk_packets")) {
        std::istringstream in(line);
        TalkPacket p;
        std::string hex;
        // Each line is arrival time, transport, then the datagram as hex.
        if (!(in >> p.arrivalUs >> p.transport >> hex))
            throw ControlError("bad talk packet line: " + line);
        p.bytes = FromHex(hex);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<TalkChunk> Control::talkChunks()
{
    std::vector<TalkChunk> out;
    for (const auto& line : commandLines("talk_chunks"))
        out.push_back(ParseChunkLine(line));
    return out;
}

std::vector<TalkChunk> Control::waitTalkChunks(size_t count, std::chrono::milliseconds timeout)
{
    std::vector<TalkChunk> out;
    // After the timeout the chunks there are so far are returned, which may be fewer than `count`.
    for (const auto& line : commandLines("wait_talk_chunks " + std::to_string(count) + " " + Ms(timeout)))
        out.push_back(ParseChunkLine(line));
    return out;
}

void Control::clearTalk() { command("talk_clear"); }

}  // namespace camera_sim
