/*
 * Checks qlx_create_qrcode_strings by undoing its output with decode(), which Base64-decodes and
 * then zlib-inflates it back to the input text. The tests also show that the function returns one
 * static buffer that each call overwrites, that a null input gives null, and that input whose
 * encoding will not fit gives null.
 */
#include "qr_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

extern "C" {
#include <libavutil/base64.h>
}

namespace {

std::string decode(const char* qr)
{
    // 512 bytes hold the decoded Base64 of any result shorter than 511 characters, and 1024 bytes
    // of text hold the 219-byte longest payload.
    std::vector<uint8_t> compressed(512);
    int n = av_base64_decode(compressed.data(), qr, static_cast<int>(compressed.size()));
    EXPECT_GT(n, 0);
    std::vector<Bytef> text(1024);
    uLongf size = text.size();
    EXPECT_EQ(uncompress(text.data(), &size, compressed.data(), static_cast<uLong>(n)), Z_OK);
    // uncompress lowers size to the inflated length, so the string holds just the text, with no
    // terminator.
    return std::string(text.begin(), text.begin() + static_cast<long>(size));
}

TEST(QrText, DecodesBackToTheExactTextWithoutTerminator)
{
    const std::string v(64, 'Z');
    // 15 bytes of fixed lines plus three 68-byte lines ("WI=" + 64 + "\n") make 219 bytes.
    const std::string longest = "IF=1\nIT=1\nDT=1\nWI=" + v + "\nWP=" + v + "\nPP=" + v + "\n";
    const char* qr = qlx_create_qrcode_strings(longest.c_str(), static_cast<uint32_t>(longest.size()));
    ASSERT_NE(qr, nullptr);
    EXPECT_LT(std::string(qr).size(), 511u);
    EXPECT_EQ(std::string(qr).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(decode(qr), longest);
}

TEST(QrText, OneStaticBufferOverwrittenByTheNextCall)
{
    const char* first = qlx_create_qrcode_strings("IF=1\nWI=a\n", 10);
    std::string firstText = first;
    const char* second = qlx_create_qrcode_strings("IF=1\nWI=bbbbbbbbbbbbbbbbbbbbbbbbbbb\n", 36);
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string(first), firstText);
    EXPECT_EQ(qlx_create_qrcode_strings(nullptr, 5), nullptr);
}

TEST(QrText, TooLongForTheBufferGivesNull)
{
    // Incompressible input whose Base64 cannot fit in 511 characters.
    std::string noise;
    // A linear congruential step whose top byte gives each of 600 bytes; their Base64 alone is 800
    // characters, well over 511.
    uint32_t x = 12345;
    for (int i = 0; i < 600; ++i) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(x >> 24));
    }
    EXPECT_EQ(qlx_create_qrcode_strings(noise.data(), static_cast<uint32_t>(noise.size())), nullptr);
}

}  // namespace
