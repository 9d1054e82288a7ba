// The portal simulator through libcurl over real TLS, the way the camera-id check calls it.
#include "portal_server.h"

#include "child_process.h"
#include "temp_dir.h"

#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>

namespace portal_sim {
namespace {

using namespace std::chrono_literals;

// Keeps both the libcurl result and the HTTP status, so tests can tell a transport failure from a
// refusal.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
};

// POSTs the camera-id form with a bearer token; verification on, the test CA trusted.
Outcome CheckCameraId(const std::string& caFile, const std::string& host, const std::string& cameraId,
                      const std::string& token, long timeoutMs = 5000)
{
    CURL* curl = curl_easy_init();
    std::string url = "https://" + host + cameraIdCheckPath;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // With value 2, curl matches the certificate's names against the host, and CAINFO makes the
    // test CA the only trusted one.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Keeps curl's timeouts from using signals, which matters with the server's threads in the
    // same process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The body is discarded, but the callback reports every byte as taken so curl does not abort
    // the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    std::string auth = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_mime* form = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "cameraId");
    curl_mime_data(part, cameraId.c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(form);
    curl_mime_name(part, "protocolVer");
    curl_mime_data(part, "1.0", CURL_ZERO_TERMINATED);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    Outcome out;
    out.code = curl_easy_perform(curl);
    // status stays 0 when no reply arrived, e.g. after a timeout or a failed handshake.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return out;
}

Outcome CheckCameraId(const Server& server, const std::string& cameraId, const std::string& token,
                      long timeoutMs = 5000)
{
    return CheckCameraId(server.caFile(), server.host(), cameraId, token, timeoutMs);
}

// An empty token in answer() stands for any token for that camera. An unlisted camera gets 401
// until answerOthers() sets another default.
TEST(PortalSim, AnswersPerCameraIdAndToken)
{
    Server portal;
    portal.cameraIds().answer("CAM-OK", "good-token", 200);
    portal.cameraIds().answer("CAM-OK", "", 403);  // the same camera with any other token
    portal.cameraIds().answer("CAM-ERR", "", 500);
    const struct {
        const char* cameraId;
        const char* token;
        long status;
    } cases[] = {
        {"CAM-OK", "good-token", 200},
        {"CAM-OK", "other-token", 403},
        {"CAM-ERR", "good-token", 500},
        {"CAM-UNKNOWN", "good-token", 401},
    };
    for (const auto& c : cases) {
        Outcome out = CheckCameraId(portal, c.cameraId, c.token);
        EXPECT_EQ(out.code, CURLE_OK) << c.cameraId;
        EXPECT_EQ(out.status, c.status) << c.cameraId << " " << c.token;
    }
    portal.cameraIds().answerOthers(200);
    EXPECT_EQ(CheckCameraId(portal, "CAM-UNKNOWN", "x").status, 200);
}

TEST(PortalSim, RecordsFormAndHeaders)
{
    Server portal;
    // A 256-character token checks that the header is recorded whole.
    const std::string token(256, 'T');
    CheckCameraId(portal, "CAM-REC", token);
    auto requests = portal.requests(cameraIdCheckPath);
    ASSERT_EQ(requests.size(), 1u);
    const Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(BearerToken(r), token);
    // Exactly the two parts curl sent; nothing else is added to the form.
    EXPECT_EQ(r.form.size(), 2u);
    EXPECT_EQ(r.form.at("cameraId"), "CAM-REC");
    EXPECT_EQ(r.form.at("protocolVer"), "1.0");
    EXPECT_NE(r.header("Content-Type").find("multipart/form-data"), std::string::npos);
    portal.clearRequests();
    EXPECT_TRUE(portal.requests().empty());
}

TEST(PortalSim, HangingAnswerRunsIntoTheClientsTimeout)
{
    Server portal;
    portal.cameraIds().answer("CAM-HANG", "", hang);
    // Long enough for a TLS handshake on a loaded machine, short against the server's endless hang.
    Outcome out = CheckCameraId(portal, "CAM-HANG", "t", 2000);
    EXPECT_EQ(out.code, CURLE_OPERATION_TIMEDOUT);
    // Requests are recorded before the handler runs, so this one counts although no reply was
    // sent.
    EXPECT_EQ(portal.requests().size(), 1u);  // it was heard, never answered
    // Ends the hung connection thread now rather than leaving it to the destructor.
    portal.releaseHung();
}

TEST(PortalSim, WrongHostCertificateIsRefused)
{
    ServerOptions options;
    options.wrongHostCertificate = true;
    Server portal(options);
    portal.cameraIds().answerOthers(200);
    // Verification fails during the handshake, so serve() never reads a request and nothing is
    // recorded.
    EXPECT_EQ(CheckCameraId(portal, "CAM", "t").code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(portal.requests().empty());
}

TEST(PortalSim, CertificateNamesLocalhostAndItsAddress)
{
    Server portal;
    portal.cameraIds().answerOthers(200);
    // Reaching the server by localhost also verifies, because the certificate lists localhost next
    // to the IP address.
    EXPECT_EQ(CheckCameraId(portal.caFile(), "localhost:" + std::to_string(portal.port()), "CAM", "t").status, 200);
}

TEST(PortalSim, ExtraRoutesAndUnknownPaths)
{
    Server portal;
    // The handler sets only the body, so status and content type come from the Response defaults.
    portal.route("/hello.php", [](const Request& r) {
        Response resp;
        resp.body = "hi " + r.method;
        return resp;
    });
    CURL* curl = curl_easy_init();
    std::string body;
    std::string url = portal.url("/hello.php");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, portal.caFile().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, size * n);
            return size * n;
        });
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    // Without a body to post, curl sends GET, which the handler echoes back.
    EXPECT_EQ(body, "hi GET");
    url = portal.url("/nowhere.php");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An unrouted path still completes at the transport level; only the status shows 404.
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 404);
    curl_easy_cleanup(curl);
}

TEST(PortalSimProcess, ServesTheAnswersOfItsCommandLine)
{
    suite::TempDir dir;
    // The child process keeps its PKI in dir and gets one answer rule plus a default status for
    // all other cases.
    suite::ChildProcess process(PORTAL_SIM_EXECUTABLE, {"--pki-dir", dir.path(), "--ready-file", dir.file("ready"),
                                                        "--answer", "CAM-A,tok,200", "--others", "403"});
    // Polls until the ready file exists; its content is the address and port to contact.
    ASSERT_TRUE(suite::WaitFor([&] { return std::ifstream(dir.file("ready")).good(); }));
    std::string host;
    std::ifstream(dir.file("ready")) >> host;
    // CAM-A with tok matches the rule; any other token falls through to the --others status.
    EXPECT_EQ(CheckCameraId(dir.file("ca.pem"), host, "CAM-A", "tok").status, 200);
    EXPECT_EQ(CheckCameraId(dir.file("ca.pem"), host, "CAM-A", "other").status, 403);
}

}  // namespace
}  // namespace portal_sim
