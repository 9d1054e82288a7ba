// The camera-id check over HTTPS against portal_sim, with certificate and host name verified.
#include "portal_server.h"
#include "qlx_auth.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class AuthTest : public testing::Test {
protected:
    // Points the library at the simulator's host and trusts the simulator's CA file.
    void Serve(portal_sim::ServerOptions options = {})
    {
        portal_ = std::make_unique<portal_sim::Server>(options);
        qlx_set_auth_server_domain(portal_->host().c_str());
        qlx_set_auth_ca_file(portal_->caFile().c_str());
    }
    void TearDown() override
    {
        // Lets go of any request held by a hang answer before portal_ is destroyed.
        if (portal_)
            portal_->releaseHung();
        // Puts the CA setting back to empty, the system's store, for the next test.
        qlx_set_auth_ca_file("");
    }

    std::unique_ptr<portal_sim::Server> portal_;
};

TEST_F(AuthTest, OnlyStatus200IsValid)
{
    Serve();
    portal_->cameraIds().answer("CAMOK", "", 200);
    portal_->cameraIds().answer("CAM403", "", 403);
    portal_->cameraIds().answer("CAM500", "", 500);
    portal_->cameraIds().answerOthers(401);
    EXPECT_EQ(qlx_check_valid_cameraId("CAMOK", "token"), 1);
    // CAM401 has no answer of its own, so it gets the 401 from answerOthers.
    EXPECT_EQ(qlx_check_valid_cameraId("CAM401", "token"), 0);
    EXPECT_EQ(qlx_check_valid_cameraId("CAM403", "token"), 0);
    EXPECT_EQ(qlx_check_valid_cameraId("CAM500", "token"), 0);
}

TEST_F(AuthTest, FormAndWholeTokenReachTheServer)
{
    Serve();
    std::string token(256, 't');
    // A 256-character token whose last character differs shows that the header carries the token
    // with nothing cut from its end.
    token[255] = 'Z';
    portal_->cameraIds().answer("CAMERA0001", token, 200);
    EXPECT_EQ(qlx_check_valid_cameraId("CAMERA0001", token.c_str()), 1);
    auto seen = portal_->requests(portal_sim::cameraIdCheckPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].form["cameraId"], "CAMERA0001");
    EXPECT_EQ(seen[0].form["protocolVer"], "1.0");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + token);
}

TEST_F(AuthTest, ServerThatNeverAnswersGivesNotValidAfterTheTimeout)
{
    Serve();
    portal_->cameraIds().answer("CAMHANG", "", portal_sim::hang);
    EXPECT_EQ(qlx_check_valid_cameraId("CAMHANG", "token"), 0);
    // Exactly one request: a time-out gives "not valid" without a retry.
    EXPECT_EQ(portal_->requests(portal_sim::cameraIdCheckPath).size(), 1u);
}

TEST_F(AuthTest, CertificateForAnotherHostIsRefused)
{
    portal_sim::ServerOptions options;
    options.wrongHostCertificate = true;
    Serve(options);
    // Every id would be accepted, so the 0 can only come from the host name check.
    portal_->cameraIds().answerOthers(200);
    EXPECT_EQ(qlx_check_valid_cameraId("CAMOK", "token"), 0);
}

TEST_F(AuthTest, UntrustedCertificateIsRefused)
{
    Serve();
    qlx_set_auth_ca_file("");  // the system's store does not know the test CA
    portal_->cameraIds().answerOthers(200);
    EXPECT_EQ(qlx_check_valid_cameraId("CAMOK", "token"), 0);
}

TEST_F(AuthTest, EmptyHostSendsNothing)
{
    Serve();
    qlx_set_auth_server_domain("");
    EXPECT_EQ(qlx_check_valid_cameraId("CAMOK", "token"), 0);
    // An empty domain means no request reaches the server at all.
    EXPECT_TRUE(portal_->requests().empty());
}

TEST(AuthUrl, NeedsABufferOf256)
{
    qlx_set_auth_server_domain("auth.example");
    char small[255];
    std::memset(small, 'x', sizeof small);
    // A buffer of 255 bytes is left untouched, as the 'x' still in front shows. One of 256 bytes
    // gets the full URL.
    qlx_make_auth_url(small, sizeof small);
    EXPECT_EQ(small[0], 'x');
    char url[256];
    qlx_make_auth_url(url, sizeof url);
    EXPECT_STREQ(url, "https://auth.example/qlx/api/auth/checkCameraId.php");
}

}  // namespace
