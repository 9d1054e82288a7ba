#include "winhttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "code_page.h"

namespace winhttp {

namespace {

thread_local uint32_t t_lastError = 0;

bool Fail(uint32_t error)
{
    t_lastError = error;
    return false;
}

std::mutex g_caMutex;
std::string g_caFile;
bool g_caFileSet = false;

std::string CaFile()
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    if (!g_caFileSet) {
        const char* env = std::getenv("SUITE_CA_FILE");
        return env ? env : "";
    }
    return g_caFile;
}

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Utf8(std::wstring_view s) { return win::WideToNarrow(s, "UTF-8"); }

// Header bytes are Latin-1 on the wire.
std::wstring FromLatin1(std::string_view s)
{
    std::wstring out;
    for (unsigned char c : s)
        out += wchar_t(c);
    return out;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string> SplitAny(const std::string& text, const char* separators)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct Timeouts {
    int resolveMs = 0;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
};

struct SessionSettings {
    std::string userAgent;
    bool namedProxy = false;
    std::string proxy;   // the session's proxy text
    std::string bypass;  // the session's bypass list
    uint32_t protocols =
        WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    Timeouts timeouts;
};

// The proxy of a named-proxy session for one scheme, as libcurl takes it.
std::string ProxyFor(const SessionSettings& s, const std::string& scheme)
{
    std::string fallback;
    for (const std::string& entry : SplitAny(s.proxy, "; ")) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (fallback.empty())
                fallback = entry;
        } else if (SameText(entry.substr(0, eq), scheme)) {
            return entry.substr(eq + 1);
        }
    }
    return fallback;
}

// "*.local;example.com" -> "local,example.com": libcurl matches a name and all names below it.
std::string NoProxyList(const std::string& bypass)
{
    std::string out;
    for (std::string entry : SplitAny(bypass, ";, \t")) {
        if (entry == "<local>")
            continue;
        if (entry.rfind("*.", 0) == 0)
            entry = entry.substr(2);
        if (!out.empty())
            out += ",";
        out += entry;
    }
    return out;
}

}  // namespace

struct Handle {
    virtual ~Handle() = default;
};

namespace {

struct Session : Handle {
    SessionSettings settings;
};

struct Connection : Handle {
    SessionSettings settings;
    std::string host;
    uint16_t port = 0;
};

// One request and its transfer, driven step by step through a multi handle so that each call returns
// as soon as what it waits for has happened.
struct Request : Handle {
    ~Request() override
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headerList);
    }

    SessionSettings settings;
    std::string host;
    uint16_t port = 0;
    std::string verb;
    std::string path;
    bool secure = false;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    std::string upload;
    size_t uploadOffset = 0;
    uint64_t uploadTotal = 0;
    bool uploadPaused = false;

    bool requestSent = false;
    bool done = false;
    CURLcode result = CURLE_OK;

    // The latest response (a redirect's headers are replaced by those of the next one).
    std::string statusLine;
    long status = 0;
    std::vector<std::string> headerLines;
    bool headersEnded = false;
    std::string body;
    size_t bodyOffset = 0;
    bool bodyStarted = false;
    bool responseReceived = false;

    std::optional<std::string> Header(std::string_view name) const
    {
        for (const std::string& line : headerLines) {
            size_t colon = line.find(':');
            if (colon != std::string::npos && SameText(TrimView(std::string_view(line).substr(0, colon)), name))
                return std::string(TrimView(std::string_view(line).substr(colon + 1)));
        }
        return std::nullopt;
    }

    bool IsRedirectToFollow() const
    {
        return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
               Header("Location").has_value();
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Request*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        r->statusLine = std::string(TrimView(line));
        r->headerLines.clear();
        r->headersEnded = false;
        size_t space = r->statusLine.find(' ');
        r->status = space == std::string::npos ? 0 : std::atol(r->statusLine.c_str() + space + 1);
    } else if (TrimView(line).empty()) {
        r->headersEnded = true;
    } else {
        r->headerLines.emplace_back(TrimView(line));
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Request*>(user);
    r->body.append(data, size * count);
    r->bodyStarted = true;
    return size * count;
}

size_t OnUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* r = static_cast<Request*>(user);
    size_t left = r->upload.size() - r->uploadOffset;
    if (left == 0) {
        if (r->uploadOffset >= r->uploadTotal)
            return 0;
        r->uploadPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t n = std::min(left, size * count);
    std::memcpy(buffer, r->upload.data() + r->uploadOffset, n);
    r->uploadOffset += n;
    return n;
}

int OnDebug(CURL*, curl_infotype type, char*, size_t, void* user)
{
    if (type == CURLINFO_HEADER_OUT)
        static_cast<Request*>(user)->requestSent = true;
    return 0;
}

uint32_t ErrorOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_WINHTTP_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
        return ERROR_WINHTTP_SECURE_FAILURE;
    default:
        return ERROR_WINHTTP_CONNECTION_ERROR;
    }
}

// Runs the transfer until `ready` holds, the transfer ends, or the time-out (ms, <= 0 none) passes.
bool Drive(Request* r, const std::function<bool()>& ready, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ready())
            return true;
        if (r->done)
            return r->result == CURLE_OK ? ready() || Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE)
                                         : Fail(ErrorOf(r->result));
        int running = 0;
        if (curl_multi_perform(r->multi, &running) != CURLM_OK)
            return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(r->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                r->done = true;
                r->result = msg->data.result;
            }
        }
        if (ready() || r->done)
            continue;
        int waitMs = 100;
        if (timeoutMs > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Fail(ERROR_WINHTTP_TIMEOUT);
            waitMs = int(std::min<long long>(left.count(), waitMs));
        }
        curl_multi_poll(r->multi, nullptr, 0, waitMs, nullptr);
    }
}

// Header lines of the caller, plus empty ones that keep libcurl from adding its own.
curl_slist* BuildHeaderList(const std::string& headers)
{
    curl_slist* list = nullptr;
    bool hasAccept = false, hasExpect = false, hasType = false;
    for (const std::string& raw : SplitAny(headers, "\r\n")) {
        std::string line(TrimView(raw));
        if (line.empty())
            continue;
        std::string name(TrimView(std::string_view(line).substr(0, line.find(':'))));
        hasAccept |= SameText(name, "Accept");
        hasExpect |= SameText(name, "Expect");
        hasType |= SameText(name, "Content-Type");
        list = curl_slist_append(list, line.c_str());
    }
    if (!hasAccept)
        list = curl_slist_append(list, "Accept:");
    if (!hasExpect)
        list = curl_slist_append(list, "Expect:");
    if (!hasType)
        list = curl_slist_append(list, "Content-Type:");
    return list;
}

bool SetUpTransfer(Request* r, const std::string& headers)
{
    GlobalInit();
    r->easy = curl_easy_init();
    r->multi = curl_multi_init();
    if (!r->easy || !r->multi)
        return false;
    CURL* e = r->easy;
    const std::string scheme = r->secure ? "https" : "http";
    const bool ipv6 = r->host.find(':') != std::string::npos;
    std::string url = scheme + "://" + (ipv6 ? "[" + r->host + "]" : r->host) + ":" + std::to_string(r->port) + r->path;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->errorText);
    curl_easy_setopt(e, CURLOPT_USERAGENT, r->settings.userAgent.c_str());

    if (r->verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r->verb == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->uploadTotal));
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
        if (r->uploadTotal > 0) {
            curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(r->uploadTotal));
        }
    }
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnUpload);
    curl_easy_setopt(e, CURLOPT_READDATA, r);
    r->headerList = BuildHeaderList(headers);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);  // only so that OnDebug learns when the request went out
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, r);

    // The environment's proxy variables never apply: an empty proxy switches them off.
    if (r->settings.namedProxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, ProxyFor(r->settings, scheme).c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, NoProxyList(r->settings.bypass).c_str());
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }

    // TLS: the highest version allowed is 1.2; the lowest is the lowest the session allows, but never
    // below what OpenSSL's security level permits (that level is not lowered).
    const uint32_t p = r->settings.protocols;
    long minimum = (p & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1)     ? CURL_SSLVERSION_TLSv1_0
                   : (p & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1) ? CURL_SSLVERSION_TLSv1_1
                                                               : CURL_SSLVERSION_TLSv1_2;
    curl_easy_setopt(e, CURLOPT_SSLVERSION, minimum | CURL_SSLVERSION_MAX_TLSv1_2);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = CaFile();
    if (!ca.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());

    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r->secure ? "https" : "http,https");

    const Timeouts& t = r->settings.timeouts;
    if (t.connectMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectMs));
    return curl_multi_add_handle(r->multi, e) == CURLM_OK;
}

template <typename T>
T* As(HINTERNET h)
{
    return dynamic_cast<T*>(h);
}

std::optional<std::string> QueryText(const Request* r, uint32_t level)
{
    switch (level) {
    case WINHTTP_QUERY_RAW_HEADERS_CRLF: {
        std::string raw = r->statusLine + "\r\n";
        for (const std::string& line : r->headerLines)
            raw += line + "\r\n";
        return raw + "\r\n";
    }
    case WINHTTP_QUERY_STATUS_CODE:
        return std::to_string(r->status);
    case WINHTTP_QUERY_CONTENT_TYPE:
        return r->Header("Content-Type");
    case WINHTTP_QUERY_CONTENT_LENGTH:
        return r->Header("Content-Length");
    case WINHTTP_QUERY_ACCEPT_RANGES:
        return r->Header("Accept-Ranges");
    case WINHTTP_QUERY_SET_COOKIE:
        return r->Header("Set-Cookie");
    default:
        return std::nullopt;
    }
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetCaFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caFile = path;
    g_caFileSet = true;
}

bool WinHttpCrackUrl(const wchar_t* url, URL_COMPONENTS* components)
{
    if (!url || !components)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring text(url);
    size_t sep = text.find(L"://");
    if (sep == std::wstring::npos)
        return Fail(ERROR_WINHTTP_INVALID_URL);
    std::wstring scheme = text.substr(0, sep);
    for (wchar_t& c : scheme)
        c = wchar_t(std::towlower(c));
    if (scheme != L"http" && scheme != L"https")
        return Fail(ERROR_WINHTTP_INVALID_URL);
    std::wstring rest = text.substr(sep + 3);
    size_t slash = rest.find_first_of(L"/?");
    std::wstring authority = rest.substr(0, slash);
    std::wstring path = slash == std::wstring::npos ? L"/" : rest.substr(slash);
    if (path[0] == L'?')
        path = L"/" + path;
    if (authority.find(L'@') != std::wstring::npos)
        return Fail(ERROR_WINHTTP_INVALID_URL);
    std::wstring host = authority, portText;
    if (!authority.empty() && authority[0] == L'[') {
        size_t close = authority.find(L']');
        if (close == std::wstring::npos)
            return Fail(ERROR_WINHTTP_INVALID_URL);
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != L':')
                return Fail(ERROR_WINHTTP_INVALID_URL);
            portText = authority.substr(close + 2);
        }
    } else if (size_t colon = authority.rfind(L':'); colon != std::wstring::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
    }
    if (host.empty() || host.size() > 4095)
        return Fail(ERROR_WINHTTP_INVALID_URL);
    uint32_t port = scheme == L"https" ? 443 : 80;
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), iswdigit))
            return Fail(ERROR_WINHTTP_INVALID_URL);
        port = uint32_t(std::wcstoul(portText.c_str(), nullptr, 10));
        if (port == 0 || port > 65535)
            return Fail(ERROR_WINHTTP_INVALID_URL);
    }
    components->scheme = scheme;
    components->host = host;
    components->port = uint16_t(port);
    components->path = path;
    return true;
}

HINTERNET WinHttpOpen(const wchar_t* userAgent, uint32_t accessType, const wchar_t* proxy, const wchar_t* bypass)
{
    if (accessType != WINHTTP_ACCESS_TYPE_NO_PROXY && accessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* s = new Session;
    s->settings.userAgent = userAgent ? Utf8(userAgent) : "";
    if (accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        s->settings.namedProxy = true;
        s->settings.proxy = proxy ? Utf8(proxy) : "";
        s->settings.bypass = bypass ? Utf8(bypass) : "";
        if (s->settings.proxy.empty()) {
            delete s;
            Fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    return s;
}

bool WinHttpSetOption(HINTERNET session, uint32_t option, uint32_t value)
{
    auto* s = As<Session>(session);
    if (!s || option != WINHTTP_OPTION_SECURE_PROTOCOLS)
        return Fail(ERROR_INVALID_PARAMETER);
    const uint32_t known =
        WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (value == 0 || (value & ~known) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    s->settings.protocols = value;
    return true;
}

bool WinHttpSetTimeouts(HINTERNET session, int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    auto* s = As<Session>(session);
    if (!s)
        return Fail(ERROR_INVALID_PARAMETER);
    s->settings.timeouts = Timeouts{resolveMs, connectMs, sendMs, receiveMs};
    return true;
}

HINTERNET WinHttpConnect(HINTERNET session, const wchar_t* host, uint16_t port)
{
    auto* s = As<Session>(session);
    if (!s || !host || !*host || port == 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* c = new Connection;
    c->settings = s->settings;
    c->host = Utf8(host);
    c->port = port;
    return c;
}

HINTERNET WinHttpOpenRequest(HINTERNET connect, const wchar_t* verb, const wchar_t* path, uint32_t flags)
{
    auto* c = As<Connection>(connect);
    std::string method = verb && *verb ? Utf8(verb) : "GET";
    // Methods are case-sensitive on the wire and servers only know the upper-case ones.
    for (char& ch : method)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    std::string target = path && *path ? Utf8(path) : "/";
    bool clean =
        std::all_of(method.begin(), method.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }) &&
        std::none_of(target.begin(), target.end(), [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; });
    if (!c || !clean) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* r = new Request;
    r->settings = c->settings;
    r->host = c->host;
    r->port = c->port;
    r->verb = method;
    r->path = target[0] == '/' ? target : "/" + target;
    r->secure = flags & WINHTTP_FLAG_SECURE;
    return r;
}

bool WinHttpCloseHandle(HINTERNET handle)
{
    if (!handle)
        return Fail(ERROR_INVALID_PARAMETER);
    delete handle;
    return true;
}

bool WinHttpSendRequest(HINTERNET request, const wchar_t* headers, int32_t headersLength, const void* optional,
                        uint32_t optionalLength, uint32_t totalLength)
{
    auto* r = As<Request>(request);
    if (!r || r->easy || totalLength < optionalLength || (optionalLength && !optional))
        return Fail(r && r->easy ? ERROR_WINHTTP_INCORRECT_HANDLE_STATE : ERROR_INVALID_PARAMETER);
    std::wstring headerText;
    if (headers)
        headerText = headersLength < 0 ? std::wstring(headers) : std::wstring(headers, size_t(headersLength));
    // A header block that would end the request early or smuggle a second one is refused.
    std::string narrowHeaders = Utf8(headerText);
    if (narrowHeaders.find('\0') != std::string::npos)
        return Fail(ERROR_INVALID_PARAMETER);
    r->upload.assign(static_cast<const char*>(optional), optionalLength);
    r->uploadTotal = totalLength;
    if (!SetUpTransfer(r, narrowHeaders))
        return Fail(ERROR_WINHTTP_CONNECTION_ERROR);
    const Timeouts& t = r->settings.timeouts;
    int limit = t.connectMs > 0 && t.sendMs > 0 ? t.connectMs + t.sendMs : 0;
    return Drive(
        r, [r] { return (r->requestSent && r->uploadOffset == r->upload.size()) || r->bodyStarted; }, limit);
}

bool WinHttpWriteData(HINTERNET request, const void* data, uint32_t size, uint32_t* written)
{
    auto* r = As<Request>(request);
    if (!r || !r->easy)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if ((size && !data) || r->upload.size() + size > r->uploadTotal)
        return Fail(ERROR_INVALID_PARAMETER);
    r->upload.append(static_cast<const char*>(data), size);
    if (r->uploadPaused) {
        r->uploadPaused = false;
        curl_easy_pause(r->easy, CURLPAUSE_CONT);
    }
    bool ok = Drive(
        r, [r] { return r->uploadOffset == r->upload.size() || r->bodyStarted; }, r->settings.timeouts.sendMs);
    if (written)
        *written = ok ? size : 0;
    return ok;
}

bool WinHttpReceiveResponse(HINTERNET request)
{
    auto* r = As<Request>(request);
    if (!r || !r->easy)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    bool ok = Drive(
        r,
        [r] {
            return r->bodyStarted || (r->done && r->result == CURLE_OK && r->headersEnded) ||
                   (r->headersEnded && r->status >= 200 && !r->IsRedirectToFollow());
        },
        r->settings.timeouts.receiveMs);
    r->responseReceived = ok && r->headersEnded;
    return r->responseReceived || Fail(ok ? ERROR_WINHTTP_CONNECTION_ERROR : GetLastError());
}

bool WinHttpQueryHeaders(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferBytes)
{
    auto* r = As<Request>(request);
    if (!r || !bufferBytes)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!r->responseReceived)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    std::optional<std::string> text = QueryText(r, infoLevel & ~WINHTTP_QUERY_FLAG_NUMBER);
    if (!text)
        return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    if (infoLevel & WINHTTP_QUERY_FLAG_NUMBER) {
        const std::string& t = *text;
        if (t.empty() || t.size() > 10 || !std::all_of(t.begin(), t.end(), ::isdigit) || std::stoull(t) > UINT32_MAX)
            return Fail(ERROR_WINHTTP_INVALID_HEADER);
        if (!buffer || *bufferBytes < sizeof(uint32_t)) {
            *bufferBytes = sizeof(uint32_t);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        uint32_t value = uint32_t(std::stoull(t));
        std::memcpy(buffer, &value, sizeof(value));
        *bufferBytes = sizeof(uint32_t);
        return true;
    }
    std::wstring wide = FromLatin1(*text);
    uint32_t needed = uint32_t((wide.size() + 1) * sizeof(wchar_t));
    if (!buffer || *bufferBytes < needed) {
        *bufferBytes = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, wide.c_str(), needed);
    *bufferBytes = needed - sizeof(wchar_t);
    return true;
}

bool WinHttpQueryDataAvailable(HINTERNET request, uint32_t* available)
{
    auto* r = As<Request>(request);
    if (!r || !available)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!r->responseReceived)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (r->bodyOffset == r->body.size()) {
        r->body.clear();
        r->bodyOffset = 0;
        if (!Drive(
                r, [r] { return !r->body.empty() || (r->done && r->result == CURLE_OK); },
                r->settings.timeouts.receiveMs))
            return false;
    }
    *available = uint32_t(std::min<size_t>(r->body.size() - r->bodyOffset, UINT32_MAX));
    return true;
}

bool WinHttpReadData(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read)
{
    uint32_t available = 0;
    if (!read || (toRead && !buffer))
        return Fail(ERROR_INVALID_PARAMETER);
    *read = 0;
    if (!WinHttpQueryDataAvailable(request, &available))
        return false;
    auto* r = As<Request>(request);
    uint32_t n = std::min(available, toRead);
    std::memcpy(buffer, r->body.data() + r->bodyOffset, n);
    r->bodyOffset += n;
    *read = n;
    return true;
}

bool WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config)
{
    if (!config)
        return Fail(ERROR_INVALID_PARAMETER);
    auto env = [](std::initializer_list<const char*> names) -> std::wstring {
        for (const char* name : names)
            if (const char* v = std::getenv(name); v && *v)
                return win::NarrowToWide(v, "UTF-8");
        return L"";
    };
    *config = {};
    config->proxy = env({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"});
    config->proxyBypass = env({"no_proxy", "NO_PROXY"});
    config->autoConfigUrl = env({"auto_proxy"});
    // A proxy variable may carry a scheme ("http://host:port/"); the session takes host:port.
    std::wstring& p = config->proxy;
    if (size_t sep = p.find(L"://"); sep != std::wstring::npos)
        p = p.substr(sep + 3);
    while (!p.empty() && p.back() == L'/')
        p.pop_back();
    return true;
}

}  // namespace winhttp
