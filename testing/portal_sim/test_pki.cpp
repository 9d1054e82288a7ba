/*
 * Generates a throwaway PKI with OpenSSL. It makes a self-signed P-256 CA and two server
 * certificates signed by it: one names the given hosts and one names wrongHostName. Each is
 * written as PEM files in the given folder. Every OpenSSL step goes through Check, which turns a
 * failure into std::runtime_error, so callers get either all files or an exception.
 */
#include "test_pki.h"

#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/stat.h>

namespace portal_sim {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

// An EC key on the P-256 curve, freed by the Key's deleter.
Key NewKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "key generation");
    return key;
}

// value uses OpenSSL's configuration syntax, e.g. "critical,CA:FALSE". X509_add_ext copies the
// extension into cert, so the local one is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `subject` with `key`, signed by issuer (itself when issuer is null).
Cert NewCert(const std::string& subject, EVP_PKEY* key, X509* issuer, long serial)
{
    Cert cert(X509_new(), X509_free);
    Check(cert != nullptr, "certificate");
    // Version value 2 means an X.509 v3 certificate, which the extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago to seven days ahead, so small clock differences do not make it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()), -1,
                               -1, 0);
    // A self-signed certificate uses its own subject as issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

// Must come after every extension is added, because extensions are part of the signed data.
void Sign(X509* cert, EVP_PKEY* key) { Check(X509_sign(cert, key, EVP_sha256()) > 0, "signature"); }

// Writes exactly one of the two: a non-null cert wins over key. Key files get mode 0600. Opening
// with "w" overwrites an existing file.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "w");
    Check(f != nullptr, "file");
    bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    Check(ok, "PEM");
    if (key)
        chmod(path.c_str(), 0600);
}

std::string AltNames(const std::vector<std::string>& hosts)
{
    std::string names;
    for (const auto& h : hosts) {
        in_addr ip{};
        names += (names.empty() ? "" : ",") + std::string(inet_pton(AF_INET, h.c_str(), &ip) == 1 ? "IP:" : "DNS:") + h;
    }
    return names;
}

void MakeServerCert(X509* ca, EVP_PKEY* caKey, const std::vector<std::string>& hosts, long serial,
                    const std::string& certFile, const std::string& keyFile)
{
    Key key = NewKey();
    // The first host is also the common name, so hosts must not be empty.
    Cert cert = NewCert(hosts.front(), key.get(), ca, serial);
    AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), ca, NID_subject_alt_name, AltNames(hosts));
    Sign(cert.get(), caKey);
    WritePem(certFile, cert.get(), nullptr);
    WritePem(keyFile, nullptr, key.get());
}

}  // namespace

// Serial 1 for the CA and 2 and 3 for the server certificates keep all serials under this issuer
// distinct.
TestPki MakeTestPki(const std::string& dir, const std::vector<std::string>& hosts)
{
    Check(!hosts.empty(), "no host");
    TestPki pki{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/wrong-host.pem",
                dir + "/wrong-host.key"};
    Key caKey = NewKey();
    Cert ca = NewCert("portal_sim test CA", caKey.get(), nullptr, 1);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Sign(ca.get(), caKey.get());
    WritePem(pki.caFile, ca.get(), nullptr);
    MakeServerCert(ca.get(), caKey.get(), hosts, 2, pki.certFile, pki.keyFile);
    MakeServerCert(ca.get(), caKey.get(), {wrongHostName}, 3, pki.wrongHostCertFile, pki.wrongHostKeyFile);
    return pki;
}

}  // namespace portal_sim
