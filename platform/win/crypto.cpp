// The stream cipher is only in OpenSSL's deprecated low-level interface; it is needed to read and write
// the existing credential file format.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/rc4.h>

#include <algorithm>

namespace win {

std::array<uint8_t, 16> Md5(const void* data, size_t size)
{
    std::array<uint8_t, 16> digest{};
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

void Rc4(const uint8_t* key, size_t keySize, uint8_t* data, size_t size)
{
    RC4_KEY state;
    RC4_set_key(&state, int(keySize), key);
    RC4(&state, size, data, data);
}

std::array<uint8_t, 16> ExportableRc4Key(const std::array<uint8_t, 16>& digest)
{
    std::array<uint8_t, 16> key{};
    std::copy_n(digest.begin(), 5, key.begin());
    return key;
}

}  // namespace win
