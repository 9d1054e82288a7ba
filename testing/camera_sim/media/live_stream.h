#pragma once
// One live view the camera serves after a live start: the video and the audio stream, each on a thread
// of its own that makes the next object when its media time falls due (in real time at the clip's frame
// rate, on the camera's possibly drifting clock) and sends it through its fault line. On a P2P session
// it also reads the talk-back channel.
#include "media_clips.h"
#include "media_settings.h"
#include "object_encoder.h"
#include "talk_log.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace camera_sim::media {

class MediaService;

struct LiveRequest {
    uint16_t videoPort = 0, audioPort = 0;  // UDP ports, or P2P channels
    uint8_t resolution = 1;
    uint8_t magic = 0;
    uint8_t audioFormat = 1;
};

// What the camera's device type and firmware version allow.
struct Capabilities {
    bool newHeader = false;
    bool amr = false;
    bool ulaw = false;
};

Capabilities CapabilitiesOf(uint16_t deviceType, const std::array<uint8_t, 4>& version);

struct LiveTarget {
    int32_t p2pSession = -1;  // -1: UDP
    std::string from;         // the camera's address
    std::string to;           // the client's address
};

constexpr uint16_t talkPortLocal = 6004;
constexpr uint8_t talkChannelP2P = 4;

class LiveStream {
public:
    LiveStream(MediaService& service, const LiveTarget& target, const LiveRequest& request, Capabilities caps);
    ~LiveStream();

    int resolution() const { return wanted_; }
    void setResolution(int index) { wanted_ = index; }
    int codec() const { return codec_; }
    uint8_t magic() const { return request_.magic; }
    bool p2p() const { return target_.p2pSession >= 0; }

private:
    void run(Stream stream);
    void readTalk();
    // The next object of the stream: its packets; false when the stream has nothing more to send.
    bool makeVideo(ObjectEncoder& enc, const MediaSettings& s, std::vector<Bytes>& packets);
    bool makeAudio(ObjectEncoder& enc, const MediaSettings& s, std::vector<Bytes>& packets);
    int audioCodec(const MediaSettings& s) const;
    Form form(const MediaSettings& s) const;

    MediaService& service_;
    LiveTarget target_;
    LiveRequest request_;
    Capabilities caps_;
    std::atomic<int> wanted_;
    std::atomic<int> codec_{0};
    int clip_ = 1;
    size_t frame_ = 0;         // next frame of the clip
    uint64_t videoCount_ = 0;  // frames sent since the start
    double audioMs_ = 0;       // media time of the next audio object
    size_t ulawAt_ = 0, amrAt_ = 0;
    double nextMs_[2] = {0, 0};  // media time each stream's next object is ready

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace camera_sim::media
