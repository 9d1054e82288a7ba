/*
 * Builds the resting settings camera_sim starts from and guards its changing state with one mutex:
 * the current settings, an untouched copy for reset, the recorded run commands and the last
 * uploaded image. Reply rules are taken through takeRule, which counts each use down.
 */
#include "camera_state.h"

namespace camera_sim {

Settings DefaultSettings(const Identity& identity)
{
    Settings s;
    s.password = identity.password;
    s.version = identity.version;
    s.product = identity.product;
    s.statusMajor = identity.statusMajor;
    // Every status item starts unknown (255); the resting values then overwrite the listed ids,
    // and the others stay unknown.
    s.items.fill(255);
    // A camera at rest: one connection, no stream, speaker on, storage ready, every feature present.
    const std::pair<int, uint8_t> rest[] = {
        {1, 1},   {2, 0},  {3, 3},  {4, 0},  {5, 0},  {6, 1},  {7, 0},  {12, 0}, {13, 0}, {14, 1}, {15, 0}, {16, 5},
        {21, 50}, {22, 0}, {25, 1}, {26, 0}, {27, 0}, {28, 0}, {32, 1}, {33, 0}, {38, 1}, {39, 1}, {40, 1}, {41, 1},
    };
    for (auto [item, value] : rest)
        s.items[static_cast<size_t>(item)] = value;
    // Items 8 to 11 carry the four firmware version bytes, in order.
    for (size_t i = 0; i < 4; ++i)
        s.items[8 + i] = identity.version[i];
    const char name[] = "camera_sim";
    // sizeof counts the closing zero, so one is subtracted and only the name's characters are
    // stored.
    s.cameraName.assign(name, name + sizeof name - 1);
    // A single zero byte is a region count of zero with no regions.
    s.motionRegions = {0};
    return s;
}

// initial_ is declared before settings_, so it is built first and settings_ can copy it.
CameraState::CameraState(const Identity& identity) : initial_(DefaultSettings(identity)), settings_(initial_) {}

void CameraState::reset()
{
    std::lock_guard lock(mutex_);
    uint32_t handle = settings_.nextUploadHandle;
    settings_ = initial_;
    settings_.nextUploadHandle = handle;  // handles of old uploads never come back
}

std::optional<Rule> CameraState::takeRule(RuleKind kind, uint32_t requestId)
{
    std::lock_guard lock(mutex_);
    for (auto it = settings_.rules.begin(); it != settings_.rules.end(); ++it) {
        // A rule matches its own request id, or any request except keepalive when it is set for
        // anyRequest. Rules are checked in order, so the earliest match wins.
        bool matches = it->requestId == requestId || (it->requestId == anyRequest && requestId != keepaliveRequest);
        if (it->kind != kind || !matches)
            continue;
        Rule rule = *it;
        // A count of 1 is used up and removed here. A count of 0 or below is never decremented, so
        // that rule stays. The copy returned keeps the count from before the decrement.
        if (it->count > 0 && --it->count == 0)
            settings_.rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

void CameraState::recordRunCommand(std::string text)
{
    std::lock_guard lock(mutex_);
    runCommands_.push_back(std::move(text));
}

std::vector<std::string> CameraState::runCommands()
{
    std::lock_guard lock(mutex_);
    return runCommands_;
}

void CameraState::storeUploadedImage(Bytes image)
{
    std::lock_guard lock(mutex_);
    uploadedImage_ = std::move(image);
}

Bytes CameraState::uploadedImage()
{
    std::lock_guard lock(mutex_);
    return uploadedImage_;
}

}  // namespace camera_sim
