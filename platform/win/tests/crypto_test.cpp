#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto.h"

using namespace win;

namespace {

std::string Hex(const uint8_t* data, size_t size)
{
    std::string out;
    char buf[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof(buf), "%02X", data[i]);
        out += buf;
    }
    return out;
}

}  // namespace

TEST(CryptoTest, Md5KnownDigests)
{
    EXPECT_EQ(Hex(Md5("", 0).data(), 16), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Hex(Md5("abc", 3).data(), 16), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(CryptoTest, Rc4KnownStreamsAndRoundTrip)
{
    struct Case {
        std::string key, plain, cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const Case& c : cases) {
        std::string data = c.plain;
        auto* bytes = reinterpret_cast<uint8_t*>(data.data());
        Rc4(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), bytes, data.size());
        EXPECT_EQ(Hex(bytes, data.size()), c.cipher);
        Rc4(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), bytes, data.size());
        EXPECT_EQ(data, c.plain);
    }
}

TEST(CryptoTest, ExportableKeyKeepsFortyBitsOfTheDigest)
{
    auto key = ExportableRc4Key(Md5("abc", 3));
    EXPECT_EQ(Hex(key.data(), 16), "900150983C0000000000000000000000");
}
