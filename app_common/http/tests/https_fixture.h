#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "code_page.h"
#include "loopback.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "tls_test_server.h"
#include "winhttp.h"

// Tests against loopback HTTPS servers whose certificates come from a test CA made once per process;
// the client trusts that CA through its CA-file setting.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<suite::TempDir>();
        certs_ = std::make_unique<httptest::TestCertificates>(httptest::MakeTestCertificates(dir_->path(), Address()));
        winhttp::SetCaFile(certs_->caFile);
    }
    static void TearDownTestSuite()
    {
        certs_.reset();
        dir_.reset();
    }

    static std::string Address() { return suite::LoopbackAddress(); }
    static httptest::TlsTestServer::Options Tls()
    {
        httptest::TlsTestServer::Options o;
        o.certFile = certs_->certFile;
        o.keyFile = certs_->keyFile;
        return o;
    }
    static std::wstring Url(const char* scheme, uint16_t port)
    {
        return win::NarrowToWide(std::string(scheme) + "://" + Address() + ":" + std::to_string(port));
    }
    static std::string Host(uint16_t port) { return "Host: " + Address() + ":" + std::to_string(port) + "\r\n"; }

    static inline std::unique_ptr<suite::TempDir> dir_;
    static inline std::unique_ptr<httptest::TestCertificates> certs_;
};
