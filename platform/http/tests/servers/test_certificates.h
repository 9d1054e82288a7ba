#pragma once
#include <string>

namespace httptest {

struct TestCertificates {
    std::string caFile;    // the test CA, for the client's CA-file setting
    std::string certFile;  // server certificate for the loopback address and "localhost"
    std::string keyFile;
    std::string wrongHostCertFile;  // signed by the same CA, but only for "wrong.example"
    std::string wrongHostKeyFile;
};

// A test CA and two server certificates signed by it, made in `folder` with the openssl command.
// Throws when the command fails.
TestCertificates MakeTestCertificates(const std::string& folder, const std::string& ipAddress);

}  // namespace httptest
