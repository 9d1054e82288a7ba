#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "connect_proxy.h"
#include "connection.h"
#include "https_fixture.h"

using httptest::HttpResponse;
using httptest::TlsTestServer;

namespace {

class ConnectionTest : public HttpsTest {
protected:
    // Sends the request and receives the reply; both results.
    static std::pair<int32_t, int32_t> Exchange(CHTTPConnection& c, CHttpRequest& request, CHttpResponse* response)
    {
        int32_t sent = c.SendRequest(0, &request);
        int32_t received = c.ReceiveResponse(0, nullptr, response);
        return {sent, received};
    }
    static CHttpRequest* Get(const wchar_t* path)
    {
        auto* r = new CHttpRequest;
        r->method = kHttpGet;
        r->path = path;
        return r;
    }
};

}  // namespace

TEST_F(ConnectionTest, GetSendsNoHeaderBlockPostSendsHeadersAndBodyWithItsZero)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 2"}, "ok")});
    CHTTPConnection c;
    ASSERT_TRUE(c.Connect(Url("https", server.port()), 0));
    EXPECT_TRUE(c.IsSecure());

    std::unique_ptr<CHttpRequest> get(Get(L"/a"));
    get->headers = L"connection: close";  // not sent with a Get
    CHttpResponse response;
    EXPECT_EQ(Exchange(c, *get, &response), std::make_pair(0, 0));

    CHttpRequest post;
    post.path = L"/qlx/api/login.php";
    post.headers = L"connection: close\r\ncontent-type: application/x-www-form-urlencoded";
    const std::string body("email=a%40b&password=%26", 25);  // with its terminating zero
    post.SetBody(body.data(), int32_t(body.size()));
    EXPECT_EQ(Exchange(c, post, &response), std::make_pair(0, 0));

    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0], "GET /a HTTP/1.1\r\n" + Host(server.port()) +
                                        "User-Agent: WinHTTP Example/1.0\r\n"
                                        "\r\n");
    EXPECT_EQ(server.Requests()[1], "POST /qlx/api/login.php HTTP/1.1\r\n" + Host(server.port()) +
                                        "User-Agent: WinHTTP Example/1.0\r\n"
                                        "connection: close\r\n"
                                        "content-type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: 25\r\n"
                                        "\r\n" +
                                        body);
}

TEST_F(ConnectionTest, PlainHttpIsNotSecureAndPutSendsNothing)
{
    TlsTestServer::Options plain;
    plain.tls = false;
    TlsTestServer server(Address(), plain);
    server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    CHTTPConnection c;
    ASSERT_TRUE(c.Connect(Url("http", server.port()), 0));
    EXPECT_FALSE(c.IsSecure());
    CHttpRequest put;
    put.method = kHttpPut;
    put.path = L"/x";
    CHttpResponse response;
    EXPECT_EQ(c.SendRequest(0, &put), -11);
    std::unique_ptr<CHttpRequest> get(Get(L"/plain"));
    EXPECT_EQ(Exchange(c, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].substr(0, 21), "GET /plain HTTP/1.1\r\n");
}

TEST_F(ConnectionTest, ResponseFields)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(401,
                                     {"Content-Type: text/html", "Set-Cookie: a=1; Path=/; HttpOnly",
                                      "Set-Cookie: second=2", "Accept-Ranges: bytes", "Content-Length: 10"},
                                     "0123456789")});
    server.AddResponse({HttpResponse(200, {"Content-Type: json", "Content-Length: 0"}, "")});
    CHTTPConnection c;
    ASSERT_TRUE(c.Connect(Url("https", server.port()), 0));
    std::unique_ptr<CHttpRequest> get(Get(L"/"));
    CHttpResponse response;
    ASSERT_EQ(Exchange(c, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(response.statusCode, 401);
    EXPECT_EQ(response.contentType.first.str(), L"text");
    EXPECT_EQ(response.contentType.second.str(), L"html");
    ASSERT_EQ(response.cookies.size(), 3u);
    const std::pair<std::wstring, std::wstring> cookies[] = {{L"a", L"1"}, {L"Path", L"/"}, {L"HttpOnly", L""}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(response.cookies[i].first.str(), cookies[i].first);
        EXPECT_EQ(response.cookies[i].second.str(), cookies[i].second);
    }
    EXPECT_EQ(response.acceptRanges.str(), L"bytes");
    EXPECT_EQ(response.rawHeaders.str().substr(0, 17), L"HTTP/1.1 401 X\r\nC");
    EXPECT_EQ(response.bodyCapacity, 10);
    EXPECT_EQ(std::string(response.body, 11), std::string("0123456789\0", 11));

    CHttpResponse second;
    ASSERT_EQ(Exchange(c, *get, &second), std::make_pair(0, 0));
    EXPECT_EQ(second.contentType.first.str(), L"json");
    EXPECT_FALSE(second.contentType.second.IsNotEmpty());
}

TEST_F(ConnectionTest, BodyCapacityAndChunks)
{
    const std::string big(2000000, 'q');
    const std::string chunked = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
    TlsTestServer server(Address(), Tls());
    // No length: a 1 MiB buffer.
    server.AddResponse({"HTTP/1.1 200 X\r\nConnection: close\r\n\r\nshort"});
    // Announced 10, sent 20: 10 kept.
    server.AddResponse({HttpResponse(200, {"Content-Length: 10", "Connection: close"}, std::string(20, 'x'))});
    // Announced more than the capacity: capped before the buffer is made.
    server.AddResponse({HttpResponse(200, {"Content-Length: " + std::to_string(big.size())}, big)});
    // Many chunks: read whole, not cut at the first one.
    server.AddResponse({HttpResponse(200, {"Content-Length: 3000"}, chunked.substr(0, 1000)),
                        chunked.substr(1000, 1000), chunked.substr(2000)});
    CHTTPConnection c;
    ASSERT_TRUE(c.Connect(Url("https", server.port()), 0));
    std::unique_ptr<CHttpRequest> get(Get(L"/"));
    struct Case {
        const char* name;
        int32_t capacity;
        std::string body;
    };
    const Case cases[] = {
        {"no length", CHTTPConnection::kMaxBodyCapacity, "short"},
        {"longer than announced", 10, std::string(10, 'x')},
        {"announced too much", CHTTPConnection::kMaxBodyCapacity, big.substr(0, CHTTPConnection::kMaxBodyCapacity)},
        {"many chunks", 3000, chunked},
    };
    for (const Case& c2 : cases) {
        CHttpResponse response;
        ASSERT_EQ(Exchange(c, *get, &response), std::make_pair(0, 0)) << c2.name;
        EXPECT_EQ(response.bodyCapacity, c2.capacity) << c2.name;
        EXPECT_EQ(std::string(response.body), c2.body) << c2.name;
        EXPECT_EQ(response.body[response.bodyCapacity], '\0') << c2.name;
    }
}

TEST_F(ConnectionTest, ProxyModes)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 2"}, "ok")});
    httptest::ConnectProxy proxy(Address());
    const std::wstring proxyHost = win::NarrowToWide(Address());
    const std::string proxyUrl = "http://" + Address() + ":" + std::to_string(proxy.port());
    std::unique_ptr<CHttpRequest> get(Get(L"/"));
    CHttpResponse response;

    // Mode 2 through exactly the named proxy.
    CHTTPConnection named;
    ASSERT_TRUE(named.Connect(Url("https", server.port()), 2, proxyHost.c_str(), proxy.port()));
    EXPECT_EQ(Exchange(named, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(proxy.RequestLines().size(), 1u);

    // Mode 2 without host or port opens nothing.
    CHTTPConnection none;
    EXPECT_FALSE(none.Connect(Url("https", server.port()), 2, L"", proxy.port()));
    EXPECT_FALSE(none.Connect(Url("https", server.port()), 2, proxyHost.c_str(), 0));
    EXPECT_FALSE(none.Connect(Url("https", server.port()), 4));
    EXPECT_EQ(none.SendRequest(0, get.get()), -10);
    EXPECT_EQ(none.ReceiveResponse(0, nullptr, &response), -22);

    // Mode 1 needs a script address.
    EXPECT_FALSE(none.Connect(Url("https", server.port()), 1, L""));

    // Mode 0 ignores the environment; mode 3 takes the user's proxy from it, also without a bypass list;
    // mode 1 asks the system's proxy lookup, which reads the same configuration here.
    setenv("https_proxy", proxyUrl.c_str(), 1);
    CHTTPConnection direct, user, script;
    bool directOk = direct.Connect(Url("https", server.port()), 0);
    bool userOk = user.Connect(Url("https", server.port()), 3);
    bool scriptOk = script.Connect(Url("https", server.port()), 1, L"wpad/proxy.pac");
    unsetenv("https_proxy");
    ASSERT_TRUE(directOk);
    ASSERT_TRUE(userOk);
    ASSERT_TRUE(scriptOk);
    EXPECT_EQ(Exchange(direct, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(proxy.RequestLines().size(), 1u);
    EXPECT_EQ(Exchange(user, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(proxy.RequestLines().size(), 2u);
    EXPECT_EQ(Exchange(script, *get, &response), std::make_pair(0, 0));
    EXPECT_EQ(proxy.RequestLines().size(), 3u);
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(ConnectionTest, RefusedServerGivesSendFailure)
{
    TlsTestServer::Options wrong = Tls();
    wrong.certFile = certs_->wrongHostCertFile;
    wrong.keyFile = certs_->wrongHostKeyFile;
    TlsTestServer server(Address(), wrong);
    CHTTPConnection c;
    ASSERT_TRUE(c.Connect(Url("https", server.port()), 0));
    std::unique_ptr<CHttpRequest> get(Get(L"/"));
    CHttpResponse response;
    EXPECT_EQ(Exchange(c, *get, &response), std::make_pair(-11, -22));
    EXPECT_FALSE(c.Connect(L"not a url", 0));
}

TEST(ConnectionBaseTest, WaitForTimesOut)
{
    struct Never : CConnection {
        int32_t SendRequest(int32_t, CHttpRequest*) override { return 0; }
        int32_t ReceiveResponse(int32_t, int32_t*, CHttpResponse*) override { return 0; }
    } never;
    struct Done : CConnection {
        int32_t SendRequest(int32_t, CHttpRequest*) override { return 0; }
        int32_t ReceiveResponse(int32_t, int32_t*, CHttpResponse*) override { return 0; }
        bool IsDone(int32_t) override { return true; }
    } done;
    EXPECT_EQ(never.WaitFor(5, 0), -1);
    EXPECT_EQ(done.WaitFor(-1, 0), 0);
    EXPECT_TRUE(never.Connect(L"x", 0));
    EXPECT_EQ(never.IsReady(), 1);
}
