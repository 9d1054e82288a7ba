// The portal's requests through the real HTTP client and TLS against portal_sim: the bytes sent, the
// replies read, the table, the failures, and the camera manager's sign-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "camera_manager.h"
#include "code_page.h"
#include "connection.h"
#include "portal_api.h"
#include "portal_requests.h"
#include "temp_dir.h"
#include "winhttp.h"

namespace {

// The '+', '=' and '&' must come out percent-encoded in the form body (%2B, %3D, %26), or the
// server would split the key into several fields.
constexpr const char* kApiKey = "K3y+With=Odd&Chars0123456789abcdefghijk";

// A program folder of its own with .\PelanoInfo naming the simulator; the account signs in with an
// e-mail address and a password full of characters the form must encode.
class PortalRequests : public ::testing::Test {
protected:
    // The order matters. Remember the working directory, move into the fresh folder so the
    // relative PelanoInfo is written there, trust the simulator's CA, write the settings, register
    // the account, and only then open the client.
    void SetUp() override
    {
        ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        winhttp::SetCaFile(server_.caFile());
        std::ofstream("PelanoInfo") << "[Information]\r\nPortalUrl=https://" << server_.host()
                                    << "\r\nApiKey=" << kApiKey << "\r\n";
        // The account holds two cameras, and the first one's app id of 50 is the one every sign-in
        // here sends.
        api_.account({email_,
                      win::WideToNarrow(password_),  // the form is in the narrow code page
                      {{"CAMERA0UID0000000001", "\xE7\x8E\x84\xE9\x96\xA2", "00-11-22-33-44-55", 50, 1, email_},
                       {"CAMERA0UID0000000002", "Attic", "66-77-88-99-AA-BB", 12, 0, "x@example.com"}},
                      kApiKey});
        // Reads the base URL again now that PelanoInfo names the simulator.
        portal_.baseUrl = PortalBaseUrl(0);  // made before the settings were
        ASSERT_EQ(portal_.Open(CProxyInfo()), 0);
    }
    void TearDown() override
    {
        // Lets go of any reply the simulator is holding back (the "hang" script) before the
        // directory is restored.
        server_.releaseHung();
        ASSERT_EQ(chdir(before_), 0);
    }

    int32_t Login(CWideString* token, int32_t* expiresIn)
    {
        return CPortalClient::Login(&portal_, 50, win::NarrowToWide(email_), password_, token, expiresIn);
    }

    const std::string email_ = "a+b@example.com";
    // Each of &, =, + and the space must be encoded; the expected body shows them as %26, %3D, %2B
    // and %20.
    const std::wstring password_ = L"p&a=s+s w\u30D1";  // ends in a katakana letter
    suite::TempDir folder_;
    char before_[PATH_MAX];
    portal_sim::Server server_;
    portal_sim::PortalApi api_{server_};
    CPortalClient portal_;
};

// Signs in, lists the cameras and signs out, then compares each of the three requests the
// simulator logged with the exact bytes expected.
TEST_F(PortalRequests, SignInListAndSignOutSendExactlyTheseBytes)
{
    CWideString token;
    int32_t expiresIn = 0;
    ASSERT_EQ(Login(&token, &expiresIn), 1000);
    EXPECT_EQ(win::WideToNarrow(token.str()), api_.lastToken());
    EXPECT_EQ(expiresIn, 3600);

    std::vector<CCameraInfo> cameras;
    ASSERT_EQ(CPortalClient::GetCameraList(token, &cameras, &portal_), 1000);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].cameraName.str(), L"\u7384\u95A2");  // UTF-8 read as UTF-8, not the code page
    EXPECT_EQ(cameras[0].cameraId.str(), L"CAMERA0UID0000000001");
    EXPECT_EQ(cameras[1].appId, 12);
    EXPECT_EQ(cameras[0].ownerType, 1);

    EXPECT_EQ(CPortalClient::Logout(token, &portal_), 1000);
    EXPECT_FALSE(api_.tokenLive(api_.lastToken()));

    // The server must have logged exactly three requests, one for each call, in call order.
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The device id is computed here the same way the sign-in computed it, so the expected body
    // can be rebuilt.
    const std::string deviceId = win::WideToNarrow(GetDeviceId().str());  // hex digits and '-' need no encoding
    // The password's katakana letter goes in the narrow code page (CP932 83 70).
    const std::string body =
        std::string("apiKey=K3y%2BWith%3DOdd%26Chars0123456789abcdefghijk&appId=50&osType=0&deviceId=") + deviceId +
        "&email=a%2Bb%40example.com&password=p%26a%3Ds%2Bs%20w%83p" + '\0';
    // Content-Length is taken from the body with its trailing zero byte, because that byte is sent
    // too. An extra or missing byte would make the raw comparison fail.
    const std::string head = "POST /qlx/api/login.php HTTP/1.1\r\nHost: " + server_.host() +
                             "\r\nUser-Agent: WinHTTP Example/1.0\r\nconnection: close\r\n"
                             "content-type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    EXPECT_EQ(requests[0].raw, head + body);
    EXPECT_EQ(requests[0].form.at("email"), email_);
    // The six form fields are apiKey, appId, osType, deviceId, email and password.
    EXPECT_EQ(requests[0].form.size(), 6u);
    // The camera list and the sign-out send no body, only the bearer token and a Content-Length of
    // 0.
    for (size_t i : {1u, 2u}) {
        const std::string page = i == 1 ? "getCameraList.php" : "logout.php";
        EXPECT_EQ(requests[i].raw, "POST /qlx/api/" + page + " HTTP/1.1\r\nHost: " + server_.host() +
                                       "\r\nUser-Agent: WinHTTP Example/1.0\r\nconnection: close\r\n"
                                       "Authorization: Bearer " +
                                       api_.lastToken() + "\r\nContent-Length: 0\r\n\r\n");
    }
}

// Each canned reply and what it must give. Table codes become their numbers: RZK00401 gives 1401,
// while RZK12345 is not in the table and gives -1000. HTTP 401 and 500 give -1401 and -1500, and
// 503 gives -1000. Only the success rows overwrite the token and lifetime. An oversized lifetime
// ends at INT32_MAX, while a numeric overflow elsewhere fails the whole reply.
TEST_F(PortalRequests, SignInRepliesAndWhatTheyStore)
{
    const struct {
        const char* reply;
        int32_t result;
        const wchar_t* token;  // nullptr: the previous token stays
        int32_t expiresIn;
    } cases[] = {
        {"RZK00401", 1401, nullptr, 7},
        {"RZK00015", 1015, nullptr, 7},
        {"RZK99999", 1999, nullptr, 7},
        {"RZK12345", -1000, nullptr, 7},
        {"http401", -1401, nullptr, 7},
        {"http500", -1500, nullptr, 7},
        {"http503", -1000, nullptr, 7},
        {"html", -1000, nullptr, 7},
        {"not-object", -1000, nullptr, 7},
        {"result-not-object", -1000, nullptr, 7},
        {"code-number", -1000, nullptr, 7},
        {"no-access", -1000, nullptr, 7},
        {"token-missing", -1000, nullptr, 7},
        {"token-null", -1000, nullptr, 7},
        {"token-number", -1000, nullptr, 7},
        {"token-empty", -1000, nullptr, 7},
        {"token-control", -1000, nullptr, 7},
        {"expires-string", 1000, L"tok-expires-string", 3600},
        {"expires-huge", 1000, L"tok-expires-huge", INT32_MAX},
        {"number-overflow", -1000, nullptr, 7},
    };
    for (const auto& c : cases) {
        // Replaces the sign-in reply for this case alone; the server side is otherwise the real
        // simulator.
        api_.script(portal_sim::loginPath, *portal_sim::CannedReply(c.reply));
        CWideString token(L"previous");
        int32_t expiresIn = 7;
        EXPECT_EQ(Login(&token, &expiresIn), c.result) << c.reply;
        // A failed sign-in must leave both outputs exactly as they were: "previous" and 7.
        EXPECT_EQ(token.str(), c.token ? c.token : L"previous") << c.reply;
        EXPECT_EQ(expiresIn, c.expiresIn) << c.reply;
    }
}

// The fields of odd types are turned into text rather than rejected: null becomes "null", a number
// id becomes "12345" and true becomes "true".
TEST_F(PortalRequests, CameraListsOfOddShapes)
{
    api_.script(portal_sim::cameraListPath, *portal_sim::CannedReply("list-odd"));
    std::vector<CCameraInfo> cameras;
    ASSERT_EQ(CPortalClient::GetCameraList(L"t", &cameras, &portal_), 1000);
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].cameraName.str(), L"null");
    EXPECT_EQ(cameras[0].appId, 12);
    EXPECT_EQ(cameras[1].cameraName.str(), L"null");
    // The CR LF and bracketed text are kept as they are; the list fields, unlike the token, are
    // not screened for control characters.
    EXPECT_EQ(cameras[1].cameraMacAddr.str(), L"AA-BB\r\n[Evil]");
    EXPECT_EQ(cameras[1].appId, 12);
    EXPECT_EQ(cameras[1].ownerType, 3);
    EXPECT_EQ(cameras[1].ownerEmail.str(), L"\u5229\u7528\u8005@example.jp");
    EXPECT_EQ(cameras[2].cameraId.str(), L"12345");
    EXPECT_EQ(cameras[2].cameraName.str(), L"\u5C45\u9593");
    // The third camera's appId and ownerType come out at the int32 limits.
    EXPECT_EQ(cameras[2].appId, INT32_MAX);
    EXPECT_EQ(cameras[2].ownerType, INT32_MIN);
    EXPECT_EQ(cameras[2].ownerEmail.str(), L"true");

    cameras.clear();
    // A list that is not an array fails with -1000 and appends nothing, as the header promises.
    api_.script(portal_sim::cameraListPath, *portal_sim::CannedReply("list-not-array"));
    EXPECT_EQ(CPortalClient::GetCameraList(L"t", &cameras, &portal_), -1000);
    EXPECT_TRUE(cameras.empty());
}

// A reply can list any number of cameras: the first kCameraListBound are taken, in reply order, and the
// debug output says how many were left out.
TEST_F(PortalRequests, CameraListIsBoundedAndSaysWhatItLeftOut)
{
    // Runs once exactly at the bound, where nothing is logged, and once three over it.
    for (size_t count : {kCameraListBound, kCameraListBound + 3}) {
        SCOPED_TRACE(count);
        // Each run replaces the account with one that has count cameras, numbered in reply order.
        portal_sim::PortalAccount account{email_, win::WideToNarrow(password_), {}, kApiKey};
        for (size_t i = 0; i < count; ++i)
            account.cameras.push_back({"CAMERA0UID" + std::to_string(1000000000 + i), "Camera " + std::to_string(i),
                                       "00-11-22-33-44-55", 50, 0, email_});
        api_.account(account);
        CWideString token;
        int32_t expiresIn = 0;
        ASSERT_EQ(Login(&token, &expiresIn), 1000);
        std::vector<CCameraInfo> cameras;
        // The environment variable turns the debug output on and stderr is captured around the one
        // call. It is unset afterwards so that later tests log nothing.
        setenv("SUITE_DEBUG_OUTPUT", "1", 1);
        testing::internal::CaptureStderr();
        const int32_t result = CPortalClient::GetCameraList(token, &cameras, &portal_);
        const std::string log = testing::internal::GetCapturedStderr();
        unsetenv("SUITE_DEBUG_OUTPUT");
        ASSERT_EQ(result, 1000);
        ASSERT_EQ(cameras.size(), kCameraListBound);
        EXPECT_EQ(cameras.front().cameraId.str(), L"CAMERA0UID1000000000");
        EXPECT_EQ(cameras.back().cameraId.str(), L"CAMERA0UID1000000999");
        // With 1003 cameras the line reports 1003 in the reply, 1000 taken and 3 left out.
        EXPECT_EQ(log, count == kCameraListBound
                           ? ""
                           : "camera list: 1003 cameras in the reply, the first 1000 taken, 3 left out\n");
    }
}

TEST_F(PortalRequests, ChunkedRepliesAreReadWhole)
{
    // Makes the simulator answer in chunked transfer encoding; both the sign-in and the list must
    // still be read in full.
    api_.chunkReplies(7);
    CWideString token;
    int32_t expiresIn = 0;
    ASSERT_EQ(Login(&token, &expiresIn), 1000);
    std::vector<CCameraInfo> cameras;
    EXPECT_EQ(CPortalClient::GetCameraList(token, &cameras, &portal_), 1000);
    EXPECT_EQ(cameras.size(), 2u);
}

// An empty e-mail, an empty token, and settings without an ApiKey each give -1 before anything is
// sent, so the simulator logs no request at all.
TEST_F(PortalRequests, NothingIsSentWithoutKeyAddressOrToken)
{
    CWideString token;
    int32_t expiresIn = 0;
    EXPECT_EQ(CPortalClient::Login(&portal_, 50, L"", L"pw", &token, &expiresIn), -1);
    std::vector<CCameraInfo> cameras;
    EXPECT_EQ(CPortalClient::GetCameraList(L"", &cameras, &portal_), -1);
    EXPECT_EQ(CPortalClient::Logout(L"", &portal_), -1);
    // Rewrites the settings without the key; the next sign-in reads the file again, finds no key
    // and gives -1.
    std::ofstream("PelanoInfo") << "[Information]\r\nPortalUrl=https://" << server_.host() << "\r\n";
    EXPECT_EQ(Login(&token, &expiresIn), -1);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PortalRequests, StalledOrAbsentPortalIsATransportFailure)
{
    // Short time-outs make the stalled reply fail quickly; they are put back to the defaults at
    // the end so later tests are unaffected.
    SetHttpTimeouts({2000, 2000, 300});
    api_.script(portal_sim::loginPath, *portal_sim::CannedReply("hang"));
    // The second URL points at port 1 on the loopback address, where the connection is refused.
    for (const wchar_t* url : {L"", L"https://127.0.0.1:1"}) {  // "": the simulator, which stalls
        if (*url)
            portal_.baseUrl = url;
        ASSERT_EQ(portal_.Open(CProxyInfo()), 0);
        CWideString token;
        int32_t expiresIn = 0;
        EXPECT_LT(Login(&token, &expiresIn), 0) << url;
        // A transport failure must store no token.
        EXPECT_FALSE(token.IsNotEmpty());
    }
    SetHttpTimeouts({});
}

// A second sign-in through the manager first signs out the first token. Exactly one sign-out
// request is logged, the first token is dead and the new one is stored. A wrong password then
// gives -1401 and empties the stored token.
TEST_F(PortalRequests, EachSignInClosesThePreviousSession)
{
    CCameraManager manager;
    ASSERT_EQ(manager.OpenPortal(CProxyInfo()), 0);
    const CWideString email = win::NarrowToWide(email_), password = password_;
    ASSERT_EQ(manager.Login(50, email, password), 0);
    const std::string first = api_.lastToken();
    ASSERT_EQ(manager.Login(50, email, password), 0);
    EXPECT_FALSE(api_.tokenLive(first));
    EXPECT_TRUE(api_.tokenLive(api_.lastToken()));
    EXPECT_EQ(win::WideToNarrow(manager.accessToken.str()), api_.lastToken());
    EXPECT_EQ(server_.requests(portal_sim::logoutPath).size(), 1u);
    EXPECT_EQ(manager.Login(50, email, L"wrong"), -1401);
    EXPECT_FALSE(manager.accessToken.IsNotEmpty());
}

// The table is scanned in order: dial-up adapters and all-zero addresses are passed over. In the
// last case eth0 is at status 2 and eth1 has speed 0, so both are skipped and wlan0 is taken.
TEST(DeviceId, FirstUsableInterfaceInTableOrder)
{
    // first 0: an all-zero address.
    auto row = [](uint32_t index, const char* description, uint8_t first, uint32_t status, uint64_t speed) {
        win::InterfaceRow r;
        r.index = index;
        r.description = description;
        r.physicalAddress[0] = first;
        // A non-zero first byte also sets the last byte to 0x5E, so the id reads as six hex pairs
        // joined by '-', for example 1A-00-00-00-00-5E.
        r.physicalAddress[5] = first ? 0x5E : 0;
        r.physicalAddressLength = 6;
        r.operStatus = status;
        r.speed = speed;
        return r;
    };
    const struct {
        std::vector<win::InterfaceRow> table;
        const wchar_t* id;
    } cases[] = {
        {{}, L""},
        {{row(1, "WAN Miniport (IP)", 0x02, 5, 1000), row(2, "eth0", 0x00, 5, 1000)}, L""},  // all-zero MAC skipped
        {{row(1, "RAS Async Adapter", 0x02, 5, 1), row(2, "eth0", 0x1A, 5, 1), row(3, "eth1", 0x2B, 5, 1)},
         L"1A-00-00-00-00-5E"},
        {{row(1, "eth0", 0x1A, 2, 1000), row(2, "eth1", 0x2B, 5, 0), row(3, "wlan0", 0x3C, 5, 1)},
         L"3C-00-00-00-00-5E"},
    };
    // An empty table and a table with no usable row both give an empty id.
    for (const auto& c : cases)
        EXPECT_EQ(DeviceIdFromTable(c.table).str(), c.id);
}

}  // namespace
