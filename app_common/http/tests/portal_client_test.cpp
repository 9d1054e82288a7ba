#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>

#include "https_fixture.h"
#include "portal_client.h"

using httptest::HttpResponse;
using httptest::TlsTestServer;

namespace {

// Runs in a program folder of its own, where .\PelanoInfo lives.
class PortalClientTest : public HttpsTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(before_, sizeof(before_)), nullptr);
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(before_), 0); }

    suite::TempDir folder_;
    char before_[PATH_MAX];
};

}  // namespace

TEST_F(PortalClientTest, BaseAddressesAreSettings)
{
    EXPECT_EQ(CPortalClient().baseUrl.str(), L"https://portal.invalid");
    EXPECT_EQ(CPortalClient(1).baseUrl.str(), L"https://portal-dev.invalid");
    EXPECT_EQ(CPortalClient(2).baseUrl.str(), L"https://portal.invalid");
    std::ofstream("PelanoInfo") << "[Information]\r\nServerNum=1\r\nPortalUrl=https://portal.example\r\n"
                                   "DevPortalUrl=https://dev.portal.example\r\n";
    EXPECT_EQ(CPortalClient(0).baseUrl.str(), L"https://portal.example");
    EXPECT_EQ(CPortalClient(1).baseUrl.str(), L"https://dev.portal.example");
}

TEST_F(PortalClientTest, OpenConnectsByProxyType)
{
    TlsTestServer server(Address(), Tls());
    server.AddResponse({HttpResponse(200, {"Content-Length: 0"}, "")});
    std::ofstream("PelanoInfo") << "[Information]\r\nPortalUrl=https://" << Address() << ":" << server.port() << "\r\n";
    CPortalClient portal;
    CProxyInfo proxy;
    proxy.type = 4;
    EXPECT_EQ(portal.Open(proxy), -1001);
    proxy.type = 2;  // no proxy host
    EXPECT_EQ(portal.Open(proxy), -1001);
    proxy.type = 0;
    ASSERT_EQ(portal.Open(proxy), 0);
    EXPECT_TRUE(portal.connection->IsSecure());
    CHttpRequest request;
    request.path = L"/qlx/api/logout.php";
    request.headers = L"connection: close\r\nAuthorization: Bearer t";
    CHttpResponse response;
    EXPECT_EQ(portal.connection->SendRequest(0, &request), 0);
    EXPECT_EQ(portal.connection->ReceiveResponse(0, nullptr, &response), 0);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(server.Requests().size(), 1u);
    portal.connection->Close();
    EXPECT_EQ(portal.connection->SendRequest(0, &request), -10);
}
