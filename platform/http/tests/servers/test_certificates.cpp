#include "test_certificates.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "child_process.h"

namespace httptest {

namespace {

void OpenSsl(const std::vector<std::string>& args)
{
    suite::ChildProcess process("/usr/bin/openssl", args);
    if (process.wait(std::chrono::seconds(60)) != 0)
        throw std::runtime_error("openssl " + args[0] + " failed");
}

// A P-256 key and a certificate signed by the CA (self-signed when caFile is empty).
void MakeCertificate(const std::string& subject, const std::vector<std::string>& extensions, const std::string& key,
                     const std::string& cert, const std::string& caFile, const std::string& caKey)
{
    std::vector<std::string> args{"req",    "-x509", "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "2",       "-subj", subject,    "-keyout",
                                  key,      "-out",  cert};
    if (!caFile.empty())
        args.insert(args.end(), {"-CA", caFile, "-CAkey", caKey});
    for (const std::string& e : extensions)
        args.insert(args.end(), {"-addext", e});
    OpenSsl(args);
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& folder, const std::string& ipAddress)
{
    TestCertificates c;
    c.caFile = folder + "/ca.pem";
    const std::string caKey = folder + "/ca.key";
    c.certFile = folder + "/server.pem";
    c.keyFile = folder + "/server.key";
    c.wrongHostCertFile = folder + "/wrong.pem";
    c.wrongHostKeyFile = folder + "/wrong.key";
    MakeCertificate("/CN=Suite Test CA", {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"},
                    caKey, c.caFile, "", "");
    const std::vector<std::string> server{"basicConstraints=CA:FALSE", "extendedKeyUsage=serverAuth"};
    auto with = [&server](const std::string& san) {
        std::vector<std::string> e = server;
        e.push_back("subjectAltName=" + san);
        return e;
    };
    MakeCertificate("/CN=" + ipAddress, with("IP:" + ipAddress + ",DNS:localhost"), c.keyFile, c.certFile, c.caFile,
                    caKey);
    MakeCertificate("/CN=wrong.example", with("DNS:wrong.example"), c.wrongHostKeyFile, c.wrongHostCertFile, c.caFile,
                    caKey);
    return c;
}

}  // namespace httptest
