#pragma once
// The authentication server's camera-id check: a POST of a multipart form (cameraId, protocolVer) with a
// bearer token, answered by a status chosen per camera id and token.
#include "http_message.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace portal_sim {

inline constexpr const char* cameraIdCheckPath = "/qlx/api/auth/checkCameraId.php";
// The answer that never comes.
inline constexpr int hang = -1;

class CameraIdCheck {
public:
    // The status (200, 401, 403, 500, ... or hang) for this camera id with this token; an empty token
    // stands for any token.
    void answer(const std::string& cameraId, const std::string& token, int status);
    // The status for everything no rule names (401 at the start).
    void answerOthers(int status);
    void clear();

    Response handle(const Request& request);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, int> rules_;
    int others_ = 401;
};

// The token of an "Authorization: Bearer <token>" header, or empty.
std::string BearerToken(const Request& request);

}  // namespace portal_sim
