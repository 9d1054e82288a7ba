#include "connection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "split.h"

using namespace winhttp;

namespace {

constexpr const wchar_t* kUserAgent = L"WinHTTP Example/1.0";

HttpTimeouts& Timeouts()
{
    static HttpTimeouts timeouts;
    return timeouts;
}

void CloseHandle(HINTERNET* h)
{
    if (*h)
        WinHttpCloseHandle(*h);
    *h = nullptr;
}

// A session whose proxy comes from the proxy lookup for url (script empty: automatic detection).
HINTERNET LookupSession(const CWideString& url, std::wstring script)
{
    if (!script.empty() && script.rfind(L"http", 0) != 0)
        script = L"http://" + script;
    HINTERNET probe = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr);
    if (!probe)
        return nullptr;
    WINHTTP_PROXY_INFO info;
    bool found = WinHttpGetProxyForUrl(probe, url.text, script.c_str(), &info);
    WinHttpCloseHandle(probe);
    if (!found)
        return nullptr;
    return WinHttpOpen(kUserAgent, info.accessType, info.proxy.c_str(), info.proxyBypass.c_str());
}

HINTERNET NamedProxySession(const std::wstring& proxy, const std::wstring& bypass)
{
    return WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), bypass.c_str());
}

HINTERNET UserSettingsSession(const CWideString& url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return nullptr;
    // A named proxy applies with or without a bypass list.
    if (!config.proxy.empty())
        return NamedProxySession(config.proxy, config.proxyBypass);
    if (config.autoDetect)
        return LookupSession(url, L"");
    if (!config.autoConfigUrl.empty())
        return LookupSession(url, config.autoConfigUrl);
    return WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr);
}

}  // namespace

void SetHttpTimeouts(const HttpTimeouts& timeouts) { Timeouts() = timeouts; }

bool CConnection::Connect(CWideString, int32_t, const wchar_t*, int32_t) { return true; }

int32_t CConnection::WaitFor(int32_t timeoutMs, int32_t id)
{
    const auto start = std::chrono::steady_clock::now();
    while (!IsDone(id)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (timeoutMs != -1 && elapsed.count() >= timeoutMs)
            return -1;
    }
    return 0;
}

CHTTPConnection::~CHTTPConnection() { Close(); }

void CHTTPConnection::Close()
{
    CloseHandle(&request);
    CloseHandle(&connect);
    CloseHandle(&session);
}

bool CHTTPConnection::Connect(CWideString url, int32_t proxyType, const wchar_t* proxyText, int32_t proxyPort)
{
    Close();
    URL_COMPONENTS parts;
    if (!WinHttpCrackUrl(url.text, &parts))
        return false;
    secure = parts.scheme == L"https";
    const std::wstring proxy = proxyText ? proxyText : L"";
    switch (proxyType) {
    case 0:
        session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr);
        break;
    case 1:
        if (!proxy.empty())
            session = LookupSession(url, proxy);
        break;
    case 2:
        if (!proxy.empty() && proxyPort > 0 && proxyPort <= 65535)
            session = NamedProxySession(proxy + L":" + std::to_wstring(proxyPort), L"*.local");
        break;
    case 3:
        session = UserSettingsSession(url);
        break;
    default:
        break;
    }
    if (!session)
        return false;
    const HttpTimeouts& t = Timeouts();
    WinHttpSetTimeouts(session, 0, t.connectMs, t.sendMs, t.receiveMs);
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS,
                          WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2))
        return false;
    connect = WinHttpConnect(session, parts.host.c_str(), parts.port);
    return connect != nullptr;
}

int32_t CHTTPConnection::SendRequest(int32_t, CHttpRequest* r)
{
    CloseHandle(&request);
    if (!connect)
        return -10;
    request =
        WinHttpOpenRequest(connect, HttpMethodName(r->method).text, r->path.text, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request)
        return -10;
    bool sent = false;
    if (r->method == kHttpGet) {
        sent = WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0);
    } else if (r->method == kHttpPost) {
        uint32_t length = uint32_t(std::max(r->bodyLength, 0));
        sent = WinHttpSendRequest(request, r->headers.text, r->headers.GetLength(), nullptr, 0, length);
        if (sent && length != 0) {
            uint32_t written = 0;
            sent = r->body && WinHttpWriteData(request, r->body, length, &written);
        }
    }
    WinHttpReceiveResponse(request);
    return sent ? 0 : -11;
}

bool CHTTPConnection::QueryHeaderText(uint32_t level, CWideString* out)
{
    uint32_t bytes = 0;
    if (!WinHttpQueryHeaders(request, level, nullptr, &bytes) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    if (bytes == 0) {
        *out = CWideString();
        return true;
    }
    wchar_t* buffer = out->GetBuffer(int32_t(bytes / sizeof(wchar_t)));
    bool ok = WinHttpQueryHeaders(request, level, buffer, &bytes);
    out->ReleaseBuffer();
    return ok;
}

bool CHTTPConnection::QueryHeaderNumber(uint32_t level, uint32_t* out)
{
    uint32_t bytes = sizeof(*out);
    return WinHttpQueryHeaders(request, level | WINHTTP_QUERY_FLAG_NUMBER, out, &bytes);
}

int32_t CHTTPConnection::ReceiveResponse(int32_t, int32_t*, CHttpResponse* response)
{
    if (!request)
        return -22;
    CWideString raw;
    if (!QueryHeaderText(WINHTTP_QUERY_RAW_HEADERS_CRLF, &raw) || !raw.IsNotEmpty())
        return -22;
    SetRawHeaders(raw, response);
    uint32_t status = 0;
    if (!QueryHeaderNumber(WINHTTP_QUERY_STATUS_CODE, &status))
        return -22;
    response->statusCode = int32_t(status);

    CWideString ranges;
    if (QueryHeaderText(WINHTTP_QUERY_ACCEPT_RANGES, &ranges))
        SetHeaderText(ranges, response);

    // The announced length sizes a buffer: never more than the capacity for replies of unknown length.
    uint32_t announced = 0;
    int32_t capacity = kMaxBodyCapacity;
    if (QueryHeaderNumber(WINHTTP_QUERY_CONTENT_LENGTH, &announced))
        capacity = int32_t(std::min<uint32_t>(announced, kMaxBodyCapacity));
    response->ResetBody(capacity);
    if (!response->body)
        return -32;

    CWideString type;
    if (QueryHeaderText(WINHTTP_QUERY_CONTENT_TYPE, &type))
        SplitAtFirst(type, L"/", &response->contentType.first, &response->contentType.second);

    CWideString cookie;
    if (QueryHeaderText(WINHTTP_QUERY_SET_COOKIE, &cookie) && cookie.IsNotEmpty()) {
        ClearKeyValueList(&response->cookies);
        std::vector<CWideString> pieces;
        SplitWideString(cookie, L";", &pieces);
        for (const CWideString& piece : pieces) {
            CKeyValue pair;
            SplitAtFirst(piece, L"=", &pair.first, &pair.second);
            pair.first.TrimLeft();
            pair.first.TrimRight();
            pair.second.TrimLeft();
            pair.second.TrimRight();
            response->cookies.push_back(pair);
        }
    }

    // The body arrives in pieces; all of it is read, up to the capacity.
    int32_t received = 0;
    while (received < capacity) {
        uint32_t available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return -32;
        if (available == 0)
            break;
        uint32_t wanted = std::min<uint32_t>(available, uint32_t(capacity - received));
        uint32_t read = 0;
        if (!WinHttpReadData(request, response->body + received, wanted, &read))
            return -32;
        received += int32_t(read);
    }
    return 0;
}
