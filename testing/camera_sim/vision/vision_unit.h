#pragma once
// The simulated camera's vision unit: answers one vision command packet (0x7E, code, little-endian
// payload length, payload) with the data of its vision reply notification, from its own state: scenes
// to detect in, registered users and the album, files, settings, schedules and rules. Fault knobs spoil
// chosen replies. Thread-safe: the command session and the control socket may call at once.
#include "file_table.h"
#include "scene.h"
#include "vision_faults.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace camera_sim::vision {

// Status byte of a request the camera cannot make sense of (wrong length, unknown code, missing data).
constexpr uint8_t badRequestStatus = 0xEE;
// Status byte for a file id the camera does not have.
constexpr uint8_t noFileStatus = 0xDF;
// The highest user id of the album.
constexpr int lastUser = 499;

struct Answer {
    bool send = true;                    // false: no reply notification at all
    Bytes data;                          // the notification's data
    std::chrono::milliseconds delay{0};  // how much later than usual it leaves
};

class Engine {
public:
    Engine();
    Answer handle(const Bytes& packet);

    // One control line without the leading word "vision"; answers "ok ..." or "err ...". The verbs are
    // listed in README.md.
    std::string control(const std::string& line);

    // --- knobs and looks, for the control lines and for tests in the same process ---------------------
    // Shows the scene for that many detections (at least one), or, given a time, for the detections of
    // that long from its first one. A staged scene's faces are recognised at each detection.
    void addScene(const Scene& scene, int detections = 1, std::chrono::milliseconds lasting = {});
    // After the last scene, start again from the first (else the last one stays).
    void loopScenes(bool loop);
    // The camera's album holds the user, registered from the person's face.
    void addAlbumUser(int userId, int person, const std::string& name);
    void clearScenes();
    void addFault(const Fault& fault);
    // Every detection image and registered face image is these bytes from now on, whatever they claim
    // (a camera that sends a broken or oversized picture); empty: drawn from the scene again.
    void setImage(const Bytes& jpeg);
    int32_t addFile(uint16_t mask, const std::string& name, Bytes data);
    std::optional<Bytes> fileData(int32_t id);
    // A file for the camera's file download by name: "ImageTemp.jpg" is the image of the last detection,
    // any other name a file of the vision unit's.
    std::optional<Bytes> downloadFile(const std::string& name);
    int savedAlbums();
    void reset();
    // Keeps the album in the file from now on, as a camera keeps it across a restart: taken from the file
    // when it exists (in place of the album so far), else the album so far is written to it; written again
    // whenever the album changes. False when the file holds no album or cannot be written.
    bool keepAlbum(const std::string& path);

private:
    struct Result {
        uint8_t status = 0;
        Bytes data;
    };
    struct Upload {
        uint16_t mask = 0;
        std::string name;
        Bytes data;
        size_t received = 0;
    };
    struct User {
        std::string name;
        uint16_t dataBits = 0;
        int person = -1;  // whose face was registered, when it was a person of a staged scene
    };
    struct Shot {
        Scene scene;
        int detections = 1;
        std::chrono::milliseconds lasting{0};
    };

    Bytes answerCommand(uint8_t code, const Bytes& payload, Answer& answer);
    Bytes answerBlock(const Bytes& payload, Answer& answer);
    Result run(uint8_t code, const Bytes& payload, int32_t truncateBy);
    Result passThrough(const Bytes& payload, int32_t truncateBy);
    Result detect(uint16_t mask, int32_t truncateBy);
    Result registerFace(LeIn& in);
    Result fileCommand(uint8_t code, LeIn& in, size_t payloadSize);
    Result uploadCommand(uint8_t code, LeIn& in, size_t payloadSize);
    Result albumCommand(uint8_t code, LeIn& in, size_t payloadSize);
    std::optional<Result> stored(uint8_t code, const Bytes& payload);
    const Scene& currentScene();
    Scene Seen(const Scene& scene) const;
    const StoredFile& detectionImage();
    void nextShot();
    int recognise(int person) const;
    // The album as the camera's album file holds it, or as keepAlbum's file holds it: that one also names
    // the person each user's face was registered from.
    enum class AlbumForm { camera, kept };
    Bytes albumBytes(AlbumForm form) const;
    bool loadAlbum(const Bytes& bytes, AlbumForm form);
    std::string runControl(const std::string& line);
    // Writes the album to keepAlbum's file when it changed, or always (mutex held).
    bool saveAlbum(bool always = false);
    void applyFault(const Fault& f, Bytes& reply, Answer& answer, bool block);

    std::mutex mutex_;
    std::vector<Shot> scenes_;
    bool loop_ = false;
    bool started_ = false;  // a detection has shown scene shown_
    size_t shown_ = 0;      // scene of the last detection
    int shownDetections_ = 0;
    std::chrono::steady_clock::time_point shownSince_;
    Scene seen_;  // what the last detection saw
    FaultList faults_;
    FileTable files_;
    std::map<uint8_t, Bytes> pending_;                     // reply data by request code, fetched in blocks
    std::map<std::pair<uint8_t, Bytes>, Bytes> settings_;  // by set code and key bytes
    std::map<int32_t, Upload> uploads_;
    int32_t nextTransfer_ = 100;
    std::map<int, User> users_;
    int32_t detectionImage_ = -1;
    Bytes image_;  // set by setImage
    int saves_ = 0;
    std::string albumFile_;
    Bytes albumSaved_;
};

}  // namespace camera_sim::vision
