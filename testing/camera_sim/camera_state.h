#pragma once
// What camera_sim is and how it is told to misbehave: identity, status items, values the requests set,
// reply rules, vision files, upload settings. One mutex guards all of it; `with` runs a function under it.
#include "frame.h"

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace camera_sim {

constexpr uint32_t anyRequest = 0;
constexpr uint32_t keepaliveRequest = 0x1000A;

enum class RuleKind { ReplyData, ReplyResult, ReplyId, Delay, Drop, BadSum, Split, Junk, CloseOn };

// Shapes the next `count` replies to `requestId` (count -1: no end). A rule for anyRequest never touches
// keepalive replies, which arrive on their own schedule and would use it up.
struct Rule {
    RuleKind kind = RuleKind::Drop;
    uint32_t requestId = anyRequest;
    int count = 1;
    Bytes bytes;            // ReplyData: the data; Junk: the junk bytes
    uint32_t value = 0;     // ReplyResult: the result byte; ReplyId: the reply id; Delay, Split: milliseconds
    size_t chunk = 0;       // Split: bytes per write
    bool separate = false;  // Junk: in a write of its own
};

struct CameraTime {
    uint16_t year = 2026;
    uint8_t month = 1, day = 2, hour = 3, minute = 4, second = 5;
};

struct Settings {
    std::string password;
    std::array<uint8_t, 4> version{};
    uint16_t product = 0;
    uint16_t statusMajor = 11;
    uint8_t statusMinor = 0;
    std::array<uint8_t, 44> items{};  // status items by id; 255 unknown
    std::deque<Rule> rules;
    bool keepalive = true;
    int coalesce = 0;  // outgoing frames still to gather into one write

    // Values the set requests store and the get requests answer.
    uint8_t sdSetting = 1;
    uint8_t micSensitivity = 3;
    int32_t exposureTenths = 100;
    Bytes cameraName;
    Bytes motionRegions;  // count byte and 9-byte regions, as last set
    CameraTime time;

    std::map<std::pair<uint32_t, std::string>, Bytes> files;
    size_t filePartSize = 1024;
    uint32_t dropFilePart = 0;
    uint32_t announceFileSize = 0;
    struct FileHeaderAgain {
        uint32_t afterPart = 0;  // 0: no second header
        uint32_t total = 0;
        uint16_t parts = 0;
    } fileHeaderAgain;

    uint8_t uploadResult = 1, uploadCause = 0, updateResult = 1, updateCause = 0;
    uint32_t progressEvery = 50;
    uint32_t nextUploadHandle = 0x5100;

    std::deque<Bytes> visionReplies;
};

struct Identity {
    std::string password;
    std::array<uint8_t, 4> version{};
    uint16_t product = 4;
    uint16_t statusMajor = 11;
};

class CameraState {
public:
    explicit CameraState(const Identity& identity);

    template <class F>
    auto with(F f)
    {
        std::lock_guard lock(mutex_);
        return f(settings_);
    }

    // Back to the settings of the start; run commands and the last upload stay.
    void reset();

    // The first rule of this kind for the request, counted down (and removed when used up).
    std::optional<Rule> takeRule(RuleKind kind, uint32_t requestId);

    void recordRunCommand(std::string text);
    std::vector<std::string> runCommands();
    void storeUploadedImage(Bytes image);
    Bytes uploadedImage();

private:
    std::mutex mutex_;
    Settings initial_;
    Settings settings_;
    std::vector<std::string> runCommands_;
    Bytes uploadedImage_;
};

Settings DefaultSettings(const Identity& identity);

}  // namespace camera_sim
