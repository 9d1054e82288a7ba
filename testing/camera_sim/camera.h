#pragma once
// The simulated camera: its state, its listeners, its open sessions and the firmware upload under way.
#include "camera_state.h"
#include "command_set.h"
#include "discovery_responder.h"
#include "frame_log.h"
#include "media/media_service.h"
#include "p2p_device_link.h"
#include "session.h"
#include "tcp_link.h"
#include "vision_unit.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camera_sim {

struct Config {
    std::string address;
    uint16_t port = 55555;
    uint16_t uploadPort = 55556;
    std::string uid;          // empty: no P2P device
    std::string mediaFolder;  // the media fixtures streamed by live views
    Identity identity;
};

class Camera {
public:
    // Binds the listeners; throws std::runtime_error when it cannot.
    explicit Camera(const Config& config);
    ~Camera();

    CameraState& state() { return state_; }
    FrameLog& log() { return log_; }
    vision::Engine& vision() { return vision_; }
    DiscoveryResponder& discovery() { return discovery_; }
    media::MediaService& media() { return *media_; }
    uint16_t uploadPort() const { return config_.uploadPort; }

    int connectionCount();
    bool waitConnections(int count, std::chrono::milliseconds timeout);
    void closeAll();
    void notifyAll(uint32_t commandId, const Bytes& data);
    void sendRawAll(const Bytes& bytes);

    // P2P device knobs; false when camera_sim runs without a P2P device.
    bool setBusy(int connects);
    bool setMode(int mode);
    bool setHold(bool hold);

    void beginUpload(const UploadStart& start, const std::shared_ptr<Session>& owner);
    void uploadPart(const Frame& part);

private:
    struct Upload {
        bool active = false;
        UploadStart start;
        Bytes body;
        uint32_t lastPart = 0;
        std::weak_ptr<Session> owner;
    };

    void acceptLoop(TcpListener& listener, const char* transport, bool dataChannel);
    void acceptP2PLoop();
    void addSession(std::unique_ptr<Link> link, bool dataChannel);
    // Joins and drops the sessions whose peer has gone; their channels are free again.
    void reapFinished();
    std::vector<std::shared_ptr<Session>> liveSessions(bool dataChannels);
    void finishUpload(Upload& up, uint8_t result, uint8_t cause, uint8_t updateResult, uint8_t updateCause);

    Config config_;
    CameraState state_;
    FrameLog log_;
    vision::Engine vision_;
    TcpListener commandListener_;
    TcpListener uploadListener_;
    DiscoveryResponder discovery_;
    std::unique_ptr<P2PDevice> p2p_;

    std::mutex sessionsMutex_;
    std::vector<std::shared_ptr<Session>> sessions_;
    int nextNumber_ = 1;

    std::mutex uploadMutex_;
    Upload upload_;

    std::atomic<bool> stopping_{false};
    std::vector<std::thread> acceptors_;
    // Last, so that the live views end before the sessions and the P2P device they use.
    std::unique_ptr<media::MediaService> media_;
};

}  // namespace camera_sim
