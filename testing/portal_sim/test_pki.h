#pragma once
// A certificate authority made at test time and the server certificates it signs, written as PEM files.
#include <string>
#include <vector>

namespace portal_sim {

struct TestPki {
    std::string caFile;                               // the CA certificate: what a client is told to trust
    std::string certFile, keyFile;                    // server certificate for the hosts asked for
    std::string wrongHostCertFile, wrongHostKeyFile;  // server certificate for a host nobody uses
};

// Host name on the wrong-host certificate.
inline constexpr const char* wrongHostName = "wrong-host.invalid";

// Makes a fresh CA and its two server certificates in dir. hosts are IPv4 addresses or DNS names that the
// first certificate names. Throws std::runtime_error when OpenSSL fails.
TestPki MakeTestPki(const std::string& dir, const std::vector<std::string>& hosts);

}  // namespace portal_sim
