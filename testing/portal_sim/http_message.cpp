#include "http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace portal_sim {
namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A parameter of a header value: `boundary` of "multipart/form-data; boundary=xyz".
std::string Parameter(const std::string& value, const std::string& name)
{
    std::string lower = Lower(value);
    size_t at = lower.find(name + "=");
    if (at == std::string::npos)
        return {};
    std::string v = value.substr(at + name.size() + 1);
    if (!v.empty() && v[0] == '"')
        return v.substr(1, v.find('"', 1) - 1);
    return Trim(v.substr(0, v.find(';')));
}

std::string UrlDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void ParseMultipart(Request& request, const std::string& boundary)
{
    const std::string delimiter = "--" + boundary;
    size_t at = request.body.find(delimiter);
    while (at != std::string::npos) {
        size_t partStart = at + delimiter.size();
        if (request.body.compare(partStart, 2, "--") == 0)
            return;      // closing delimiter
        partStart += 2;  // CRLF after the delimiter
        size_t next = request.body.find("\r\n" + delimiter, partStart);
        size_t headEnd = request.body.find("\r\n\r\n", partStart);
        if (next == std::string::npos || headEnd == std::string::npos || headEnd > next)
            return;
        std::string name;
        std::istringstream head(request.body.substr(partStart, headEnd - partStart));
        for (std::string line; std::getline(head, line);)
            if (Lower(line).rfind("content-disposition:", 0) == 0)
                name = Parameter(line, "name");
        request.form[name] = request.body.substr(headEnd + 4, next - headEnd - 4);
        at = next + 2;
    }
}

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

}  // namespace

std::string Request::header(const std::string& name) const
{
    std::string wanted = Lower(name);
    for (const auto& [k, v] : headers)
        if (Lower(k) == wanted)
            return v;
    return {};
}

bool ParseHead(const std::string& head, Request& request)
{
    std::istringstream in(head);
    std::string line;
    if (!std::getline(in, line))
        return false;
    std::istringstream first(line);
    std::string version;
    if (!(first >> request.method >> request.target >> version) || version.rfind("HTTP/1.", 0) != 0)
        return false;
    request.path = request.target.substr(0, request.target.find('?'));
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    return true;
}

std::optional<std::string> Unchunk(const std::string& raw)
{
    std::string body;
    size_t at = 0;
    for (;;) {
        size_t eol = raw.find("\r\n", at);
        if (eol == std::string::npos)
            return std::nullopt;
        char* end = nullptr;
        std::string sizeText = raw.substr(at, eol - at);
        unsigned long size = std::strtoul(sizeText.c_str(), &end, 16);
        if (end == sizeText.c_str() || size > maxBodyBytes || body.size() + size > maxBodyBytes)
            return std::nullopt;
        at = eol + 2;
        if (size == 0)
            return raw.find("\r\n", at) == std::string::npos ? std::nullopt : std::optional(body);
        if (raw.size() < at + size + 2)
            return std::nullopt;
        body.append(raw, at, size);
        at += size + 2;
    }
}

void ParseForm(Request& request)
{
    std::string type = request.header("Content-Type");
    if (Lower(type).rfind("multipart/form-data", 0) == 0) {
        std::string boundary = Parameter(type, "boundary");
        if (!boundary.empty())
            ParseMultipart(request, boundary);
    } else if (Lower(type).rfind("application/x-www-form-urlencoded", 0) == 0) {
        std::istringstream in(request.body);
        for (std::string pair; std::getline(in, pair, '&');) {
            size_t eq = pair.find('=');
            request.form[UrlDecode(pair.substr(0, eq))] = eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1));
        }
    }
}

std::vector<std::string> SerializeResponsePieces(const Response& response)
{
    std::ostringstream head;
    head << "HTTP/1.1 " << response.status << " " << Reason(response.status) << "\r\n"
         << "Content-Type: " << response.contentType << "\r\n";
    if (response.chunkSize == 0) {
        head << "Content-Length: " << response.body.size() << "\r\n"
             << "Connection: close\r\n\r\n"
             << response.body;
        return {head.str()};
    }
    head << "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    std::vector<std::string> pieces{head.str()};
    for (size_t at = 0; at < response.body.size(); at += response.chunkSize) {
        std::string chunk = response.body.substr(at, response.chunkSize);
        std::ostringstream piece;
        piece << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
        pieces.push_back(piece.str());
    }
    pieces.push_back("0\r\n\r\n");
    return pieces;
}

std::string SerializeResponse(const Response& response)
{
    std::string out;
    for (const std::string& piece : SerializeResponsePieces(response))
        out += piece;
    return out;
}

}  // namespace portal_sim
