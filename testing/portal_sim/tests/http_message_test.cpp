/*
 * Unit tests for the HTTP request reader and the response serializer. ReadRequest is driven
 * through a read function over an in-memory string, with reads cut into small pieces to show that
 * parsing does not depend on where read boundaries fall.
 */
#include "http_message.h"

#include <gtest/gtest.h>

namespace portal_sim {
namespace {

// Feeds `text` to ReadRequest in reads of `chunk` bytes.
std::optional<Request> Read(const std::string& text, size_t chunk)
{
    // at is the next unread offset; once the text is used up, every read returns 0.
    size_t at = 0;
    return ReadRequest([&](char* buf, size_t size) {
        // Each read gives at most chunk bytes, at most what the caller asked for, and at most what
        // is left.
        size_t n = std::min({chunk, size, text.size() - at});
        text.copy(buf, n, at);
        at += n;
        return static_cast<int>(n);
    });
}

TEST(HttpMessage, ReadsMultipartFormWhateverTheReads)
{
    const std::string request = "POST /qlx/api/auth/checkCameraId.php HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Authorization: Bearer abc\r\n"
                                "Content-Type: multipart/form-data; boundary=------XyZ\r\n"
                                "Content-Length: 160\r\n"
                                "\r\n"
                                "--------XyZ\r\n"
                                "Content-Disposition: form-data; name=\"cameraId\"\r\n"
                                "\r\n"
                                "CAM0001\r\n"
                                "--------XyZ\r\n"
                                "Content-Disposition: form-data; name=\"protocolVer\"\r\n"
                                "\r\n"
                                "1.0\r\n"
                                "--------XyZ--\r\n";
    // Chunk size 1 splits every token, 7 cuts at arbitrary places, and the full size delivers the
    // request in one read.
    for (size_t chunk : {size_t{1}, size_t{7}, request.size()}) {
        auto r = Read(request, chunk);
        ASSERT_TRUE(r) << chunk;
        EXPECT_EQ(r->path, "/qlx/api/auth/checkCameraId.php");
        EXPECT_EQ(r->header("authorization"), "Bearer abc");
        EXPECT_EQ(r->form.at("cameraId"), "CAM0001");
        EXPECT_EQ(r->form.at("protocolVer"), "1.0");
    }
}

TEST(HttpMessage, ReadsChunkedUrlEncodedBody)
{
    auto r = Read("POST /login.php?x=1 HTTP/1.1\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Transfer-Encoding: chunked\r\n"
                  "\r\n"
                  "6\r\nmail=a\r\n"
                  "10\r\n%40b.c&pass=x+y%\r\n"
                  "2\r\n21\r\n"
                  "0\r\n\r\n",
                  5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/login.php");
    EXPECT_EQ(r->form.at("mail"), "a@b.c");
    EXPECT_EQ(r->form.at("pass"), "x y!");
}

TEST(HttpMessage, RefusesMalformedAndOversizedRequests)
{
    // In order: a request line without path and version, a header without a colon, a body shorter
    // than its Content-Length, a huge length, a non-hex chunk size, a huge chunk size, and a head
    // longer than maxHeadBytes.
    const std::string cases[] = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nNoColonHere\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(maxHeadBytes + 1, 'a'),
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Read(c, 4096)) << c.substr(0, 60);
}

TEST(HttpMessage, SerializesResponse)
{
    Response r;
    r.status = 403;
    r.body = "{}";
    // A 403 gets its reason phrase and text/plain as the default content type, and Content-Length
    // counts the 2 body bytes.
    EXPECT_EQ(SerializeResponse(r),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

}  // namespace
}  // namespace portal_sim
