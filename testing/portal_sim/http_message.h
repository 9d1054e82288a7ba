#pragma once
// HTTP/1.1 requests as the portal simulator reads them and responses as it writes them.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace portal_sim {

struct Request {
    std::string method, target, path;                          // path: target without the query
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    std::string raw;  // the request's bytes exactly as they arrived (head, blank line, body as sent)
    // Fields of a multipart/form-data or application/x-www-form-urlencoded body.
    std::map<std::string, std::string> form;

    // Value of the first header with this name (any case), or empty.
    std::string header(const std::string& name) const;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    bool hang = false;     // never answer; the connection is held until the server lets it go
    size_t chunkSize = 0;  // not 0: the body goes out in chunks of this size, each written on its own
};

// Limits of what the simulator accepts from a client.
constexpr size_t maxHeadBytes = 64 * 1024;
constexpr size_t maxBodyBytes = 4 * 1024 * 1024;

// Reads one request through `read` (bytes into a buffer, 0 or less at the end of the stream).
// Nothing when the stream ends early or breaks a limit.
template <class Read>
std::optional<Request> ReadRequest(Read read);

// The request line and headers of `head` (without the blank line); false when malformed.
bool ParseHead(const std::string& head, Request& request);
// Fills request.form from the body by its content type.
void ParseForm(Request& request);
// The body of a chunked transfer, or nothing when malformed.
std::optional<std::string> Unchunk(const std::string& raw);
std::string SerializeResponse(const Response& response);
// The response in the pieces it is written in: the head with the first chunk, then one piece per chunk
// (one piece in all without chunking).
std::vector<std::string> SerializeResponsePieces(const Response& response);

template <class Read>
std::optional<Request> ReadRequest(Read read)
{
    std::string data;
    char buf[16384];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxHeadBytes)
            return std::nullopt;
        int n = read(buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        data.append(buf, static_cast<size_t>(n));
    }
    Request request;
    if (!ParseHead(data.substr(0, headEnd), request))
        return std::nullopt;
    std::string rest = data.substr(headEnd + 4);
    request.raw = data.substr(0, headEnd + 4);
    auto more = [&](auto done) {
        while (!done()) {
            if (rest.size() > maxBodyBytes)
                return false;
            int n = read(buf, sizeof buf);
            if (n <= 0)
                return false;
            rest.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    std::string length = request.header("Content-Length");
    if (request.header("Transfer-Encoding").find("chunked") != std::string::npos) {
        std::optional<std::string> body;
        if (!more([&] { return (body = Unchunk(rest)).has_value(); }))
            return std::nullopt;
        request.body = *body;
        request.raw += rest;
    } else if (!length.empty()) {
        size_t n = std::strtoul(length.c_str(), nullptr, 10);
        if (n > maxBodyBytes || !more([&] { return rest.size() >= n; }))
            return std::nullopt;
        request.body = rest.substr(0, n);
        request.raw += request.body;
    }
    ParseForm(request);
    return request;
}

}  // namespace portal_sim
