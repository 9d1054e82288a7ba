#pragma once
// The web portal's sign-in, camera list and sign-out pages on a portal simulator. The account signs in
// with its e-mail address and password (anything else: HTTP 401) and gets a fresh token, which the
// camera list and the sign-out take as a bearer token and which the camera-id check accepts for every
// camera of the account. A page can be scripted to give a canned reply in place of its own.
#include "portal_server.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace portal_sim {

inline constexpr const char* loginPath = "/qlx/api/login.php";
inline constexpr const char* cameraListPath = "/qlx/api/getCameraList.php";
inline constexpr const char* logoutPath = "/qlx/api/logout.php";

struct PortalCamera {
    std::string id, name, macAddr;  // UTF-8
    int appId = 50;
    int ownerType = 0;
    std::string ownerEmail;
};

struct PortalAccount {
    std::string email, password;  // as the form decodes them
    std::vector<PortalCamera> cameras;
    std::string apiKey;  // empty: any key is taken
};

class PortalApi {
public:
    explicit PortalApi(Server& server);
    void account(PortalAccount account);
    // The page answers with this reply until cleared; its own answer again after clear(path).
    void script(const std::string& path, Response reply);
    void clear(const std::string& path);
    // Every own answer goes out as a chunked body in pieces of this many bytes (0: in one piece).
    void chunkReplies(size_t size);

    std::string lastToken();
    bool tokenLive(const std::string& token);

private:
    Response login(const Request& request);
    Response cameraList(const Request& request);
    Response logout(const Request& request);
    Response answer(const std::string& path, Response own);

    Server& server_;
    std::mutex mutex_;
    PortalAccount account_;
    std::map<std::string, Response> scripts_;
    std::set<std::string> liveTokens_;
    std::string lastToken_;
    size_t chunkSize_ = 0;
    unsigned issued_ = 0;
};

// Replies by name, for scripts: a result code text ("RZK00401") gives a reply of that code alone;
// "http401", "http500", "http503": those statuses; "html": a web page; "not-object", "result-not-object",
// "code-number": JSON of the wrong kinds; "no-access", "token-missing", "token-null", "token-number",
// "token-empty", "token-control", "token-128": sign-in replies with a bad or unusable token;
// "expires-string", "expires-huge": good tokens whose lifetime is a string or does not fit 32 bits;
// "number-overflow": a lifetime beyond any floating-point number;
// "list-not-array", "list-odd" (missing and null members, numbers as strings, Japanese texts, a line
// break in a MAC address): camera lists; "hang": no reply at all.
std::optional<Response> CannedReply(const std::string& name);

}  // namespace portal_sim
