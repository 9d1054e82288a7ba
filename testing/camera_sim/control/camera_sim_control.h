#pragma once
// Test-side client of camera_sim's control socket. A test starts camera_sim with `camera_sim::Process`
// (or by hand, see README.md), then scripts the camera and inspects what it received through `Control`.
// Every call is one line on the control socket; a refusal or a broken socket throws `ControlError`.
#include "control_text.h"
#include "discovery_reply.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camera_sim {

// One frame camera_sim read from a peer, exactly as it came (start byte to sum byte).
struct ReceivedFrame {
    uint64_t seq = 0;       // 1, 2, ... in the order of arrival over all connections
    int connection = 0;     // 1, 2, ... per accepted connection (command or data)
    std::string transport;  // "tcp", "p2p" (command sessions), "tcp-data", "p2p-data" (upload channels)
    uint32_t commandId = 0;
    uint16_t dataLength = 0;  // the D field as sent
    bool sumOk = true;        // false: the frame was recorded but not answered
    Bytes data;               // bytes 9 .. 3 + L (L - 6 bytes; may differ from D)
    Bytes bytes;              // the whole frame
};

enum class P2PMode { P2P = 0, Relay = 1, Lan = 2 };

// --- live media (see README.md, "Live media") ---------------------------------------------------------
enum class MediaStream { Video, Audio, All };
enum class MediaHeader { Auto, Old, New };   // Auto: by device type and firmware version
enum class AudioFormat { Auto, Ulaw, Amr };  // Auto: as the live start asks and the camera allows

// An object camera_sim sent (one picture, one u-law chunk or one AMR packet).
struct SentMediaObject {
    uint32_t timestamp = 0;
    uint32_t objectSize = 0;
    uint16_t symbolSize = 0, k = 0, repair = 0;  // 0 for AMR packets (no FEC)
    uint16_t firstSequence = 0;
    uint32_t packets = 0;
    std::string source;  // "clip_640x360", "ulaw" or "amr"
    uint32_t index = 0;  // picture of the clip, or byte offset in tone.ulaw / tone.amr
    uint8_t code = 0;    // video: resolution code 1, 2, 4; audio: codec 1 u-law, 2 AMR
    int form = 0;        // 0 old, 1 new block header form
};

struct MediaCounts {
    uint64_t objects = 0, packets = 0, lost = 0, duplicated = 0, reordered = 0, malformed = 0, sendFailures = 0;
    uint64_t bytes = 0;    // of the packets sent
    uint64_t pending = 0;  // packets the fault line still holds (jitter, reordering, stall)
};

// A talk-back datagram as it arrived.
struct TalkPacket {
    int64_t arrivalUs = 0;  // CLOCK_MONOTONIC microseconds (std::chrono::steady_clock on Linux)
    std::string transport;  // "udp" or "p2p"
    Bytes bytes;
};

// A talk-back chunk reassembled from its symbols.
struct TalkChunk {
    uint32_t timestamp = 0;
    int form = 0;
    uint8_t payloadType = 0;  // new form: payload type; old form: pkt_type
    uint16_t k = 0, symbolSize = 0;
    uint32_t objectSize = 0;
    uint32_t received = 0;    // distinct symbols
    uint32_t duplicates = 0;  // repeated symbols dropped
    int64_t firstUs = 0, lastUs = 0;
    bool complete = false;
    Bytes object;  // when complete
};

// The reply of a request can be shaped per request id; `anyRequest` matches every request.
constexpr uint32_t anyRequest = 0;
// A fault rule stays until it has hit `count` replies; `always` never runs out.
constexpr int always = -1;

class Control {
public:
    // Connects to a control socket: a UNIX-domain socket path, or "host:port" for TCP.
    explicit Control(const std::string& endpoint);
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // One raw control line; returns the text after "ok" (the way to reach commands newer than this
    // client). Multi-line answers are read by the typed calls below.
    std::string command(const std::string& line);

    // --- the camera itself -------------------------------------------------------------------------
    void setPassword(const std::string& password);
    // Firmware version bytes and product number (device type) of the version reply.
    void setVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t trial);
    void setDeviceType(uint16_t product);
    // Format major/minor of the all-status reply; the fields of later majors are left out.
    void setStatusFormat(uint16_t major, uint8_t minor);
    // A status item (ids of the camera status table: 1-7, 8-11 version, 12-16, 21, 22, 25-28, 32, 33,
    // 38-41). 255 is sent as a pair with flag 0 where the item travels as a (flag, value) pair.
    void setStatusItem(int item, uint8_t value);
    // Back to the state camera_sim started in (identity from the command line, no rules, no files);
    // the frame log and the connections stay.
    void reset();

    // --- replies -----------------------------------------------------------------------------------
    // The data of the reply to `requestId` (replaces the default reply data) for `count` replies.
    void setReplyData(uint32_t requestId, const Bytes& data, int count = always);
    // The default reply of `requestId` with its result byte set to `result`.
    void setResult(uint32_t requestId, uint8_t result, int count = always);
    // Answer `requestId` with another command id (for example 0x200FF, not supported).
    void setReplyId(uint32_t requestId, uint32_t replyId, int count = always);

    // --- faults (each applies to the next `count` replies to `requestId`) ----------------------------
    void delayReplies(std::chrono::milliseconds delay, uint32_t requestId = anyRequest, int count = 1);
    void dropReplies(uint32_t requestId = anyRequest, int count = 1);
    void notSupported(uint32_t requestId = anyRequest, int count = 1);
    void badSum(uint32_t requestId = anyRequest, int count = 1);
    // Outgoing frames written in pieces of `chunk` bytes with `pause` between the writes.
    void splitWrites(size_t chunk, std::chrono::milliseconds pause, uint32_t requestId = anyRequest, int count = 1);
    // The next `frames` outgoing frames (replies and notifications) leave in one write.
    void coalesceWrites(int frames);
    // `junk` goes out before the next reply, in the same write or in a write of its own.
    void junkBefore(const Bytes& junk, bool separateWrite, uint32_t requestId = anyRequest, int count = 1);
    // When `requestId` arrives, the connection that carried it is closed instead of answered.
    void closeOnRequest(uint32_t requestId, int count = 1);
    // Closes every command connection now (P2P sessions included).
    void closeConnections();
    // Whether keepalive requests (0x1000A) get their reply (0x2000A).
    void setKeepalive(bool answer);

    // --- P2P device ----------------------------------------------------------------------------------
    void setBusy(int connects);
    void setMode(P2PMode mode);
    // While on, connects stay pending (neither accepted nor refused).
    void setHold(bool hold);

    // --- unasked traffic (to every command connection) ------------------------------------------------
    void notify(uint32_t commandId, const Bytes& data);
    void sendRaw(const Bytes& bytes);

    // --- vision ---------------------------------------------------------------------------------------
    // Queues the data of the next vision reply notification (0x40017) that follows an accepted vision
    // command; with nothing queued the vision engine answers.
    void queueVisionReply(const Bytes& data);
    // A file the vision file download (0x10059) serves by type and name.
    void putFile(uint32_t type, const std::string& name, const Bytes& content);
    // Largest part of a vision file download (default 1024).
    void setFilePartSize(size_t bytes);
    // Part `part` (from 1) of the next downloads is not sent.
    void dropFilePart(uint32_t part);
    // The header announces `total` bytes whatever the file holds (0: the real size).
    void announceFileSize(uint32_t total);
    // After part `afterPart` of the next downloads, a second header announces `total` bytes in `parts`
    // parts (0: none), as a confused or hostile camera might.
    void sendFileHeaderAgain(uint32_t afterPart, uint32_t total, uint16_t parts);

    // --- firmware upload ------------------------------------------------------------------------------
    // Result and cause of the upload result (0x4001B) and of the update result (0x4001C).
    void setUploadResult(uint8_t result, uint8_t cause);
    void setUpdateResult(uint8_t result, uint8_t cause);
    // A progress notification (0x4001D) every `parts` parts received (0: none).
    void setProgressEvery(uint32_t parts);
    // Header and body of the last completed upload.
    Bytes uploadedImage();

    // --- local discovery ---------------------------------------------------------------------------
    // Every discovery request is answered with each reply of the list, which starts with one standard
    // 356-byte reply (identifier "SIMCAM0001", name "camera_sim").
    void clearDiscoveryReplies();
    void addDiscoveryReply(const DiscoveryReply& reply);
    // The discovery datagrams received so far, as they came.
    std::vector<Bytes> discoveryRequests();

    // --- live media ------------------------------------------------------------------------------------
    // UDP destination of the streams (empty: the address of the client's command connection).
    void setMediaAddress(const std::string& address);
    void setMediaHeader(MediaHeader form);
    // New-form blocks with the 12-byte extension.
    void setMediaExtension(bool on);
    void setAudioFormat(AudioFormat format);
    // Timestamp and sequence number of the first objects after a live start (to cross a wrap).
    void setMediaOrigin(uint32_t timestamp, uint16_t sequence);
    // Time from the live start reply to the first packet (default 200 ms).
    void setMediaStartDelay(std::chrono::milliseconds delay);
    // The camera's clock runs `ppm` parts per million fast (negative: slow).
    void setClockDrift(double ppm);
    void setMediaSeed(uint32_t seed);
    // No loss, reordering, duplicates, jitter, limits; one block a packet.
    void clearMediaFaults();
    void setBlocksPerPacket(MediaStream stream, uint32_t blocks);
    // Only the first `objects` objects of each live start are sent (0: no end).
    void limitMediaObjects(MediaStream stream, uint32_t objects);
    void setMediaLoss(MediaStream stream, double percent);
    // Of every `every` packets the first `length` are lost.
    void setMediaBurstLoss(MediaStream stream, uint32_t every, uint32_t length);
    void setMediaDuplicates(MediaStream stream, double percent);
    // That share of packets leaves behind the `depth` packets that follow it.
    void setMediaReorder(MediaStream stream, double percent, uint32_t depth);
    void setMediaJitter(MediaStream stream, std::chrono::milliseconds maxDelay);
    // The packets of the next `duration` are held and leave together when it ends.
    void stallMedia(MediaStream stream, std::chrono::milliseconds duration);
    // The packets of objects first to first + count - 1 of each live start leave `delay` late, behind those
    // of the objects that follow them.
    void holdMedia(MediaStream stream, uint32_t first, uint32_t count, std::chrono::milliseconds delay);
    // A malformed packet of the table (README.md) goes out before each of the next `count` objects' packets.
    void injectMalformed(MediaStream stream, const std::string& name, int count = 1);
    // The running live views switch to resolution index 0, 1 or 2 at the next IDR picture.
    void changeResolution(int index);
    std::vector<SentMediaObject> sentMedia(MediaStream stream);
    void clearSentMedia();
    MediaCounts mediaCounts(MediaStream stream);
    // "0", or "<views> <codec> <resolution> <magic> <p2p>" of the newest live view.
    std::string mediaStatus();

    // --- talk-back ----------------------------------------------------------------------------------
    std::vector<TalkPacket> talkPackets();
    std::vector<TalkChunk> talkChunks();
    // The chunks once `count` are complete, or those there are after `timeout`.
    std::vector<TalkChunk> waitTalkChunks(size_t count, std::chrono::milliseconds timeout);
    void clearTalk();

    // --- inspection -----------------------------------------------------------------------------------
    std::vector<ReceivedFrame> frames();
    std::vector<ReceivedFrame> frames(uint32_t commandId);
    void clearFrames();
    // The first frame with this id received since the last clear; waits up to `timeout` for it.
    std::optional<ReceivedFrame> waitFrame(uint32_t commandId, std::chrono::milliseconds timeout);
    // The same, and the frame leaves the log, the others stay: each frame is taken once.
    std::optional<ReceivedFrame> takeFrame(uint32_t commandId, std::chrono::milliseconds timeout);
    // The frames with this id once there are `count` of them, or those there are after `timeout`.
    std::vector<ReceivedFrame> waitFrames(uint32_t commandId, size_t count, std::chrono::milliseconds timeout);
    // Texts of run-command requests (recorded, never executed).
    std::vector<std::string> runCommands();
    // Open command connections (TCP and P2P).
    int connectionCount();
    bool waitConnections(int count, std::chrono::milliseconds timeout);

private:
    std::string readLine();
    std::vector<std::string> commandLines(const std::string& line);

    int fd_ = -1;
    std::string pending_;
};

}  // namespace camera_sim
