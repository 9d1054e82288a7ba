#pragma once
#include <cstdint>

#include "http_records.h"
#include "wide_string.h"
#include "winhttp.h"

// Time-outs of every session a connection opens: a server that stalls ends the exchange as a failure
// instead of holding its caller. Tests shorten them through SetHttpTimeouts.
struct HttpTimeouts {
    int32_t connectMs = 60000;
    int32_t sendMs = 30000;
    int32_t receiveMs = 30000;
};
void SetHttpTimeouts(const HttpTimeouts& timeouts);

// A connection to one server. The base does nothing; CHTTPConnection talks HTTP(S).
class CConnection {
public:
    virtual ~CConnection() = default;
    virtual bool Connect(CWideString url, int32_t proxyType, const wchar_t* proxyText = nullptr, int32_t proxyPort = 0);
    virtual void Close() {}
    virtual int32_t SendRequest(int32_t id, CHttpRequest* request) = 0;
    virtual int32_t ReceiveResponse(int32_t timeoutMs, int32_t* responseSize, CHttpResponse* response) = 0;
    // Polls IsDone every millisecond: 0 when done, -1 when timeoutMs (not -1) has passed.
    virtual int32_t WaitFor(int32_t timeoutMs, int32_t id);
    virtual int32_t IsReady() { return 1; }
    virtual bool IsDone(int32_t /*id*/) { return false; }
};

class CHTTPConnection : public CConnection {
public:
    ~CHTTPConnection() override;
    // Opens the session (proxy by type), allows TLS 1.1 and 1.2 only and connects to the URL's host.
    bool Connect(CWideString url, int32_t proxyType, const wchar_t* proxyText = nullptr,
                 int32_t proxyPort = 0) override;
    void Close() override;
    // 0; -10 when the request cannot be opened; -11 when sending fails or the method is not Get or Post.
    int32_t SendRequest(int32_t id, CHttpRequest* request) override;
    // 0; -22 without headers or status; -32 when the body cannot be read. The body is read whole up to
    // its announced length, capped at kMaxBodyCapacity.
    int32_t ReceiveResponse(int32_t timeoutMs, int32_t* responseSize, CHttpResponse* response) override;

    bool IsSecure() const { return secure != 0; }

    // Body capacity when the server announces no length, and the most it may announce.
    static constexpr int32_t kMaxBodyCapacity = 0x100000;

private:
    bool QueryHeaderText(uint32_t level, CWideString* out);
    bool QueryHeaderNumber(uint32_t level, uint32_t* out);

    winhttp::HINTERNET session = nullptr;
    winhttp::HINTERNET connect = nullptr;
    winhttp::HINTERNET request = nullptr;
    uint8_t secure = 0;
};
