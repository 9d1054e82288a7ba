#include <gtest/gtest.h>

#include "http_records.h"

TEST(HttpRecordsTest, MethodNames)
{
    struct Case {
        int32_t method;
        const wchar_t* name;
    };
    const Case cases[] = {{0, L"Get"}, {1, L"Post"}, {2, L"Put"}, {5, L""}, {-1, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(HttpMethodName(c.method).str(), c.name) << c.method;
}

TEST(HttpRecordsTest, FreshRecords)
{
    CHttpRequest request;
    EXPECT_EQ(request.method, kHttpPost);
    EXPECT_EQ(request.body, nullptr);
    EXPECT_EQ(request.bodyLength, 0);
    CHttpResponse response;
    EXPECT_EQ(response.body, nullptr);
    EXPECT_FALSE(response.contentType.first.IsNotEmpty());
    EXPECT_FALSE(response.contentType.second.IsNotEmpty());
}

TEST(HttpRecordsTest, OwnedCopiesAndTextFields)
{
    CHttpRequest request;
    std::string body("a=1", 4);
    request.SetBody(body.data(), int32_t(body.size()));
    body[0] = 'x';
    EXPECT_EQ(std::string(request.body, 4), std::string("a=1", 4));
    EXPECT_EQ(request.bodyLength, 4);
    SetHeaderText(L"connection: close", &request);
    EXPECT_EQ(request.GetHeaders().str(), L"connection: close");
    request.path = L"/x";
    EXPECT_EQ(request.GetPath().str(), L"/x");

    CHttpResponse response;
    SetHeaderText(L"bytes", &response);
    SetRawHeaders(L"HTTP/1.1 200 OK\r\n\r\n", &response);
    EXPECT_EQ(response.acceptRanges.str(), L"bytes");
    EXPECT_EQ(response.rawHeaders.str(), L"HTTP/1.1 200 OK\r\n\r\n");
    response.ResetBody(10);
    EXPECT_EQ(response.bodyCapacity, 10);
    EXPECT_EQ(response.body[10], '\0');

    std::vector<CKeyValue> cookies(3);
    ClearKeyValueList(&cookies);
    EXPECT_TRUE(cookies.empty());
    cookies.resize(2);
    DestroyKeyValueList(&cookies);
    EXPECT_EQ(cookies.capacity(), 0u);

    CProxyInfo proxy;
    proxy.type = 2;
    proxy.proxyHost = L"proxy";
    proxy.proxyPort = 8080;
    CProxyInfo copy(proxy);
    EXPECT_EQ(copy.type, 2);
    EXPECT_EQ(copy.proxyHost.str(), L"proxy");
    EXPECT_EQ(copy.proxyPort, 8080);
}
