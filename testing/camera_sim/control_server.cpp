/*
 * Serves the simulator's text control socket. The constructor binds a TCP or UNIX-domain listener
 * and starts an acceptor thread, which gives each accepted connection its own thread running
 * serve. serve cuts the byte stream into lines and sends back handle's answer for each, in order.
 * handle parses one command with Words and then changes the Camera's settings or rule list, drives
 * the camera directly, or reads its frame log and counters; every exception becomes an "err"
 * answer. The destructor stops the acceptor, shuts down the client sockets to end their reads, and
 * joins all threads.
 */
#include "control_server.h"

#include "camera.h"
#include "control_text.h"
#include "control_words.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace camera_sim {
namespace {

// One frame as one line: "seq connection transport 0x<command id> dataLength sum" followed by the
// frame bytes in hex, where sum is 1 when sumOk holds.
std::string FrameLine(const LoggedFrame& f)
{
    char head[96];
    std::snprintf(head, sizeof head, "%llu %d %s 0x%x %u %d ", static_cast<unsigned long long>(f.seq), f.connection,
                  f.transport.c_str(), f.frame.commandId, f.frame.dataLength, f.frame.sumOk ? 1 : 0);
    return head + ToHex(f.frame.bytes);
}

void AddRule(Camera& camera, Rule rule)
{
    // Rules go through state.with like every other settings change and are appended after any
    // rules already stored.
    camera.state().with([&](Settings& s) { s.rules.push_back(std::move(rule)); });
}

}  // namespace

ControlServer::ControlServer(Camera& camera, const std::string& endpoint) : camera_(camera)
{
    auto colon = endpoint.rfind(':');
    if (endpoint.find('/') == std::string::npos && colon != std::string::npos) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // inet_pton accepts only dotted IPv4 text, so a host name fails here with the same error
        // as a failed bind.
        if (inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &addr.sin_addr) != 1 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot bind control address " + endpoint);
    } else {
        sockaddr_un addr{};
        // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path bytes
        // is refused; the memcpy below copies that NUL.
        if (endpoint.size() >= sizeof addr.sun_path)
            throw std::runtime_error("control socket path too long");
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, endpoint.c_str(), endpoint.size() + 1);
        // A socket file left by an earlier run would make bind fail, so it is removed first.
        unlink(endpoint.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot bind control socket " + endpoint);
        // Recorded only for UNIX sockets, so the destructor removes the file again; for TCP it
        // stays empty.
        unixPath_ = endpoint;
    }
    if (listen(fd_, 8) != 0)
        throw std::runtime_error("cannot listen on control endpoint " + endpoint);
    // Started last, once the socket listens, because the thread polls fd_ straight away.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ControlServer::~ControlServer()
{
    // The acceptor checks stopping_ at least every 100 ms, so this join returns promptly; it must
    // finish before clients_ is walked below, since acceptLoop appends to it.
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(clientsMutex_);
        // shutdown makes each blocked recv in serve return 0 so its thread leaves its loop; serve
        // itself closes the descriptors.
        for (int fd : clientFds_)
            shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : clients_)
        t.join();
    close(fd_);
    if (!unixPath_.empty())
        unlink(unixPath_.c_str());
}

void ControlServer::acceptLoop()
{
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms poll timeout, rather than a blocking accept, is what lets the loop notice
        // stopping_.
        if (poll(&p, 1, 100) <= 0)
            continue;
        int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The descriptor is listed before its thread starts, so the destructor can shut it down
        // even if serve has not run yet.
        std::lock_guard lock(clientsMutex_);
        clientFds_.push_back(fd);
        clients_.emplace_back([this, fd] { serve(fd); });
    }
}

void ControlServer::serve(int fd)
{
    std::string pending;
    char buf[65536];
    for (;;) {
        // A command may arrive split over several reads, or several commands may arrive in one
        // read; pending absorbs both.
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed or the destructor shut the socket down; any other error also
        // ends the session.
        if (n <= 0)
            break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        // Complete lines are answered in arrival order, and text after the last '\n' waits for the
        // next read; "reset\nconnec" answers reset and keeps "connec".
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string answer = handle(pending.substr(0, nl)) + "\n";
            pending.erase(0, nl + 1);
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the simulator; a short or
            // failed send stops answering the lines still buffered from this read.
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                break;
        }
    }
    // The descriptor leaves clientFds_ and is closed while the lock is held, so the destructor
    // cannot shut down a number that was already closed and reused.
    std::lock_guard lock(clientsMutex_);
    std::erase(clientFds_, fd);
    close(fd);
}

std::string ControlServer::handle(const std::string& line)
{
    try {
        Words w(line);
        std::string verb = w.text();
        CameraState& state = camera_.state();
        // set applies a change through state.with and answers "ok"; the settings verbs below go
        // through it.
        auto set = [&](auto f) {
            state.with(f);
            return std::string("ok");
        };
        // Plain rules read their own fields first, then the request id and count, so "delay 200 5
        // 3" gives value 200, request 5 and count 3.
        auto rule = [&](RuleKind kind, auto fill) {
            Rule r;
            r.kind = kind;
            fill(r);
            r.requestId = static_cast<uint32_t>(w.number());
            r.count = static_cast<int>(w.number());
            // Only positive counts and -1 pass; 0 and anything below -1 throw before the rule is
            // stored.
            if (r.count == 0 || r.count < -1)
                throw BadCommand("count must be positive or -1");
            AddRule(camera_, std::move(r));
            return std::string("ok");
        };
        // Reply rules name the request and the count first, then what they set.
        auto replyRule = [&](RuleKind kind, auto fill) {
            // So "reply_result 5 -1 7" gives request 5, count -1 and result value 7.
            Rule r;
            r.kind = kind;
            r.requestId = static_cast<uint32_t>(w.number());
            r.count = static_cast<int>(w.number());
            if (r.count == 0 || r.count < -1)
                throw BadCommand("count must be positive or -1");
            fill(r);
            AddRule(camera_, std::move(r));
            return std::string("ok");
        };

        if (verb == "password") {
            Bytes pw = w.hex();
            return set([&](Settings& s) { s.password.assign(pw.begin(), pw.end()); });
        }
        if (verb == "version") {
            std::array<uint8_t, 4> v{};
            for (auto& b : v)
                b = static_cast<uint8_t>(w.number());
            return set([&](Settings& s) {
                s.version = v;
                // The four version bytes are also written into status items 8 to 11.
                std::copy(v.begin(), v.end(), s.items.begin() + 8);
            });
        }
        if (verb == "device_type") {
            auto p = static_cast<uint16_t>(w.number());
            return set([&](Settings& s) { s.product = p; });
        }
        if (verb == "status_format") {
            auto major = static_cast<uint16_t>(w.number());
            auto minor = static_cast<uint8_t>(w.number());
            return set([&](Settings& s) {
                s.statusMajor = major;
                s.statusMinor = minor;
            });
        }
        if (verb == "status_item") {
            long long item = w.number();
            auto value = static_cast<uint8_t>(w.number());
            // Items 1 to 43 only; the value keeps its low 8 bits, so 300 stores 44.
            if (item < 1 || item > 43)
                throw BadCommand("status item out of range");
            return set([&](Settings& s) { s.items[static_cast<size_t>(item)] = value; });
        }
        if (verb == "reset") {
            state.reset();
            return "ok";
        }
        if (verb == "reply_data")
            return replyRule(RuleKind::ReplyData, [&](Rule& r) { r.bytes = w.hex(); });
        if (verb == "reply_result")
            return replyRule(RuleKind::ReplyResult, [&](Rule& r) { r.value = static_cast<uint32_t>(w.number()); });
        if (verb == "reply_id")
            return replyRule(RuleKind::ReplyId, [&](Rule& r) { r.value = static_cast<uint32_t>(w.number()); });
        if (verb == "delay")
            return rule(RuleKind::Delay, [&](Rule& r) { r.value = w.amount(); });
        if (verb == "drop")
            return rule(RuleKind::Drop, [](Rule&) {});
        // A ReplyId rule with value notSupportedReply, read in plain-rule order: "not_supported
        // <request> <count>".
        if (verb == "not_supported")
            return rule(RuleKind::ReplyId, [](Rule& r) { r.value = notSupportedReply; });
        if (verb == "bad_sum")
            return rule(RuleKind::BadSum, [](Rule&) {});
        if (verb == "split")
            return rule(RuleKind::Split, [&](Rule& r) {
                // Word order is "split <chunk> <value> <request> <count>".
                r.chunk = w.amount();
                r.value = w.amount();
                if (r.chunk == 0)
                    throw BadCommand("chunk must be positive");
            });
        if (verb == "junk")
            return rule(RuleKind::Junk, [&](Rule& r) {
                r.bytes = w.hex();
                std::string where = w.text();
                if (where != "same" && where != "separate")
                    throw BadCommand("expected same or separate");
                // separate is true only for the word "separate"; same gives false, and any other
                // word throws.
                r.separate = where == "separate";
            });
        if (verb == "close_on")
            return rule(RuleKind::CloseOn, [](Rule&) {});
        if (verb == "coalesce") {
            int n = static_cast<int>(w.number());
            return set([&](Settings& s) { s.coalesce = n; });
        }
        if (verb == "close_all") {
            camera_.closeAll();
            return "ok";
        }
        if (verb == "keepalive") {
            bool on = w.onOff();
            return set([&](Settings& s) { s.keepalive = on; });
        }
        if (verb == "discovery_clear") {
            camera_.discovery().clear();
            return std::string("ok");
        }
        if (verb == "discovery_add") {
            DiscoveryReply r;
            r.size = w.amount();
            r.commandId = static_cast<uint32_t>(w.number());
            r.protocol = static_cast<uint8_t>(w.number());
            r.commType = static_cast<uint8_t>(w.number());
            // Any nonzero word marks the checksum good.
            r.sumOk = w.number() != 0;
            Bytes id = w.hex();
            r.identifier.assign(id.begin(), id.end());
            Bytes address = w.hex();
            r.address.assign(address.begin(), address.end());
            r.name = w.hex();
            for (auto& v : r.version)
                v = static_cast<uint8_t>(w.number());
            // Checked only after every word is read, so a bad later word reports its own error
            // first; sizes up to 512 that are not 100 or 356 are accepted and give a cut or padded
            // reply.
            if (r.size > 512)
                throw BadCommand("discovery reply larger than 512 bytes");
            camera_.discovery().add(r);
            return std::string("ok");
        }
        if (verb == "discovery_requests") {
            std::vector<std::string> lines;
            for (const auto& request : camera_.discovery().requests())
                lines.push_back(ToHex(request));
            return List(lines);
        }
        if (verb == "busy" || verb == "mode" || verb == "hold") {
            bool done = false;
            if (verb == "busy") {
                done = camera_.setBusy(static_cast<int>(w.number()));
            } else if (verb == "hold") {
                done = camera_.setHold(w.onOff());
            } else {
                std::string m = w.text();
                // Maps p2p, relay and lan to 0, 1 and 2 for setMode.
                int mode = m == "p2p" ? 0 : m == "relay" ? 1 : m == "lan" ? 2 : -1;
                if (mode < 0)
                    throw BadCommand("mode is p2p, relay or lan");
                done = camera_.setMode(mode);
            }
            return done ? "ok" : "err no P2P device";
        }
        if (verb == "notify") {
            auto id = static_cast<uint32_t>(w.number());
            Bytes data = w.hex();
            // Payloads above 0xFFFF - 6 = 65529 bytes are refused; send below passes raw bytes
            // with no size check.
            if (data.size() > 0xFFFF - 6)
                throw BadCommand("data does not fit a frame; use send for raw bytes");
            camera_.notifyAll(id, data);
            return "ok";
        }
        if (verb == "send") {
            camera_.sendRawAll(w.hex());
            return "ok";
        }
        if (verb == "vision") {
            std::string rest;
            // Everything after the verb goes to the vision part unparsed, and its answer is
            // returned as is.
            std::getline(w.rest(), rest);
            return camera_.vision().control(rest);
        }
        if (verb == "vision_reply") {
            Bytes data = w.hex();
            return set([&](Settings& s) { s.visionReplies.push_back(std::move(data)); });
        }
        if (verb == "file") {
            auto type = static_cast<uint32_t>(w.number());
            Bytes name = w.hex();
            Bytes content = w.hex();
            // Files are keyed by type and name together, so one name under two types holds two
            // contents; a repeated key replaces the content.
            return set([&](Settings& s) { s.files[{type, std::string(name.begin(), name.end())}] = content; });
        }
        if (verb == "file_part_size") {
            size_t n = w.amount();
            return set([&](Settings& s) { s.filePartSize = n; });
        }
        if (verb == "file_drop_part") {
            auto n = static_cast<uint32_t>(w.number());
            return set([&](Settings& s) { s.dropFilePart = n; });
        }
        if (verb == "file_announce") {
            auto n = static_cast<uint32_t>(w.number());
            return set([&](Settings& s) { s.announceFileSize = n; });
        }
        if (verb == "file_header_again") {
            auto after = static_cast<uint32_t>(w.number());
            auto total = static_cast<uint32_t>(w.number());
            auto parts = static_cast<uint16_t>(w.number());
            return set([&](Settings& s) { s.fileHeaderAgain = {after, total, parts}; });
        }
        if (verb == "upload_result" || verb == "update_result") {
            auto r = static_cast<uint8_t>(w.number());
            auto cause = static_cast<uint8_t>(w.number());
            bool upload = verb == "upload_result";
            // upload picks which pair receives the two numbers: uploadResult and uploadCause, or
            // updateResult and updateCause.
            return set([&](Settings& s) {
                (upload ? s.uploadResult : s.updateResult) = r;
                (upload ? s.uploadCause : s.updateCause) = cause;
            });
        }
        if (verb == "progress_every") {
            auto n = static_cast<uint32_t>(w.number());
            return set([&](Settings& s) { s.progressEvery = n; });
        }
        if (verb == "uploaded_image")
            return "ok " + ToHex(state.uploadedImage());
        if (verb == "frames") {
            uint32_t id = 0;
            // The request id is optional: without it the BadCommand is swallowed and 0 is passed
            // to list.
            try {
                id = static_cast<uint32_t>(w.number());
            } catch (const BadCommand&) {
            }
            std::vector<std::string> lines;
            for (const auto& f : camera_.log().list(id))
                lines.push_back(FrameLine(f));
            return List(lines);
        }
        if (verb == "clear_frames") {
            camera_.log().clear();
            return "ok";
        }
        if (verb == "wait_frame") {
            auto id = static_cast<uint32_t>(w.number());
            // The second word is a timeout in milliseconds; "ok none" answers a wait that found no
            // frame.
            auto found = camera_.log().waitFor(id, std::chrono::milliseconds(w.amount()));
            return found ? "ok " + FrameLine(*found) : "ok none";
        }
        if (verb == "take_frame") {
            auto id = static_cast<uint32_t>(w.number());
            auto taken = camera_.log().take(id, std::chrono::milliseconds(w.amount()));
            return taken ? "ok " + FrameLine(*taken) : "ok none";
        }
        if (verb == "wait_frames") {
            auto id = static_cast<uint32_t>(w.number());
            size_t count = w.amount();
            std::vector<std::string> lines;
            for (const auto& f : camera_.log().waitForCount(id, count, std::chrono::milliseconds(w.amount())))
                lines.push_back(FrameLine(f));
            return List(lines);
        }
        if (verb == "run_commands") {
            std::vector<std::string> lines;
            for (const auto& text : state.runCommands())
                lines.push_back(ToHex(Bytes(text.begin(), text.end())));
            return List(lines);
        }
        if (verb == "connections")
            return "ok " + std::to_string(camera_.connectionCount());
        if (verb == "wait_connections") {
            int n = static_cast<int>(w.number());
            // The boolean from waitConnections becomes "ok 1" or "ok 0" rather than an err answer.
            return camera_.waitConnections(n, std::chrono::milliseconds(w.amount())) ? "ok 1" : "ok 0";
        }
        // A verb not matched above is offered to the media part with the whole line; an empty
        // result falls through to the unknown-command answer.
        if (auto answer = camera_.media().control(line))
            return *answer;
        return "err unknown command " + verb;
    } catch (const std::exception& e) {
        return std::string("err ") + e.what();
    }
}

}  // namespace camera_sim
