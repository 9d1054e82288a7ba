/*
 * Runs the simulated camera. Accept threads take connections on the command and upload ports, and
 * on a P2P device when a uid is set, and turn each one into a Session kept in a list under
 * sessionsMutex_. Finished sessions are reaped whenever a new one is added, and the query and
 * broadcast methods act only on live sessions of one kind. A firmware upload starts with
 * beginUpload, which records the owning session and, on P2P, opens a data channel; uploadPart then
 * adds the parts in order under uploadMutex_ and reports progress and the result to the owner.
 */
#include "camera.h"

#include "p2p_channel.h"
#include "p2p_session.h"

#include <algorithm>

namespace camera_sim {

Camera::Camera(const Config& config)
    : config_(config), state_(config.identity), commandListener_(config.address, config.port),
      uploadListener_(config.address, config.uploadPort), discovery_(config.address, config.port),
      media_(std::make_unique<media::MediaService>(config.address, config.mediaFolder, state_))
{
    // The threads start in the constructor body, after every member they use is built. The upload
    // port's loop marks its sessions as data channels.
    acceptors_.emplace_back([this] { acceptLoop(commandListener_, "tcp", false); });
    acceptors_.emplace_back([this] { acceptLoop(uploadListener_, "tcp-data", true); });
    // An empty uid leaves p2p_ null, so no P2P loop runs and the knob methods return false.
    if (!config.uid.empty()) {
        p2p_ = std::make_unique<P2PDevice>(config.uid);
        acceptors_.emplace_back([this] { acceptP2PLoop(); });
    }
}

Camera::~Camera()
{
    // The accept threads are joined first, so no session can be added while the list is emptied.
    // Sessions are swapped out under the lock and stopped after it is released.
    stopping_ = true;
    for (auto& t : acceptors_)
        t.join();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(sessionsMutex_);
        sessions.swap(sessions_);
    }
    for (auto& s : sessions)
        s->stop();
}

void Camera::acceptLoop(TcpListener& listener, const char* transport, bool dataChannel)
{
    // accept waits at most 100 ms, so stopping_ is checked again at least that often. An empty
    // result adds nothing.
    while (!stopping_)
        if (auto link = listener.accept(100, transport))
            addSession(std::move(link), dataChannel);
}

void Camera::acceptP2PLoop()
{
    while (!stopping_) {
        int32_t sid = p2p_->accept(100);
        if (sid < 0)
            continue;
        // Each accepted P2P session gets a command channel; when the channel cannot be created,
        // the session is closed instead of being left open.
        int32_t rch = RCH_Create(sid, 10000, p2pCommandChannel);
        if (rch < 0) {
            P2PS_Session_Close(sid);
            continue;
        }
        // P2P sessions join as command sessions, not data channels.
        addSession(std::make_unique<RchLink>(sid, rch, "p2p", true), false);
    }
}

void Camera::reapFinished()
{
    // Ended sessions are collected and removed under the lock, then stopped after it is released,
    // the same order the destructor uses.
    std::vector<std::shared_ptr<Session>> ended;
    {
        std::lock_guard lock(sessionsMutex_);
        auto finished = [](const std::shared_ptr<Session>& s) { return s->finished(); };
        std::copy_if(sessions_.begin(), sessions_.end(), std::back_inserter(ended), finished);
        std::erase_if(sessions_, finished);
    }
    for (auto& s : ended)
        s->stop();
}

void Camera::addSession(std::unique_ptr<Link> link, bool dataChannel)
{
    // reapFinished takes the same non-recursive mutex, so it must be called before the lock below;
    // calling it while the lock is held would deadlock.
    reapFinished();
    std::lock_guard lock(sessionsMutex_);
    // Session numbers start at 1 and go up by one for each new session.
    auto session = std::make_shared<Session>(*this, std::move(link), nextNumber_++, dataChannel);
    session->start();
    sessions_.push_back(std::move(session));
}

std::vector<std::shared_ptr<Session>> Camera::liveSessions(bool dataChannels)
{
    std::lock_guard lock(sessionsMutex_);
    std::vector<std::shared_ptr<Session>> out;
    // Sessions that have finished but are not yet reaped are left out, so counts and broadcasts
    // cover only live peers.
    for (const auto& s : sessions_)
        if (!s->finished() && s->dataChannel() == dataChannels)
            out.push_back(s);
    return out;
}

int Camera::connectionCount() { return static_cast<int>(liveSessions(false).size()); }

bool Camera::waitConnections(int count, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms until the live command-session count equals count exactly. For example,
    // waiting for 0 after closeAll returns true once every peer is gone, or false at the deadline.
    while (connectionCount() != count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Camera::closeAll()
{
    // The broadcasts work on a copied list, so sessions are called without sessionsMutex_ held.
    for (auto& s : liveSessions(false))
        s->close();
}

void Camera::notifyAll(uint32_t commandId, const Bytes& data)
{
    for (auto& s : liveSessions(false))
        s->send(commandId, data);
}

void Camera::sendRawAll(const Bytes& bytes)
{
    for (auto& s : liveSessions(false))
        s->sendRaw(bytes);
}

bool Camera::setBusy(int connects)
{
    if (p2p_)
        p2p_->setBusy(connects);
    return p2p_ != nullptr;
}

bool Camera::setMode(int mode)
{
    if (p2p_)
        p2p_->setMode(mode);
    return p2p_ != nullptr;
}

bool Camera::setHold(bool hold)
{
    if (p2p_)
        p2p_->setHold(hold);
    return p2p_ != nullptr;
}

void Camera::beginUpload(const UploadStart& start, const std::shared_ptr<Session>& owner)
{
    {
        std::lock_guard lock(uploadMutex_);
        // A new upload replaces any earlier one. lastPart 0 means the first part must be numbered
        // 1.
        upload_ = Upload{true, start, {}, 0, owner};
    }
    int32_t sid = owner->link().p2pSession();
    if (sid < 0)
        return;  // a local peer connects to the upload port
    // On P2P the data comes on a channel of the same session; an earlier upload's channel is let go first.
    reapFinished();
    int32_t rch = RCH_Create(sid, 10000, p2pUploadChannel);
    if (rch >= 0)
        addSession(std::make_unique<RchLink>(sid, rch, "p2p-data", false), true);
}

void Camera::finishUpload(Upload& up, uint8_t result, uint8_t cause, uint8_t updateResult, uint8_t updateCause)
{
    // The upload is marked ended first, so later parts with its handle are ignored even when the
    // owner is gone.
    up.active = false;
    auto owner = up.owner.lock();
    if (!owner)
        return;
    // Each note is the result, the cause, then the big-endian handle: result 1, cause 0 and handle
    // 0x5100 give 01 00 00 00 51 00. The update note follows only after result 1.
    Bytes uploadNote{result, cause};
    PutBe32(uploadNote, up.start.handle);
    owner->send(0x4001B, uploadNote);
    if (result != 1)
        return;
    Bytes updateNote{updateResult, updateCause};
    PutBe32(updateNote, up.start.handle);
    owner->send(0x4001C, updateNote);
}

// A part: upload handle (4), part number (4), part length (4), flag (1), the bytes.
void Camera::uploadPart(const Frame& part)
{
    // Only 0x80006 frames are upload parts; any other frame here is ignored.
    if (part.commandId != 0x80006)
        return;
    const Bytes& d = part.data;
    uint32_t handle = GetBe32(d, 0), number = GetBe32(d, 4), length = GetBe32(d, 8);
    // The scripted results are copied out in one locked call, so the whole part is judged against
    // one set of settings.
    auto [progressEvery, r, cause, ur, ucause] = state_.with([](Settings& s) {
        return std::make_tuple(s.progressEvery, s.uploadResult, s.uploadCause, s.updateResult, s.updateCause);
    });
    std::lock_guard lock(uploadMutex_);
    Upload& up = upload_;
    // A part for another handle, or one that arrives after the upload ended, is dropped without a
    // note.
    if (!up.active || handle != up.start.handle)
        return;
    // A part fits when its 13-byte prefix is present, its stated length equals the bytes that
    // follow, and the body stays within the announced size. For example, a 20-byte frame must
    // state length 7.
    bool fits = d.size() >= 13 && length == d.size() - 13 && up.body.size() + length <= up.start.bodySize;
    // Parts must come numbered 1, 2, 3 and so on; a skipped or repeated number, or a part that
    // does not fit, ends the upload.
    if (number != up.lastPart + 1 || !fits) {
        finishUpload(up, 2, 5, ur, ucause);  // a broken image
        return;
    }
    up.body.insert(up.body.end(), d.begin() + 13, d.end());
    up.lastPart = number;
    bool complete = up.body.size() == up.start.bodySize;
    auto owner = up.owner.lock();
    // Progress goes out on every progressEvery-th part and always on the last one. With the
    // default 50, parts 50, 100 and the final part are reported; 0 turns progress off.
    if (owner && progressEvery > 0 && (number % progressEvery == 0 || complete)) {
        Bytes progress;
        PutBe32(progress, handle);
        PutBe32(progress, number);
        owner->send(0x4001D, progress);
    }
    if (!complete)
        return;
    // The stored image is the 128-byte header from the start request followed by the body.
    Bytes image = up.start.header;
    image.insert(image.end(), up.body.begin(), up.body.end());
    state_.storeUploadedImage(std::move(image));
    // The scripted result is sent even when it is a failure, so a test can fail an upload after
    // all of its bytes arrive.
    finishUpload(up, r, cause, ur, ucause);
}

}  // namespace camera_sim
