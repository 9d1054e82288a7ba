/*
 * Simulates the vision unit's request and reply protocol. handle checks the framing (0x7E, code,
 * LE32 payload length). It then sends the 0xFF block fetches to answerBlock and the other codes to
 * answerCommand. A command's result data is kept in pending_ under its code. Its reply header
 * announces the total and the number of 1024-byte blocks, and the data is then fetched block by
 * block with that code. The engine also keeps the scenes shown at each detection, the face album
 * (users_), stored files, open uploads and stored settings. Public entry points lock mutex_, and
 * the private helpers run with it already held.
 */
#include "vision_unit.h"

#include "jpeg_image.h"

#include <algorithm>
#include <cstdio>

namespace camera_sim::vision {
namespace {

constexpr uint8_t start = 0x7E;
constexpr uint8_t blockFetch = 0xFF;
// Size of a data block. For example, 1610 bytes of data are fetched as block 0 (1024 bytes) and
// block 1 (586 bytes).
constexpr size_t block = 1024;
// Upload size limit: 2 MiB.
constexpr size_t largestFile = 0x200000;
// Face data items are 0..9, one bit each in a user's 16-bit dataBits.
constexpr int lastDataItem = 9;
constexpr uint16_t albumMask = 0x01, jpegMask = 0x20;

uint32_t GetLe32(const Bytes& b, size_t at) { return LeIn(b, at).u32(); }

void SetLe32(Bytes& b, size_t at, uint32_t v)
{
    // Writes nothing when the field would run past the end, as in a header shortened by a fault.
    if (b.size() < at + 4)
        return;
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The 14-byte reply header: start, status, length 8, total and block count. For total 1610 the
// count is (1610 + 1023) / 1024 = 2, and for total 0 it is 0.
Bytes Header(uint8_t status, size_t total)
{
    Bytes h = {start, status};
    PutLe32(h, 8);
    PutLe32(h, static_cast<uint32_t>(total));
    PutLe32(h, static_cast<uint32_t>((total + block - 1) / block));
    return h;
}

Bytes Le32(int32_t v)
{
    Bytes b;
    PutLe32(b, static_cast<uint32_t>(v));
    return b;
}

// A fixed text field is read up to its first zero byte, or whole if it has none.
std::string Text(const Bytes& field) { return std::string(field.begin(), std::find(field.begin(), field.end(), 0)); }

// The settings, schedules and rules the camera only stores and gives back: the set command, its get
// command, the key bytes both start with (entry, rule or area index) and the size of the stored data.
struct StoredKind {
    uint8_t set, get;
    size_t key, size;
};

const std::vector<StoredKind>& StoredKinds()
{
    static const std::vector<StoredKind> kinds = [] {
        std::vector<StoredKind> k = {
            {0x01, 0x02, 0, 4},  {0x03, 0x04, 0, 1},  {0x40, 0x41, 0, 10}, {0x42, 0x43, 0, 16},
            {0x44, 0x45, 0, 17}, {0x80, 0x81, 0, 23}, {0x82, 0x83, 1, 13}, {0x90, 0x91, 1, 29},
        };
        // Beyond the fixed entries, three types of five steps each are added. For type t and step
        // s the set code is 0xA0 + 10t + s and the get code is 0xA5 + 10t + s. For example, type 1
        // step 1 gives set 0xAB and get 0xB0, with a 1-byte key and 16 bytes of data. Only type 1
        // has a key.
        const size_t triggerSize[3] = {8, 16, 4};
        for (int type = 0; type < 3; ++type) {
            const size_t sizes[5] = {1, triggerSize[type], 21, 12, 251};
            for (int step = 0; step < 5; ++step)
                k.push_back({static_cast<uint8_t>(0xA0 + 10 * type + step),
                             static_cast<uint8_t>(0xA5 + 10 * type + step), type == 1 ? 1u : 0u, sizes[step]});
        }
        return k;
    }();
    return kinds;
}

const Scene& NoScene()
{
    // Static, so the returned reference stays valid: it is the empty scene seen when no scene was
    // added.
    static const Scene none;
    return none;
}

}  // namespace

Engine::Engine() = default;

Answer Engine::handle(const Bytes& packet)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Answer a;
    // The length field must equal the bytes after the 6-byte head exactly. Any mismatch gets a
    // refused header announcing no data.
    if (packet.size() < 6 || packet[0] != start || GetLe32(packet, 2) != packet.size() - 6) {
        a.data = Header(badRequestStatus, 0);
        return a;
    }
    const Bytes payload(packet.begin() + 6, packet.end());
    a.data = packet[1] == blockFetch ? answerBlock(payload, a) : answerCommand(packet[1], payload, a);
    // Called after every packet, under the lock, so an album change made by the packet is saved.
    saveAlbum();
    return a;
}

Bytes Engine::answerCommand(uint8_t code, const Bytes& payload, Answer& answer)
{
    Result res;
    // A Status fault refuses the command before it runs, so nothing changes.
    if (auto refusal = faults_.take(code, headerReply, FaultKind::Status)) {
        res.status = static_cast<uint8_t>(refusal->value);
    } else {
        const auto cut = faults_.take(code, headerReply, FaultKind::Truncate);
        res = run(code, payload, cut ? cut->value : 0);
        // A Number fault replaces the data only when the command succeeded.
        if (auto number = faults_.take(code, headerReply, FaultKind::Number); number && res.status == 0)
            res.data = Le32(number->value);
    }
    // A failed command removes the code's earlier data, so fetching a block of it is then refused.
    if (res.status == 0)
        pending_[code] = res.data;
    else
        pending_.erase(code);
    Bytes reply = Header(res.status, res.status == 0 ? res.data.size() : 0);
    // At most one reply-shaping fault applies to a reply.
    if (auto f = faults_.take(code, headerReply))
        applyFault(*f, reply, answer, false);
    return reply;
}

Bytes Engine::answerBlock(const Bytes& payload, Answer& answer)
{
    LeIn in(payload);
    const uint8_t code = in.u8();
    const auto index = static_cast<int32_t>(in.u32());
    // The fetch payload must be exactly the code (1 byte) and the block index (4 bytes).
    if (payload.size() != 5)
        return Header(badRequestStatus, 0);
    if (auto refusal = faults_.take(code, index, FaultKind::Status))
        return {start, static_cast<uint8_t>(refusal->value), 0, 0, 0, 0};
    const auto it = pending_.find(code);
    // For 1610 bytes, index 1 starts at 1024 and is served, while index 2 starts at 2048 and is
    // refused. pending_ is kept, so a block can be fetched again.
    if (it == pending_.end() || index < 0 || static_cast<size_t>(index) * block >= it->second.size())
        return {start, badRequestStatus, 0, 0, 0, 0};
    const Bytes& data = it->second;
    const size_t from = static_cast<size_t>(index) * block;
    const size_t length = std::min(block, data.size() - from);
    Bytes reply = {start, 0};
    PutLe32(reply, static_cast<uint32_t>(length));
    reply.insert(reply.end(), data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + length));
    if (auto f = faults_.take(code, index))
        applyFault(*f, reply, answer, true);
    return reply;
}

void Engine::applyFault(const Fault& f, Bytes& reply, Answer& answer, bool isBlock)
{
    switch (f.kind) {
    case FaultKind::NoReply:
        answer.send = false;
        break;
    case FaultKind::Late:
        answer.delay = std::chrono::milliseconds(f.value);
        break;
    case FaultKind::WrongStart:
        reply[0] = 0x7F;
        break;
    case FaultKind::HeaderLength:
        // A negative value gives an empty reply, and a larger value pads with zero bytes.
        reply.resize(static_cast<size_t>(std::max(0, f.value)));
        break;
    // Total and Blocks exist only in the header, at offsets 6 and 10. On a block reply they change
    // nothing.
    case FaultKind::Total:
        if (!isBlock)
            SetLe32(reply, 6, GetLe32(reply, 6) + static_cast<uint32_t>(f.value));
        break;
    case FaultKind::Blocks:
        if (!isBlock)
            SetLe32(reply, 10, GetLe32(reply, 10) + static_cast<uint32_t>(f.value));
        break;
    case FaultKind::BlockLength:
        // On a block reply this is the block's length. On a header it is the header's length field
        // of 8.
        SetLe32(reply, 2, GetLe32(reply, 2) + static_cast<uint32_t>(f.value));
        break;
    case FaultKind::Empty:
        reply.clear();
        break;
    case FaultKind::Status:
    case FaultKind::Truncate:
    case FaultKind::Number:
        break;  // taken where the command runs
    }
}

Engine::Result Engine::run(uint8_t code, const Bytes& payload, int32_t truncateBy)
{
    LeIn in(payload);
    switch (code) {
    case 0x00:
        return passThrough(payload, truncateBy);
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x1F:
    case 0x28:
    case 0x32:
    case 0x60:
    case 0x61:
        return fileCommand(code, in, payload.size());
    case 0x20:
    case 0x21:
    case 0x22:
        return uploadCommand(code, in, payload.size());
    case 0x50:
        return payload.size() == 3 ? registerFace(in) : Result{badRequestStatus, {}};
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
        return albumCommand(code, in, payload.size());
    default:
        break;
    }
    // Codes without a case of their own may be set or get codes of the stored settings; any other
    // code is refused.
    if (auto r = stored(code, payload))
        return *r;
    return {badRequestStatus, {}};
}

Engine::Result Engine::passThrough(const Bytes& payload, int32_t truncateBy)
{
    LeIn in(payload);
    const uint8_t mark = in.u8(), inner = in.u8();
    const uint16_t length = in.u16();
    // The inner command is 0xFE, its code, an LE16 length and that many bytes, so the payload must
    // be 4 + length bytes. For example, detect is {0xFE, 0x04, 3, 0, mask low, mask high, 0}.
    if (mark != 0xFE || payload.size() != 4u + length)
        return {badRequestStatus, {}};
    // Successful inner commands answer 0xFE, the inner code and four zero bytes, plus any data
    // they append.
    Bytes data = {0xFE, inner, 0, 0, 0, 0};
    switch (inner) {
    case 0x04: {
        const uint16_t mask = in.u16();
        if (length != 3 || in.u8() != 0)
            return {badRequestStatus, {}};
        return detect(mask, truncateBy);
    }
    case 0x11: {
        const int user = in.u16(), item = in.u8();
        if (length != 3 || user > lastUser || item > lastDataItem)
            return {badRequestStatus, {}};
        // Clears one data item. A user left with no bits stays in the album but is no longer
        // recognised.
        users_[user].dataBits = static_cast<uint16_t>(users_[user].dataBits & ~(1u << item));
        return {0, data};
    }
    case 0x12: {
        const int user = in.u16();
        if (length != 2 || user > lastUser)
            return {badRequestStatus, {}};
        users_.erase(user);
        return {0, data};
    }
    case 0x13:
        if (length != 0)
            return {badRequestStatus, {}};
        users_.clear();
        return {0, data};
    case 0x15: {
        const int user = in.u16();
        if (length != 2 || user > lastUser)
            return {badRequestStatus, {}};
        const auto it = users_.find(user);
        // An unknown user answers data bits 0.
        PutLe16(data, it == users_.end() ? 0 : it->second.dataBits);
        return {0, data};
    }
    default:
        return {badRequestStatus, {}};
    }
}

Engine::Result Engine::detect(uint16_t mask, int32_t truncateBy)
{
    nextShot();
    Bytes data = EncodeDetection(currentScene(), mask);
    // Truncation drops the last truncateBy bytes, leaving an empty result when that is more than
    // there is. For example, 1610 cut by 10 gives 1600, and the header then announces 1600.
    if (truncateBy > 0)
        data.resize(data.size() > static_cast<size_t>(truncateBy) ? data.size() - static_cast<size_t>(truncateBy) : 0);
    // Any earlier detection image stays as a stored file; the next request for an image draws a
    // new one.
    detectionImage_ = -1;  // drawn when it is asked for
    return {0, std::move(data)};
}

void Engine::nextShot()
{
    if (scenes_.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    const Shot& shot = scenes_[shown_];
    // A time scene ends when its time has passed; otherwise it ends after its detection count.
    // shownDetections_ counts the detections already shown, including the current one.
    const bool over =
        shot.lasting.count() > 0 ? now - shownSince_ >= shot.lasting : shownDetections_ >= shot.detections;
    // The first detection shows scene 0. After that the engine moves on only when the current
    // scene is over and there is a next scene or looping is on; otherwise the last scene repeats.
    // For example, scenes of 2 and 1 detections with loop on show 0, 0, 1, 0, 0, 1, 0.
    if (!started_ || (over && (shown_ + 1 < scenes_.size() || loop_))) {
        shown_ = started_ ? (shown_ + 1) % scenes_.size() : 0;
        started_ = true;
        shownDetections_ = 0;
        shownSince_ = now;
    }
    ++shownDetections_;
    // Rebuilt at every detection, so album changes show from the next detection on.
    seen_ = Seen(scenes_[shown_].scene);
}

Scene Engine::Seen(const Scene& scene) const
{
    // Staged scenes are rebuilt with the album's recognition, while random scenes are used as
    // stored.
    return scene.staged ? StagedScene(scene.people, [this](int person) { return recognise(person); }) : scene;
}

int Engine::recognise(int person) const
{
    // users_ is ordered by id, so if two users share a person the lowest id wins. Users with no
    // data bit set are skipped.
    for (const auto& [id, user] : users_)
        if (user.person == person && user.dataBits != 0)
            return id;
    return -1;
}

// Before the first detection the camera already sees the first scene.
const Scene& Engine::currentScene()
{
    if (scenes_.empty())
        return NoScene();
    // Built without advancing, so a registration before the first detection sees the first scene.
    if (!started_)
        seen_ = Seen(scenes_.front().scene);
    return seen_;
}

Engine::Result Engine::registerFace(LeIn& in)
{
    const int user = in.u16(), item = in.u8();
    // The user id must be at most lastUser and the item at most 9.
    if (user > lastUser || item > lastDataItem)
        return {badRequestStatus, {}};
    const Scene& scene = currentScene();
    // Status 1 means no face is seen and status 2 means more than one face; only one face can be
    // registered.
    if (scene.faces.empty())
        return {1, {}};
    if (scene.faces.size() > 1)
        return {2, {}};
    const Face& face = scene.faces.front();
    users_[user].dataBits = static_cast<uint16_t>(users_[user].dataBits | (1u << item));
    if (scene.staged)
        users_[user].person = scene.people.front();
    char name[40];
    // For example, user 9 item 0 gives "face_009_0.jpg".
    std::snprintf(name, sizeof name, "face_%03d_%d.jpg", user, item);
    // A staged scene's registered image is the whole picture, as the camera took it.
    const int32_t id = files_.add(jpegMask, name,
                                  !image_.empty() ? image_
                                  : scene.staged  ? SceneJpeg(scene)
                                                  : FaceJpeg(face));
    Bytes data;
    // The reply data is the face box as four LE16 values followed by the new file's LE32 id: 12
    // bytes.
    for (int16_t v : {face.box.x, face.box.y, face.box.size, face.box.confidence})
        PutLe16(data, static_cast<uint16_t>(v));
    PutLe32(data, static_cast<uint32_t>(id));
    return {0, data};
}

Engine::Result Engine::fileCommand(uint8_t code, LeIn& in, size_t payloadSize)
{
    static const std::map<uint8_t, size_t> sizes = {{0x0F, 1}, {0x10, 2}, {0x11, 6}, {0x12, 4}, {0x13, 4},
                                                    {0x1F, 4}, {0x28, 4}, {0x32, 0}, {0x60, 0}, {0x61, 0}};
    // Each code needs an exact payload size. sizes.at cannot throw here, because run sends only
    // these codes.
    if (payloadSize != sizes.at(code))
        return {badRequestStatus, {}};
    if (code == 0x0F) {
        const int index = in.u8();
        // Text index 0..13, answered in a 256-byte text field.
        if (index > 13)
            return {badRequestStatus, {}};
        Bytes text;
        PutText(text, "camera_sim vision unit, text " + std::to_string(index), 256);
        return {0, text};
    }
    if (code == 0x10)
        return {0, Le32(files_.count(in.u16()))};
    if (code == 0x11) {
        const auto index = static_cast<int32_t>(in.u32());
        // The u32 read comes before the u16 read here, matching the payload order of index and
        // then mask.
        return {0, Le32(files_.idAt(index, in.u16()))};
    }
    if (code == 0x32)
        return {0, Le32(files_.newest())};
    if (code == 0x60 || code == 0x61) {
        const StoredFile& image = detectionImage();
        // 0x60 answers the detection image's size and 0x61 its file id, drawing the image first if
        // needed.
        return {0, Le32(code == 0x61 ? image.id : static_cast<int32_t>(image.data.size()))};
    }
    const auto id = static_cast<int32_t>(in.u32());
    const StoredFile* file = files_.find(id);
    if (!file)
        return {noFileStatus, {}};
    switch (code) {
    case 0x12: {
        Bytes name;
        PutText(name, file->name, 40);
        return {0, name};
    }
    case 0x13:
        return {0, Le32(static_cast<int32_t>(file->data.size()))};
    case 0x1F:
        return {0, file->data};
    default:  // 0x28
        // Forgetting a deleted detection image makes the next request draw a new one.
        if (id == detectionImage_)
            detectionImage_ = -1;
        files_.remove(id);
        return {0, {}};
    }
}

// Drawn once per detection, when it is first asked for.
const StoredFile& Engine::detectionImage()
{
    // Added as a stored file named detection.jpg. The image set by the control line is used in
    // place of a drawing of the scene.
    if (detectionImage_ == -1)
        detectionImage_ = files_.add(jpegMask, "detection.jpg", image_.empty() ? SceneJpeg(currentScene()) : image_);
    return *files_.find(detectionImage_);
}

std::optional<Bytes> Engine::downloadFile(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // "ImageTemp.jpg" is the current detection image and is drawn if needed.
    if (name == "ImageTemp.jpg")
        return detectionImage().data;
    // Tries all 16 single-bit masks in order, and the lowest mask holding the name wins. The loop
    // ends when the shift past 0x8000 leaves 0.
    for (uint16_t mask = 1; mask != 0; mask = static_cast<uint16_t>(mask << 1))
        if (const StoredFile* f = files_.byName(mask, name))
            return f->data;
    return std::nullopt;
}

Engine::Result Engine::uploadCommand(uint8_t code, LeIn& in, size_t payloadSize)
{
    if (code == 0x20) {
        const uint16_t mask = in.u16();
        const uint32_t size = in.u32();
        const std::string name = Text(in.take(40));
        // Exactly one bit must be set. For example, 0x20 & 0x1F is 0, while 0x21 & 0x20 is not.
        const bool oneKind = mask != 0 && (mask & (mask - 1)) == 0;
        // The start payload is mask (2), size (4) and name (40): 46 bytes.
        if (payloadSize != 46 || !oneKind || size == 0 || size > largestFile || name.empty())
            return {badRequestStatus, {}};
        const int32_t id = nextTransfer_++;
        // The file's bytes start zeroed and are filled in by 0x21 blocks.
        uploads_[id] = Upload{mask, name, Bytes(size, 0), 0};
        return {0, Le32(id)};
    }
    const auto id = static_cast<int32_t>(in.u32());
    const auto it = uploads_.find(id);
    if (it == uploads_.end())
        return {badRequestStatus, {}};
    Upload& up = it->second;
    if (code == 0x21) {
        const uint32_t index = in.u32(), length = in.u32();
        const size_t from = static_cast<size_t>(index) * block;
        // A block carries id (4), index (4), length (4) and then the data. Its length must be a
        // full 1024 bytes or the tail that is left. For a 1500-byte file, block 1 starts at 1024
        // and must carry 476 bytes.
        if (payloadSize < 12 || payloadSize != 12 + length || from >= up.data.size() ||
            length != std::min(block, up.data.size() - from))
            return {badRequestStatus, {}};
        const Bytes part = in.take(length);
        std::copy(part.begin(), part.end(), up.data.begin() + static_cast<long>(from));
        up.received += length;
        return {0, {}};
    }
    // 0x22: the upload is complete
    if (payloadSize != 4 || up.received != up.data.size())
        return {badRequestStatus, {}};
    files_.add(up.mask, up.name, std::move(up.data));
    uploads_.erase(it);
    return {0, {}};
}

Engine::Result Engine::albumCommand(uint8_t code, LeIn& in, size_t payloadSize)
{
    switch (code) {
    case 0x51: {
        const int user = in.u16();
        // Payload is the user (2 bytes) and a 44-byte name.
        if (payloadSize != 46 || user > lastUser)
            return {badRequestStatus, {}};
        users_[user].name = Text(in.take(44));
        return {0, {}};
    }
    case 0x52: {
        const int user = in.u16();
        if (payloadSize != 2 || user > lastUser)
            return {badRequestStatus, {}};
        const auto it = users_.find(user);
        Bytes name;
        // An unknown user answers an empty name field.
        PutText(name, it == users_.end() ? "" : it->second.name, 44);
        return {0, name};
    }
    default:
        break;
    }
    if (payloadSize != 0)
        return {badRequestStatus, {}};
    if (code == 0x53) {
        // Writes the album in camera form as a stored album file.
        files_.add(albumMask, "album.dat", albumBytes(AlbumForm::camera));
        return {0, {}};
    }
    if (code == 0x54) {
        const StoredFile* f = files_.byName(albumMask, "AlbumTemp.dat");
        // Loads from the stored AlbumTemp.dat. The command is refused when the file is absent or
        // its contents are rejected.
        return {f && loadAlbum(f->data, AlbumForm::camera) ? uint8_t{0} : badRequestStatus, {}};
    }
    ++saves_;  // 0x55
    return {0, {}};
}

// The album file: per user its id (2 bytes), data bits (2) and 44-byte name. The kept form has, between
// the data bits and the name, the person the face was registered from plus one (2 bytes, 0: none).
Bytes Engine::albumBytes(AlbumForm form) const
{
    Bytes out;
    for (const auto& [id, user] : users_) {
        PutLe16(out, static_cast<uint32_t>(id));
        PutLe16(out, user.dataBits);
        if (form == AlbumForm::kept)
            PutLe16(out, static_cast<uint32_t>(user.person + 1));
        PutText(out, user.name, 44);
    }
    return out;
}

bool Engine::loadAlbum(const Bytes& bytes, AlbumForm form)
{
    // Each entry is 50 bytes in kept form and 48 in camera form. A size that is not a whole number
    // of entries is rejected.
    const size_t userSize = form == AlbumForm::kept ? 50 : 48;
    if (bytes.size() % userSize != 0)
        return false;
    std::map<int, User> loaded;
    LeIn in(bytes);
    while (in.left()) {
        const int id = in.u16();
        const uint16_t bits = in.u16();
        int person;
        if (form == AlbumForm::kept) {
            person = in.u16() - 1;
        } else {
            // The camera form carries no person, so an id already in the album keeps its person;
            // other ids get none.
            const auto known = users_.find(id);
            person = known == users_.end() ? -1 : known->second.person;
        }
        const std::string name = Text(in.take(44));
        // The album is replaced only after every entry passes these checks, so a bad entry leaves
        // the album unchanged. Input with no entries empties it. With a repeated id, the later
        // entry wins.
        if (id > lastUser || person > lastPerson)
            return false;
        loaded[id] = User{name, bits, person};
    }
    users_ = std::move(loaded);
    return true;
}

std::optional<Engine::Result> Engine::stored(uint8_t code, const Bytes& payload)
{
    for (const StoredKind& k : StoredKinds()) {
        if (code == k.set) {
            if (payload.size() != k.key + k.size)
                return Result{badRequestStatus, {}};
            const Bytes key(payload.begin(), payload.begin() + static_cast<long>(k.key));
            // Stored under the set code and the key bytes, so each entry, rule or area index keeps
            // its own data.
            settings_[{k.set, key}] = Bytes(payload.begin() + static_cast<long>(k.key), payload.end());
            return Result{0, {}};
        }
        if (code == k.get) {
            if (payload.size() != k.key)
                return Result{badRequestStatus, {}};
            const auto it = settings_.find({k.set, payload});
            // A get for something never set answers zeros of the stored size. For example, 0x02
            // answers 4 zero bytes until 0x01 has stored a value.
            return Result{0, it == settings_.end() ? Bytes(k.size, 0) : it->second};
        }
    }
    return std::nullopt;
}

void Engine::addScene(const Scene& scene, int detections, std::chrono::milliseconds lasting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every scene shows for at least one detection. A positive lasting makes it a time scene.
    scenes_.push_back({scene, std::max(1, detections), lasting});
}

void Engine::loopScenes(bool loop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
}

void Engine::addAlbumUser(int userId, int person, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Data bits 1 means item 0, so the user is recognised at once.
    users_[userId] = User{name, 1, person};
}

void Engine::clearScenes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    scenes_.clear();
    // The next detection starts again from the first scene added after this. Until then
    // currentScene gives the empty scene.
    loop_ = started_ = false;
    shown_ = 0;
}

void Engine::setImage(const Bytes& jpeg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    image_ = jpeg;
}

void Engine::addFault(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.add(fault);
}

int32_t Engine::addFile(uint16_t mask, const std::string& name, Bytes data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.add(mask, name, std::move(data));
}

std::optional<Bytes> Engine::fileData(int32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const StoredFile* f = files_.find(id);
    return f ? std::optional<Bytes>(f->data) : std::nullopt;
}

int Engine::savedAlbums()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
}

// Clears all engine state, including files, faults, settings, uploads and the album, but not the
// transfer id counter.
void Engine::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    scenes_.clear();
    loop_ = started_ = false;
    shown_ = 0;
    faults_.clear();
    files_.clear();
    pending_.clear();
    settings_.clear();
    uploads_.clear();
    users_.clear();
    detectionImage_ = -1;
    image_.clear();
    saves_ = 0;
}

}  // namespace camera_sim::vision
