#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "code_page.h"
#include "connect_proxy.h"
#include "loopback.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tls_test_server.h"
#include "winhttp.h"

using namespace winhttp;
using httptest::HttpResponse;
using httptest::TlsTestServer;

namespace {

struct Closer {
    void operator()(Handle* h) const { WinHttpCloseHandle(h); }
};
using Owned = std::unique_ptr<Handle, Closer>;

class WinHttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new suite::TempDir;
        certs_ = new httptest::TestCertificates(httptest::MakeTestCertificates(dir_->path(), Address()));
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        delete dir_;
    }
    void SetUp() override { SetCaFile(certs_->caFile); }

    static std::string Address() { return suite::LoopbackAddress(); }
    static std::wstring WAddress() { return win::NarrowToWide(Address()); }

    static TlsTestServer::Options Tls()
    {
        TlsTestServer::Options o;
        o.certFile = certs_->certFile;
        o.keyFile = certs_->keyFile;
        return o;
    }

    // Session -> connection -> request, as the HTTP client opens them.
    struct Opened {
        Owned session, connect, request;
    };
    static Opened Open(uint16_t port, const wchar_t* verb, const wchar_t* path,
                       uint32_t access = WINHTTP_ACCESS_TYPE_NO_PROXY, const wchar_t* proxy = nullptr,
                       int receiveMs = 10000)
    {
        Opened o;
        o.session.reset(WinHttpOpen(L"WinHTTP Example/1.0", access, proxy, proxy ? L"*.local" : nullptr));
        EXPECT_NE(o.session, nullptr);
        EXPECT_TRUE(WinHttpSetOption(o.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, 0xA00));
        EXPECT_TRUE(WinHttpSetTimeouts(o.session.get(), 0, 10000, 10000, receiveMs));
        o.connect.reset(WinHttpConnect(o.session.get(), WAddress().c_str(), port));
        EXPECT_NE(o.connect, nullptr);
        o.request.reset(WinHttpOpenRequest(o.connect.get(), verb, path, WINHTTP_FLAG_SECURE));
        EXPECT_NE(o.request, nullptr);
        return o;
    }

    // A request without body that went out and got its response headers.
    static Opened Fetch(uint16_t port, const wchar_t* verb, const wchar_t* path,
                        uint32_t access = WINHTTP_ACCESS_TYPE_NO_PROXY, const wchar_t* proxy = nullptr)
    {
        Opened o = Open(port, verb, path, access, proxy);
        EXPECT_TRUE(WinHttpSendRequest(o.request.get(), nullptr, 0, nullptr, 0, 0));
        EXPECT_TRUE(WinHttpReceiveResponse(o.request.get()));
        return o;
    }

    static std::wstring QueryText(HINTERNET request, uint32_t level)
    {
        uint32_t bytes = 0;
        EXPECT_FALSE(WinHttpQueryHeaders(request, level, nullptr, &bytes));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return L"<" + std::to_wstring(GetLastError()) + L">";
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        EXPECT_TRUE(WinHttpQueryHeaders(request, level, text.data(), &bytes));
        text.resize(bytes / sizeof(wchar_t));
        return text;
    }

    static std::string ReadBody(HINTERNET request)
    {
        std::string body;
        uint32_t available = 0;
        while (WinHttpQueryDataAvailable(request, &available) && available > 0) {
            std::string part(available, '\0');
            uint32_t read = 0;
            EXPECT_TRUE(WinHttpReadData(request, part.data(), available, &read));
            body.append(part, 0, read);
        }
        return body;
    }

    std::string Host(uint16_t port) { return "Host: " + Address() + ":" + std::to_string(port) + "\r\n"; }

    static suite::TempDir* dir_;
    static httptest::TestCertificates* certs_;
};

suite::TempDir* WinHttpTest::dir_ = nullptr;
httptest::TestCertificates* WinHttpTest::certs_ = nullptr;

}  // namespace

TEST_F(WinHttpTest, GetSendsExactlyTheRequestLineHostAndAgent)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 2"}, "ok")});
    Opened o = Fetch(server.port(), L"Get", L"/qlx/api/x.php?a=1");
    EXPECT_EQ(ReadBody(o.request.get()), "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "GET /qlx/api/x.php?a=1 HTTP/1.1\r\n"  // method in upper case
                  + Host(server.port()) +
                  "User-Agent: WinHTTP Example/1.0\r\n"
                  "\r\n");
}

TEST_F(WinHttpTest, PostSendsTheCallersHeadersAndBodyAndNothingElse)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    Opened o = Open(server.port(), L"Post", L"/qlx/api/login.php");
    const wchar_t* headers = L"connection: close\r\ncontent-type: application/x-www-form-urlencoded";
    const std::string body("apiKey=k&appId=50", 18);  // the text and its terminating zero byte
    ASSERT_TRUE(WinHttpSendRequest(o.request.get(), headers, -1, nullptr, 0, uint32_t(body.size())));
    uint32_t written = 0;
    ASSERT_TRUE(WinHttpWriteData(o.request.get(), body.data(), uint32_t(body.size()), &written));
    EXPECT_EQ(written, body.size());
    ASSERT_TRUE(WinHttpReceiveResponse(o.request.get()));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "POST /qlx/api/login.php HTTP/1.1\r\n" + Host(server.port()) +
                                        "User-Agent: WinHTTP Example/1.0\r\n"
                                        "connection: close\r\n"
                                        "content-type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: 18\r\n"
                                        "\r\n" +
                                        body);
}

TEST_F(WinHttpTest, PostWithoutBodyAnnouncesZeroLength)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    Opened o = Open(server.port(), L"Post", L"/qlx/api/logout.php");
    const wchar_t* headers = L"connection: close\r\nAuthorization: Bearer t0k";
    ASSERT_TRUE(WinHttpSendRequest(o.request.get(), headers, -1, nullptr, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(o.request.get()));
    EXPECT_EQ(server.Requests().at(0), "POST /qlx/api/logout.php HTTP/1.1\r\n" + Host(server.port()) +
                                           "User-Agent: WinHTTP Example/1.0\r\n"
                                           "connection: close\r\n"
                                           "Authorization: Bearer t0k\r\n"
                                           "Content-Length: 0\r\n"
                                           "\r\n");
}

TEST_F(WinHttpTest, ResponseHeadersOfTheLastResponse)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(302, {"Location: /next", "Content-Length: 0", "Connection: close"}, "")});
    server.AddResponse({HttpResponse(201,
                                     {"Content-Type: text/html; charset=UTF-8", "Set-Cookie: a=1; Path=/",
                                      "Set-Cookie: b=2", "Accept-Ranges: bytes", "Content-Length: 5"},
                                     "hello")});
    Opened o = Fetch(server.port(), L"GET", L"/first");
    HINTERNET r = o.request.get();

    uint32_t status = 0, bytes = sizeof(status);
    ASSERT_TRUE(WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, &status, &bytes));
    EXPECT_EQ(status, 201u);
    uint32_t length = 0;
    ASSERT_TRUE(WinHttpQueryHeaders(r, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, &length, &bytes));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(QueryText(r, WINHTTP_QUERY_CONTENT_TYPE), L"text/html; charset=UTF-8");
    EXPECT_EQ(QueryText(r, WINHTTP_QUERY_SET_COOKIE), L"a=1; Path=/");  // the first cookie
    EXPECT_EQ(QueryText(r, WINHTTP_QUERY_ACCEPT_RANGES), L"bytes");
    EXPECT_EQ(QueryText(r, WINHTTP_QUERY_RAW_HEADERS_CRLF),
              L"HTTP/1.1 201 X\r\nContent-Type: text/html; charset=UTF-8\r\nSet-Cookie: a=1; Path=/\r\n"
              L"Set-Cookie: b=2\r\nAccept-Ranges: bytes\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(ReadBody(r), "hello");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].substr(0, 20), "GET /next HTTP/1.1\r\n");
}

TEST_F(WinHttpTest, MissingAndMalformedHeaders)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 99999999999"}, "")});
    Opened o = Fetch(server.port(), L"GET", L"/");
    uint32_t value = 0, bytes = sizeof(value);
    EXPECT_FALSE(WinHttpQueryHeaders(o.request.get(), WINHTTP_QUERY_CONTENT_TYPE, &value, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_HEADER_NOT_FOUND);
    EXPECT_FALSE(
        WinHttpQueryHeaders(o.request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, &value, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_HEADER);
}

TEST_F(WinHttpTest, BodyInManyChunksIsReadWhole)
{
    TlsTestServer server(Address(), Tls());
    const std::string body = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
    server.AddResponse({HttpResponse(200, {"Content-Length: 3000"}, "") + body.substr(0, 1000), body.substr(1000, 1000),
                        body.substr(2000)});
    Opened o = Fetch(server.port(), L"GET", L"/big");
    uint32_t first = 0;
    ASSERT_TRUE(WinHttpQueryDataAvailable(o.request.get(), &first));
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 3000u);  // what has arrived so far, not the whole body
    EXPECT_EQ(ReadBody(o.request.get()), body);
}

TEST_F(WinHttpTest, NoProxyModeIgnoresTheEnvironment)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 2"}, "ok")});
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        setenv(name, "http://127.0.0.1:9", 1);
    Opened o = Open(server.port(), L"GET", L"/");
    bool sent =
        WinHttpSendRequest(o.request.get(), nullptr, 0, nullptr, 0, 0) && WinHttpReceiveResponse(o.request.get());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        unsetenv(name);
    ASSERT_TRUE(sent);
    EXPECT_EQ(ReadBody(o.request.get()), "ok");
}

TEST_F(WinHttpTest, NamedProxyTunnelsThroughConnect)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 2"}, "ok")});
    httptest::ConnectProxy proxy(Address());
    std::wstring proxyText = WAddress() + L":" + std::to_wstring(proxy.port());
    Opened o = Fetch(server.port(), L"GET", L"/via", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyText.c_str());
    EXPECT_EQ(ReadBody(o.request.get()), "ok");
    ASSERT_EQ(proxy.RequestLines().size(), 1u);
    EXPECT_EQ(proxy.RequestLines()[0], "CONNECT " + Address() + ":" + std::to_string(server.port()) + " HTTP/1.1");
    // The server sees the plain request inside the tunnel.
    EXPECT_EQ(server.Requests().at(0).substr(0, 19), "GET /via HTTP/1.1\r\n");
}

TEST_F(WinHttpTest, ProxyLookupAndUserSettingsFromTheSystem)
{
    Owned session(WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr));
    WINHTTP_PROXY_INFO info;
    ASSERT_TRUE(WinHttpGetProxyForUrl(session.get(), L"https://portal.example/", L"", &info));
    EXPECT_EQ(info.accessType, WINHTTP_ACCESS_TYPE_NO_PROXY);

    setenv("https_proxy", "http://127.0.0.1:3128", 1);
    setenv("no_proxy", "localhost", 1);
    bool found = WinHttpGetProxyForUrl(session.get(), L"https://portal.example/", L"http://wpad/proxy.pac", &info);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
    bool read = WinHttpGetIEProxyConfigForCurrentUser(&config);
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    ASSERT_TRUE(found);
    EXPECT_EQ(info.accessType, WINHTTP_ACCESS_TYPE_NAMED_PROXY);
    EXPECT_EQ(info.proxy, L"127.0.0.1:3128");
    ASSERT_TRUE(read);
    EXPECT_EQ(config.proxy, L"127.0.0.1:3128");
    EXPECT_EQ(config.proxyBypass, L"localhost");
    EXPECT_FALSE(config.autoDetect);
}

TEST_F(WinHttpTest, RefusesTls13OnlyServersWrongNamesAndUnknownAuthorities)
{
    TlsTestServer::Options tls13 = Tls();
    tls13.minVersion = TLS1_3_VERSION;
    TlsTestServer::Options wrongName = Tls();
    wrongName.certFile = certs_->wrongHostCertFile;
    wrongName.keyFile = certs_->wrongHostKeyFile;
    struct Case {
        const char* name;
        TlsTestServer::Options options;
        std::string caFile;
    };
    const Case cases[] = {
        {"TLS 1.3 only", tls13, certs_->caFile},
        {"wrong host name", wrongName, certs_->caFile},
        {"unknown authority", Tls(), certs_->wrongHostCertFile},  // trusts only an unrelated certificate
    };
    for (const Case& c : cases) {
        SetCaFile(c.caFile);
        TlsTestServer server(Address(), c.options);
        server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
        Opened o = Open(server.port(), L"GET", L"/");
        EXPECT_FALSE(WinHttpSendRequest(o.request.get(), nullptr, 0, nullptr, 0, 0)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_WINHTTP_SECURE_FAILURE) << c.name;
        EXPECT_TRUE(server.Requests().empty()) << c.name;
    }
}

TEST_F(WinHttpTest, RedirectsStayOnHttpsAndEndAfterTen)
{
    TlsTestServer::Options plainOptions;
    plainOptions.tls = false;
    TlsTestServer plain(Address(), plainOptions);
    plain.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    TlsTestServer toHttp(Address(), Tls());
    toHttp.AddResponse({HttpResponse(302,
                                     {"Location: http://" + Address() + ":" + std::to_string(plain.port()) + "/",
                                      "Content-Length: 0", "Connection: close"},
                                     "")});
    Opened o = Open(toHttp.port(), L"GET", L"/");
    EXPECT_TRUE(WinHttpSendRequest(o.request.get(), nullptr, 0, nullptr, 0, 0));
    EXPECT_FALSE(WinHttpReceiveResponse(o.request.get()));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_REDIRECT_FAILED);
    EXPECT_TRUE(plain.Requests().empty());

    TlsTestServer loop(Address(), Tls());
    loop.AddResponse({HttpResponse(301, {"Location: /again", "Content-Length: 0", "Connection: close"}, "")});
    Opened l = Open(loop.port(), L"GET", L"/");
    EXPECT_TRUE(WinHttpSendRequest(l.request.get(), nullptr, 0, nullptr, 0, 0));
    EXPECT_FALSE(WinHttpReceiveResponse(l.request.get()));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_REDIRECT_FAILED);
    EXPECT_EQ(loop.Requests().size(), 11u);
}

TEST_F(WinHttpTest, ReceiveTimeOutEndsTheWait)
{
    TlsTestServer::Options slow = Tls();
    slow.replyDelayMs = 1000;
    TlsTestServer server(Address(), slow);
    server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    Opened o = Open(server.port(), L"GET", L"/", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, 100);
    ASSERT_TRUE(WinHttpSendRequest(o.request.get(), nullptr, 0, nullptr, 0, 0));
    EXPECT_FALSE(WinHttpReceiveResponse(o.request.get()));
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_TIMEOUT);
}

TEST(WinHttpUrlTest, CracksHttpAndHttpsUrls)
{
    struct Case {
        const wchar_t* url;
        bool ok;
        const wchar_t* scheme;
        const wchar_t* host;
        uint16_t port;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"https://portal.example", true, L"https", L"portal.example", 443, L"/"},
        {L"HTTP://portal.example:8080/a/b?c=d", true, L"http", L"portal.example", 8080, L"/a/b?c=d"},
        {L"https://[::1]:4443/x", true, L"https", L"::1", 4443, L"/x"},
        {L"https://h?q", true, L"https", L"h", 443, L"/?q"},
        {L"ftp://h/", false, L"", L"", 0, L""},
        {L"https://", false, L"", L"", 0, L""},
        {L"https://h:99999/", false, L"", L"", 0, L""},
        {L"https://h:x/", false, L"", L"", 0, L""},
        {L"https://user@h/", false, L"", L"", 0, L""},
        {L"portal.example", false, L"", L"", 0, L""},
    };
    for (const Case& c : cases) {
        URL_COMPONENTS parts;
        ASSERT_EQ(WinHttpCrackUrl(c.url, &parts), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST(WinHttpHandleTest, RefusesBadArguments)
{
    EXPECT_EQ(WinHttpOpen(L"a", 7, nullptr, nullptr), nullptr);
    EXPECT_EQ(WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_NAMED_PROXY, L"", nullptr), nullptr);
    Owned session(WinHttpOpen(L"a", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr));
    EXPECT_FALSE(WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, 0x8));  // SSL 3
    EXPECT_EQ(WinHttpConnect(session.get(), L"", 443), nullptr);
    Owned connect(WinHttpConnect(session.get(), L"h", 443));
    EXPECT_EQ(WinHttpOpenRequest(connect.get(), L"G ET", L"/", 0), nullptr);
    EXPECT_EQ(WinHttpOpenRequest(connect.get(), L"GET", L"/a b", 0), nullptr);
    EXPECT_EQ(WinHttpOpenRequest(session.get(), L"GET", L"/", 0), nullptr);  // not a connection
    Owned request(WinHttpOpenRequest(connect.get(), L"GET", L"/", 0));
    uint32_t n = 0;
    EXPECT_FALSE(WinHttpQueryDataAvailable(request.get(), &n));  // nothing sent yet
    EXPECT_FALSE(WinHttpSendRequest(request.get(), L"x: y\r\n", -1, nullptr, 5, 5));
}
