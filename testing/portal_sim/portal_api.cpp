/*
 * Simulates the portal's sign-in, camera-list and sign-out pages, and builds canned JSON replies
 * for scripting them. The constructor routes the three paths on the shared Server. Each handler
 * computes its own reply under mutex_, and answer() then returns the scripted reply for that path
 * if there is one, or stamps the configured chunk size on the handler's own reply. login() issues
 * a token, keeps it as live and as the last one, and registers it with the server's camera-id
 * check for each account camera. cameraList() needs a live bearer token and logout() removes it.
 */
#include "portal_api.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace portal_sim {
namespace {

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes 0x80 and up from comparing below 0x20, so UTF-8
    // sequences are copied rather than escaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            // A byte below 0x20 always gives exactly four hex digits, so the six characters and
            // the terminator fit in buf.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Status defaults to 200, so a failing result code alone is an application-level failure unless a
// status is passed as well.
Response Json(const std::string& body, int status = 200)
{
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = body;
    return r;
}

// E.g. Result("RZK00000") gives "result":{"code":"RZK00000","msg":""}, with no surrounding braces,
// so callers wrap or extend it.
std::string Result(const std::string& code) { return "\"result\":{\"code\":" + JsonText(code) + ",\"msg\":\"\"}"; }

// rest is appended right after the result member, so a non-empty rest must start with a comma.
std::string Ok(const std::string& rest = "") { return "{" + Result("RZK00000") + rest + "}"; }

// token and expiresIn are spliced in as raw JSON, not quoted; this lets the canned replies put
// null, numbers or strings there, and callers must encode real strings themselves.
std::string Access(const std::string& token, const std::string& expiresIn)
{
    return Ok(",\"access\":{\"token\":" + token + ",\"expiresIn\":" + expiresIn + "}");
}

}  // namespace

// Tries three things in turn: a name starting with RZK gives a reply with that code; a name
// starting with http gives RZK99999 with the HTTP status read from the digits after those four
// letters; any other name is looked up among the fixed bodies and the html and hang specials. An
// unknown name gives nullopt.
std::optional<Response> CannedReply(const std::string& name)
{
    // rfind from position 0 can only match at the start, so this is a prefix test.
    if (name.rfind("RZK", 0) == 0)
        return Json("{" + Result(name) + "}");
    if (name.rfind("http", 0) == 0)
        return Json("{" + Result("RZK99999") + "}", std::atoi(name.c_str() + 4));
    // Built once on the first call; each value is a complete body sent with status 200.
    static const std::map<std::string, std::string> bodies = {
        {"not-object", "[" + Ok() + "]"},
        {"result-not-object", "{\"result\":\"RZK00000\",\"access\":{\"token\":\"t\",\"expiresIn\":1}}"},
        {"code-number", "{\"result\":{\"code\":1000},\"access\":{\"token\":\"t\",\"expiresIn\":1}}"},
        {"no-access", Ok()},
        {"token-missing", Ok(",\"access\":{\"expiresIn\":3600}")},
        {"token-null", Access("null", "3600")},
        {"token-number", Access("12345", "3600")},
        {"token-empty", Access("\"\"", "3600")},
        {"token-control", Access("\"tok\\r\\nX-Injected: 1\"", "3600")},
        {"token-128", Access(JsonText(std::string(128, 'L')), "3600")},
        {"expires-string", Access("\"tok-expires-string\"", "\"3600\"")},
        {"expires-huge", Access("\"tok-expires-huge\"", "1e20")},
        {"number-overflow", Access("\"tok-number-overflow\"", "1e400")},
        {"list-not-array", Ok(",\"cameraList\":{\"cameraId\":\"CAM\"}")},
        {"list-odd", Ok(",\"cameraList\":["
                        "{\"cameraId\":\"ODD1\",\"cameraName\":null,\"cameraMacAddr\":\"00-11-22-33-44-55\","
                        "\"appId\":\"12\",\"ownerType\":1,\"ownerEmail\":\"a@example.com\"},"
                        "{\"cameraId\":\"ODD2\",\"cameraMacAddr\":\"AA-BB\\r\\n[Evil]\",\"appId\":12.9,"
                        "\"ownerType\":\"3s\",\"ownerEmail\":\"\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85@example.jp\"},"
                        "{\"cameraId\":12345,\"cameraName\":\"\xE5\xB1\x85\xE9\x96\x93\",\"appId\":1e20,"
                        "\"ownerType\":-1e20,\"ownerEmail\":true}]")},
    };
    // Not JSON: the reply keeps the Response defaults except for its content type.
    if (name == "html") {
        Response r;
        r.contentType = "text/html";
        r.body = "<html><body><h1>Maintenance</h1></body></html>";
        return r;
    }
    // The hang flag makes serve() send nothing and hold the connection until releaseHung() or
    // server shutdown.
    if (name == "hang") {
        Response r;
        r.hang = true;
        return r;
    }
    auto body = bodies.find(name);
    if (body == bodies.end())
        return std::nullopt;
    return Json(body->second);
}

// Each lambda runs the page's own handler before answer(), so a scripted page still has its side
// effects, such as issuing a token. The lambdas capture this, so the PortalApi must outlive every
// request the server can still route to it.
PortalApi::PortalApi(Server& server) : server_(server)
{
    server.route(loginPath, [this](const Request& r) { return answer(loginPath, login(r)); });
    server.route(cameraListPath, [this](const Request& r) { return answer(cameraListPath, cameraList(r)); });
    server.route(logoutPath, [this](const Request& r) { return answer(logoutPath, logout(r)); });
}

void PortalApi::account(PortalAccount account)
{
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

// Replaces any earlier script for the same path; the key must equal the route path exactly.
void PortalApi::script(const std::string& path, Response reply)
{
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(reply);
}

void PortalApi::clear(const std::string& path)
{
    std::lock_guard lock(mutex_);
    scripts_.erase(path);
}

void PortalApi::chunkReplies(size_t size)
{
    std::lock_guard lock(mutex_);
    chunkSize_ = size;
}

std::string PortalApi::lastToken()
{
    std::lock_guard lock(mutex_);
    return lastToken_;
}

bool PortalApi::tokenLive(const std::string& token)
{
    std::lock_guard lock(mutex_);
    return liveTokens_.count(token) != 0;
}

// A scripted reply goes out exactly as stored, without chunkSize_; only the page's own reply gets
// the chunk size current at answering time.
Response PortalApi::answer(const std::string& path, Response own)
{
    std::lock_guard lock(mutex_);
    auto script = scripts_.find(path);
    if (script != scripts_.end())
        return script->second;
    own.chunkSize = chunkSize_;
    return own;
}

// Checks run in a fixed order. A non-POST request gets 400. A wrong API key gets RZK00002 with
// status 200, checked only when the account has a key. A wrong e-mail or password gets RZK00401
// with 401. An empty account e-mail refuses every sign-in.
Response PortalApi::login(const Request& request)
{
    // The client ends its body with a zero byte, which the last field then carries.
    auto field = [&](const char* name) {
        auto f = request.form.find(name);
        std::string value = f == request.form.end() ? std::string() : f->second;
        // Only one trailing zero byte is dropped, and the lambda applies this to every field it
        // reads.
        if (!value.empty() && value.back() == '\0')
            value.pop_back();
        return value;
    };
    std::lock_guard lock(mutex_);
    if (request.method != "POST")
        return Json("{" + Result("RZK99999") + "}", 400);
    if (!account_.apiKey.empty() && field("apiKey") != account_.apiKey)
        return Json("{" + Result("RZK00002") + "}");
    if (account_.email.empty() || field("email") != account_.email || field("password") != account_.password)
        return Json("{" + Result("RZK00401") + "}", 401);
    // A single generator for the whole process, seeded once from random_device.
    static std::mt19937_64 random{std::random_device{}()};
    char token[48];
    // The token is "tk", the issue count, a dash and 16 hex digits, e.g. tk1-00000000000000ff. The
    // counter keeps tokens distinct, and the longest form, 29 characters, fits the buffer.
    std::snprintf(token, sizeof token, "tk%u-%016llx", ++issued_, static_cast<unsigned long long>(random()));
    lastToken_ = token;
    liveTokens_.insert(token);
    // Each account camera is registered with the camera-id check under this token, answering 200.
    for (const PortalCamera& camera : account_.cameras)
        server_.cameraIds().answer(camera.id, token, 200);
    return Json(Access(JsonText(token), "3600"));
}

// Refuses any token that login() did not issue or that logout() has removed. The list follows
// account order, with appId and ownerType written as plain JSON numbers.
Response PortalApi::cameraList(const Request& request)
{
    std::lock_guard lock(mutex_);
    if (liveTokens_.count(BearerToken(request)) == 0)
        return Json("{" + Result("RZK00401") + "}", 401);
    std::string list;
    for (const PortalCamera& c : account_.cameras) {
        // A comma goes before every object but the first; an account without cameras gives an
        // empty array.
        list += list.empty() ? "{" : ",{";
        list += "\"cameraId\":" + JsonText(c.id) + ",\"cameraName\":" + JsonText(c.name) +
                ",\"cameraMacAddr\":" + JsonText(c.macAddr) + ",\"appId\":" + std::to_string(c.appId) +
                ",\"ownerType\":" + std::to_string(c.ownerType) + ",\"ownerEmail\":" + JsonText(c.ownerEmail) + "}";
    }
    return Json(Ok(",\"cameraList\":[" + list + "]"));
}

// erase returns how many tokens it removed, so an unknown or already removed token gets 401 and
// each token can log out only once.
Response PortalApi::logout(const Request& request)
{
    std::lock_guard lock(mutex_);
    if (liveTokens_.erase(BearerToken(request)) == 0)
        return Json("{" + Result("RZK00401") + "}", 401);
    return Json(Ok());
}

}  // namespace portal_sim
