#pragma once
#include <cstdint>
#include <string>

// Stand-in for the HTTP client service the programs use, over libcurl. Handles: a session (user agent,
// proxy, TLS versions, time-outs) -> a connection (host, port) -> requests. Closing a handle in any order
// is safe: each handle keeps what it needs of its parents.
//
// On the wire a request carries exactly: the request line (method in upper case), Host, User-Agent, the
// caller's header lines, Content-Length when a body is announced, and the body. TLS 1.1 to 1.2 only,
// certificate and host name always verified; redirects followed (at most 10, never from https to http).
namespace winhttp {

struct Handle;
using HINTERNET = Handle*;

constexpr uint32_t WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
constexpr uint32_t WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;

constexpr uint32_t WINHTTP_OPTION_SECURE_PROTOCOLS = 84;
constexpr uint32_t WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 = 0x080;
constexpr uint32_t WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 = 0x200;
constexpr uint32_t WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 = 0x800;

constexpr uint32_t WINHTTP_FLAG_SECURE = 0x00800000;

// Header queries; add WINHTTP_QUERY_FLAG_NUMBER to get a uint32 instead of text.
constexpr uint32_t WINHTTP_QUERY_CONTENT_TYPE = 1;
constexpr uint32_t WINHTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t WINHTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr uint32_t WINHTTP_QUERY_ACCEPT_RANGES = 42;
constexpr uint32_t WINHTTP_QUERY_SET_COOKIE = 43;
constexpr uint32_t WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

// Failures, as GetLastError gives them.
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_WINHTTP_TIMEOUT = 12002;
constexpr uint32_t ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
constexpr uint32_t ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr uint32_t ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_WINHTTP_INVALID_HEADER = 12153;
constexpr uint32_t ERROR_WINHTTP_REDIRECT_FAILED = 12156;
constexpr uint32_t ERROR_WINHTTP_SECURE_FAILURE = 12175;
constexpr uint32_t ERROR_WINHTTP_AUTODETECTION_FAILED = 12180;
constexpr uint32_t ERROR_WINHTTP_INVALID_URL = 12005;

uint32_t GetLastError();  // of the calling thread's last failed call

struct URL_COMPONENTS {
    std::wstring scheme;  // "http" or "https"
    std::wstring host;
    uint16_t port = 0;  // the scheme's default when the URL names none
    std::wstring path;  // with the query, "/" when empty
};
// Accepts http and https URLs only.
bool WinHttpCrackUrl(const wchar_t* url, URL_COMPONENTS* components);

// proxy: "host:port", or "scheme=host:port" entries separated by ';' or blanks. bypass: host patterns
// ("*.local", "example.com") separated by ';', ',' or blanks.
HINTERNET WinHttpOpen(const wchar_t* userAgent, uint32_t accessType, const wchar_t* proxy, const wchar_t* bypass);
bool WinHttpSetOption(HINTERNET session, uint32_t option, uint32_t value);
// Milliseconds; 0 or less waits without limit. Defaults: resolve unlimited, connect 60 s, send 30 s,
// receive 30 s.
bool WinHttpSetTimeouts(HINTERNET session, int resolveMs, int connectMs, int sendMs, int receiveMs);
HINTERNET WinHttpConnect(HINTERNET session, const wchar_t* host, uint16_t port);
HINTERNET WinHttpOpenRequest(HINTERNET connect, const wchar_t* verb, const wchar_t* path, uint32_t flags);
bool WinHttpCloseHandle(HINTERNET handle);

// headers: CR LF separated lines (length in characters, or -1 for zero-terminated); optional: the first
// bytes of the body; totalLength: the whole body, the rest to follow through WinHttpWriteData. Returns
// when the request (and the optional bytes) went out.
bool WinHttpSendRequest(HINTERNET request, const wchar_t* headers, int32_t headersLength, const void* optional,
                        uint32_t optionalLength, uint32_t totalLength);
bool WinHttpWriteData(HINTERNET request, const void* data, uint32_t size, uint32_t* written);
// Waits for the headers of the final response (after redirects).
bool WinHttpReceiveResponse(HINTERNET request);
// Text queries fill a wchar_t buffer; *bufferBytes is its size in bytes. Too small (or NULL): false with
// ERROR_INSUFFICIENT_BUFFER and *bufferBytes the size needed, terminator included. On success
// *bufferBytes is the text's size without the terminator. A missing header: ERROR_WINHTTP_HEADER_NOT_FOUND.
bool WinHttpQueryHeaders(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferBytes);
// The body bytes that can be read now without waiting; waits (up to the receive time-out) when none
// have arrived yet. 0 at the end of the body.
bool WinHttpQueryDataAvailable(HINTERNET request, uint32_t* available);
bool WinHttpReadData(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read);

// The user's proxy settings, from the environment: https_proxy (or http_proxy), no_proxy, and auto_proxy
// for a configuration script address. Automatic detection is never asked for.
struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    bool autoDetect = false;
    std::wstring autoConfigUrl;
    std::wstring proxy;
    std::wstring proxyBypass;
};
bool WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config);

// The proxy for a URL through libproxy (the system's proxy configuration, automatic detection
// included). libproxy takes its configuration from the system, so an explicit script address is
// accepted but the system's configuration decides.
struct WINHTTP_PROXY_INFO {
    uint32_t accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    std::wstring proxy;
    std::wstring proxyBypass;
};
bool WinHttpGetProxyForUrl(HINTERNET session, const wchar_t* url, const wchar_t* autoConfigUrl,
                           WINHTTP_PROXY_INFO* info);

// The certificate authorities TLS peers are checked against: a PEM file instead of the system's store.
// Also read from the environment variable SUITE_CA_FILE. Meant for tests.
void SetCaFile(const std::string& path);

}  // namespace winhttp
