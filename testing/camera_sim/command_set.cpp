/*
 * Answers camera_sim's requests. Respond chooses a reply by request id, reads and writes the
 * shared settings under the state lock, and returns an Answer with the reply id, the data and any
 * follow-up frames. Only ids in the 0x1xxxx range get an answer: the reply id is the request id
 * plus 0x10000, and unknown requests get notSupportedReply. The vision request and the run command
 * are handled before the lock is taken. File downloads split a file into part frames, and upload
 * requests hand out a new handle for the upload.
 */
#include "command_set.h"

#include <algorithm>

namespace camera_sim {
namespace {

// A fixed-width field of the request; bytes the peer did not send read as 0.
Bytes Field(const Bytes& data, size_t at, size_t width)
{
    // Short requests are padded: taking 4 bytes at 6 from 8-byte data gives data[6], data[7], 0,
    // 0.
    Bytes out(width, 0);
    for (size_t i = 0; i < width && at + i < data.size(); ++i)
        out[i] = data[at + i];
    return out;
}

std::string Text(const Bytes& data, size_t at, size_t width)
{
    Bytes f = Field(data, at, width);
    // The text stops at the first zero byte, or at the field width when there is none.
    return std::string(f.begin(), std::find(f.begin(), f.end(), 0));
}

void PutPair(Bytes& out, uint8_t item)
{
    // Each item goes out as a present flag and then its value; an unknown item (255) becomes 0, 0.
    out.push_back(item == 255 ? 0 : 1);
    out.push_back(item == 255 ? 0 : item);
}

// The all-status reply: format major (low byte first), minor, two unused bytes, then the fields the
// major carries; no result byte.
Bytes StatusReply(const Settings& s)
{
    auto item = [&](int id) { return s.items[static_cast<size_t>(id)]; };
    // The major is written low byte first, so major 11 gives 0B 00.
    Bytes d{static_cast<uint8_t>(s.statusMajor), static_cast<uint8_t>(s.statusMajor >> 8), s.statusMinor, 0, 0};
    for (int id = 1; id <= 7; ++id)
        PutPair(d, item(id));
    // Item 8 stands for the whole version block: when it is unknown, a 0 flag is followed by four
    // zero bytes.
    bool version = item(8) != 255;
    d.push_back(version ? 1 : 0);
    for (int id = 8; id <= 11; ++id)
        d.push_back(version ? item(id) : 0);
    for (int id : {12, 13, 14, 15})
        PutPair(d, item(id));
    const std::pair<int, std::vector<int>> pairsFrom[] = {
        {2, {16}}, {3, {21}}, {4, {22}}, {5, {25, 26, 27, 28}}, {6, {32}}, {7, {33}},
    };
    // Each newer major adds pairs in this order. Major 5, for example, carries items 16, 21, 22
    // and 25 to 28 after the fixed part.
    for (const auto& [major, ids] : pairsFrom)
        if (s.statusMajor >= major)
            for (int id : ids)
                PutPair(d, item(id));
    for (int id = 38; id <= 41; ++id)
        if (s.statusMajor >= id - 30)  // majors 8 to 11 add items 38 to 41, one byte each
            d.push_back(item(id));
    return d;
}

void PutVersion(Bytes& d, const std::array<uint8_t, 4>& v) { d.insert(d.end(), v.begin(), v.end()); }

Bytes FileHeader(uint8_t result, uint32_t total, uint8_t seq, uint16_t parts, int32_t deviceResult)
{
    // Header layout: the result, the big-endian total, the sequence, the big-endian part count,
    // then the big-endian device result.
    Bytes d{result};
    PutBe32(d, total);
    d.push_back(seq);
    PutBe16(d, parts);
    PutBe32(d, static_cast<uint32_t>(deviceResult));
    return d;
}

// The vision file download: header 0x20059 (result, total, sequence, parts, device result), then the
// parts 0x80004 (sequence, part number, length, bytes). A file put there by the control socket, else one
// of the vision unit's by name.
Answer FileDownload(const Bytes& req, Settings& s, vision::Engine& vision)
{
    // The request is a sequence byte, a 4-byte type, a 2-byte name length and the name; a length
    // above 256 is cut to 256.
    uint8_t seq = req.empty() ? 0 : req[0];
    uint32_t type = GetBe32(req, 1);
    size_t nameLength = std::min<size_t>(GetBe16(req, 5), 256);
    std::string name = Text(req, 7, nameLength);
    Answer a;
    a.replyId = 0x20059;
    auto file = s.files.find({type, name});
    // A file stored under the exact type and name comes first. The vision unit is asked only when
    // none is stored, and it is asked by name alone.
    const std::optional<Bytes> visionFile = file == s.files.end() ? vision.downloadFile(name) : std::nullopt;
    if (file == s.files.end() && !visionFile) {
        // The failure header has result 2, device result -11, and zero for both the total and the
        // part count.
        a.data = FileHeader(2, 0, seq, 0, -11);  // no such file
        return a;
    }
    const Bytes& content = visionFile ? *visionFile : file->second;
    // A part frame holds at most 1400 - 10 - 7 bytes of the file.
    size_t partSize = std::clamp<size_t>(s.filePartSize, 1, maxFrame - 17);
    // Parts round up: a 2500-byte file with part size 1024 gives parts of 1024, 1024 and 452
    // bytes. An empty file gives no parts, only the header. A part size of 0 is clamped to 1.
    uint32_t parts = static_cast<uint32_t>((content.size() + partSize - 1) / partSize);
    // A nonzero announceFileSize replaces the true size in the header, so the total announced need
    // not match the parts sent.
    a.data = FileHeader(1, s.announceFileSize ? s.announceFileSize : static_cast<uint32_t>(content.size()), seq,
                        static_cast<uint16_t>(parts), 0);
    const auto& again = s.fileHeaderAgain;
    for (uint32_t part = 1; part <= parts; ++part) {
        // With afterPart 2, a second header with the configured total and part count goes between
        // parts 2 and 3.
        if (again.afterPart != 0 && part == again.afterPart + 1)
            a.followUps.push_back({0x20059, FileHeader(1, again.total, seq, again.parts, 0)});
        // A dropped part leaves a gap, and the parts after it keep their own numbers. Because
        // parts start at 1, the value 0 drops nothing.
        if (part == s.dropFilePart)
            continue;
        size_t at = (part - 1) * partSize;
        size_t length = std::min(partSize, content.size() - at);
        // Each part is the sequence, the big-endian part number, the big-endian length, then the
        // bytes.
        Bytes d{seq};
        PutBe16(d, static_cast<uint16_t>(part));
        PutBe32(d, static_cast<uint32_t>(length));
        d.insert(d.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                 content.begin() + static_cast<std::ptrdiff_t>(at + length));
        a.followUps.push_back({0x80004, std::move(d)});
    }
    return a;
}

Answer FirmwareUpload(const Bytes& req, Settings& s, const SessionKind& kind)
{
    Answer a;
    a.replyId = 0x2005D;
    UploadStart up;
    // Handles go up by one per request and survive reset, so each upload in a run gets a new one.
    up.handle = s.nextUploadHandle++;
    // Request layout: a sequence byte, a 128-byte image header, the big-endian body size at 129,
    // then the part count at 133.
    up.header = Field(req, 1, 128);
    up.bodySize = GetBe32(req, 129);
    up.parts = GetBe32(req, 133);
    // The reply is result 1, the echoed sequence, the handle, then where the data should go: the
    // P2P upload channel on P2P sessions, else the upload port.
    a.data = {1, req.empty() ? uint8_t{0} : req[0]};
    PutBe32(a.data, up.handle);
    PutBe16(a.data, kind.p2p ? p2pUploadChannel : kind.uploadPort);
    a.upload = std::move(up);
    return a;
}

}  // namespace

Answer Respond(const Frame& request, CameraState& state, vision::Engine& vision, const SessionKind& kind)
{
    const uint32_t id = request.commandId;
    const Bytes& req = request.data;
    Answer a;
    // Ids outside 0x1xxxx get no reply at all.
    if ((id & 0xF0000) != 0x10000) {
        a.reply = false;
        return a;
    }
    // For example, 0x10024 is answered with 0x20024.
    a.replyId = id + 0x10000;
    if (id == 0x10055) {
        // The engine may take its time; it runs outside the state lock.
        Bytes reply = state.with([](Settings& s) {
            Bytes queued;
            // Queued vision replies are used first, one per request, in the order they were
            // queued. An empty queue, or an empty queued entry, falls through to the engine.
            if (!s.visionReplies.empty()) {
                queued = std::move(s.visionReplies.front());
                s.visionReplies.pop_front();
            }
            return queued;
        });
        vision::Answer va = reply.empty() ? vision.handle(req) : vision::Answer{true, std::move(reply), {}};
        // The request itself gets result 1. The vision data goes as a 0x40017 follow-up with the
        // engine's delay, and only when the answer asks for it.
        a.data = {1};
        if (va.send)
            a.followUps.push_back({0x40017, std::move(va.data), va.delay});
        return a;
    }
    if (id == 0x10023) {
        // Run commands are recorded under their own lock call rather than inside with, and the
        // text is read from at most 1200 bytes.
        state.recordRunCommand(Text(req, 0, 1200));
        a.data = {1};
        return a;
    }
    return state.with([&](Settings& s) {
        auto item = [&](int n) -> uint8_t& { return s.items[static_cast<size_t>(n)]; };
        // A missing argument reads as 0.
        const uint8_t arg = req.empty() ? 0 : req[0];
        // Every case starts from result byte 1 and adds its data after it; the failure cases
        // replace that byte with 2.
        a.data = {1};
        switch (id) {
        case 0x10001:  // firmware version and product
            PutVersion(a.data, s.version);
            PutBe16(a.data, s.product);
            break;
        case 0x10002:  // firmware update: cause
            a.data.push_back(0);
            break;
        case 0x1001D:  // check firmware update: the newest version and a cause
            PutVersion(a.data, s.version);
            a.data.push_back(0);
            break;
        case 0x1001E:
            item(12) = arg;
            break;
        case 0x1001F:
            a.data.push_back(item(12));
            break;
        case 0x10020:
            item(13) = arg;
            break;
        case 0x10021:
            a.data.push_back(item(13));
            break;
        case 0x10024:
            a.data = StatusReply(s);
            break;
        case 0x10027:  // talk mode stop: the block timestamp
            PutBe32(a.data, GetBe32(req, 0));
            break;
        case 0x10028:
            item(16) = arg;
            break;
        case 0x10029:
            a.data.push_back(item(16));
            break;
        case 0x10030:
            // The cast wraps -52 to the byte 204 (0xCC).
            a.data.push_back(static_cast<uint8_t>(-52));
            break;     // RSSI in dBm
        case 0x1003A:  // format storage: started, then done
            a.followUps.push_back({0x40014, {0}});
            a.followUps.push_back({0x40014, {1}});
            break;
        case 0x1003B: {  // recording information: 32 GB card, a quarter used
            // 32 << 30 is 0x800000000. Each value goes out as two big-endian halves, so the total
            // is 00 00 00 08 00 00 00 00.
            const uint64_t total = 32ull << 30, used = total / 4;
            a.data.push_back(1);
            for (uint64_t v : {total, used, total - used}) {
                PutBe32(a.data, static_cast<uint32_t>(v >> 32));
                PutBe32(a.data, static_cast<uint32_t>(v));
            }
            PutBe32(a.data, 12);         // bytes 26-29
            a.data.push_back(item(25));  // 30: storage status
            a.data.push_back(0);         // 31
            a.data.push_back(0);         // 32
            a.data.push_back(2);         // 33
            PutBe32(a.data, 0);          // 34-37
            break;
        }
        case 0x1004C:
            s.sdSetting = arg;
            break;
        case 0x1004E:
            a.data.push_back(s.sdSetting);
            break;
        case 0x10052:
            s.micSensitivity = arg;
            break;
        case 0x10053:
            a.data.push_back(s.micSensitivity);
            break;
        case 0x10056:
            // An empty request stores a count of zero, so a later get still returns a count byte.
            s.motionRegions = req.empty() ? Bytes{0} : req;
            break;
        case 0x10057:
            a.data.insert(a.data.end(), s.motionRegions.begin(), s.motionRegions.end());
            break;
        case 0x10058:
            a.data.insert(a.data.end(), {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
            break;
        case 0x10059:
            // The download and upload requests build their own answers from scratch.
            return FileDownload(req, s, vision);
        case 0x1005D:
            return FirmwareUpload(req, s, kind);
        case 0x1005F:
            // The time is a big-endian year followed by the month, day, hour, minute and second
            // bytes; missing bytes read as 0.
            s.time = CameraTime{GetBe16(req, 0),     Field(req, 2, 1)[0], Field(req, 3, 1)[0],
                                Field(req, 4, 1)[0], Field(req, 5, 1)[0], Field(req, 6, 1)[0]};
            break;
        case 0x10060:
            PutBe16(a.data, s.time.year);
            a.data.insert(a.data.end(), {s.time.month, s.time.day, s.time.hour, s.time.minute, s.time.second});
            break;
        case 0x10061:  // pairing password: current, new
            // The password changes only when the current one matches, comparing each 65-byte field
            // up to its first zero; a mismatch gives result 2.
            if (Text(req, 0, 65) == s.password)
                s.password = Text(req, 65, 65);
            else
                a.data = {2};
            break;
        case 0x10062:
            // Checks the password without changing it.
            if (Text(req, 0, 65) != s.password)
                a.data = {2};
            break;
        case 0x10065:
            s.exposureTenths = static_cast<int32_t>(GetBe32(req, 0));
            break;
        case 0x10066:
            PutBe32(a.data, static_cast<uint32_t>(s.exposureTenths));
            break;
        case 0x10067:
            s.cameraName = Field(req, 0, 256);
            break;
        case 0x10068: {
            Bytes name = s.cameraName;
            // The name is always sent as 256 bytes, cut or padded with zeros.
            name.resize(256, 0);
            a.data.insert(a.data.end(), name.begin(), name.end());
            break;
        }
        // Requests answered with the result byte alone (the media side adds the live start's audio port).
        case 0x10005:
        case 0x10006:
        case 0x1000A:
        case 0x1000B:
        case 0x10026:
        case 0x10034:
        case 0x10048:
        case 0x10054:
        case 0x1005A:
        case 0x1006B:
            break;
        default:
            // Unknown requests get notSupportedReply with no data, not even a result byte.
            a.replyId = notSupportedReply;
            a.data.clear();
            break;
        }
        return a;
    });
}

}  // namespace camera_sim
