#pragma once
// camera_sim's media side: the live views started by 0x10005 and ended by 0x10006 (or by the end of the
// session that started them), resolution changes (0x1000B, 0x10054), the talk-back receiver on UDP port
// 6004 and P2P channel 4, and the media knobs of the control socket (media_control.cpp).
#include "live_stream.h"
#include "media_sink.h"
#include "media_clips.h"
#include "media_settings.h"
#include "talk_log.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace camera_sim {
class CameraState;
class Link;
struct Answer;
}

namespace camera_sim::media {

struct SentObject {
    uint32_t timestamp = 0;
    FecHeader fec;  // symbol size, k, repair 0 for AMR packets
    uint16_t firstSequence = 0;
    uint32_t packets = 0;
    std::string source;  // clip name, "ulaw" or "amr"
    uint32_t index = 0;  // frame of the clip, or byte offset in the audio fixture
    uint8_t codec = 0;   // audio: 1 u-law, 2 AMR; video: the resolution code
    int form = 0;
};

class MediaService {
public:
    // address: the camera's own; mediaFolder: the fixtures (read when the first live view starts).
    MediaService(const std::string& address, const std::string& mediaFolder, CameraState& state);
    ~MediaService();

    // Shapes the answer to a media request of a session (camera audio port, refused resolution steps),
    // then, once the reply went out accepted, acts on it.
    void adjust(const Bytes& request, uint32_t commandId, int session, bool p2p, Answer& answer);
    void apply(const Bytes& request, uint32_t commandId, int session, Link& link);
    void sessionEnded(int session);

    // The answer to a control line, or nothing when the line is not a media command.
    std::optional<std::string> control(const std::string& line);

    // For the live streams.
    const MediaLibrary& library() const { return *library_; }
    MediaSettings settings();
    // The one-shot events of a stream, taken.
    uint32_t takeStall(Stream stream);
    std::deque<std::string> takeMalformed(Stream stream);
    void recordSent(Stream stream, const SentObject& object);
    StreamCounters& counters(Stream stream) { return counters_[stream]; }
    TalkLog& talk() { return talk_; }

private:
    void readTalk();
    LiveStream* live(int session);
    std::string status();

    std::string address_;
    std::string folder_;
    CameraState& state_;
    std::optional<MediaLibrary> library_;

    std::mutex settingsMutex_;
    MediaSettings settings_;
    std::array<std::deque<SentObject>, 2> sent_;
    std::array<StreamCounters, 2> counters_;
    TalkLog talk_;

    std::mutex livesMutex_;
    std::map<int, std::unique_ptr<LiveStream>> lives_;

    std::unique_ptr<UdpReceiver> talkSocket_;
    std::atomic<bool> stopping_{false};
    std::thread talkReader_;
};

}  // namespace camera_sim::media
