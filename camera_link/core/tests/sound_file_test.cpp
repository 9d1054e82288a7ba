#include "sound_file.h"

#include "temp_dir.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<int16_t> readSamples(const std::string& path, size_t skipBytes)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s((bytes.size() - skipBytes) / 2);
    std::memcpy(s.data(), bytes.data() + skipBytes, s.size() * 2);
    return s;
}

// Goertzel power of one frequency over a block of samples at 8000 Hz.
double power(const int16_t* x, int n, double f)
{
    double coeff = 2 * std::cos(2 * M_PI * f / 8000.0), s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Recovers the payload from the tones, as a camera would: 48-sample bits, 3000 Hz one, 2500 Hz zero.
std::string decodePayload(const std::vector<int16_t>& s, size_t payloadBytes)
{
    std::string out;
    const int16_t* p = s.data() + 192;  // after the start marker
    for (size_t i = 0; i < payloadBytes; ++i) {
        unsigned char byte = 0;
        for (int bit = 0; bit < 8; ++bit, p += 48)
            byte = static_cast<unsigned char>(byte << 1 | (power(p, 48, 3000) > power(p, 48, 2500)));
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

TEST(CrcMpeg2, CheckValues)
{
    EXPECT_EQ(tarn_crc32_mpeg2("123456789", 9), 0x0376E6E7u);
    EXPECT_EQ(tarn_crc32_mpeg2("", 0), 0xFFFFFFFFu);
}

TEST(SoundFile, LayoutTonesAndPayloadDecodeBack)
{
    suite::TempDir dir;
    const std::string path = dir.file("wifi.pcm");
    const std::string text = "IF=1\nIT=1\nDT=1\nWI=home-net\nWP=secret pass\nPI=token123\n";
    ASSERT_EQ(generate_pcm(text.c_str(), static_cast<uint32_t>(text.size()), path.c_str()), 0);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const size_t L = text.size();
    EXPECT_EQ(static_cast<size_t>(st.st_size), 4800 + 2 * (1344 + 384 * (L + 13)));
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it carries the Wi-Fi password

    auto all = readSamples(path, 0);
    for (int i = 0; i < 2400; ++i)
        ASSERT_EQ(all[i], 0) << "silence sample " << i;

    auto s = readSamples(path, 4800);
    // The 3500 Hz start tone begins at phase 0; its third sample follows the single-precision phase.
    EXPECT_EQ(s[0], 0);
    float phase = 0.0007853981805965304f;
    EXPECT_EQ(s[1], static_cast<int16_t>(std::trunc(32767.0 * std::sin(3500.0 * phase))));
    phase += 0.0007853981805965304f;
    EXPECT_EQ(s[2], static_cast<int16_t>(std::trunc(32767.0 * std::sin(3500.0 * phase))));
    EXPECT_EQ(s[64], 0);  // the 3000 Hz part starts again at phase 0

    char crcLine[16];
    std::snprintf(crcLine, sizeof crcLine, "CRC=%08x\n", tarn_crc32_mpeg2(text.data(), static_cast<uint32_t>(L)));
    EXPECT_EQ(decodePayload(s, L + 13), text + crcLine);

    // The six end markers: 3500, 2500, 3500 Hz each.
    const int16_t* end = s.data() + 192 + 384 * (L + 13);
    for (int m = 0; m < 6; ++m, end += 192) {
        EXPECT_GT(power(end + 64, 64, 2500), power(end + 64, 64, 3000)) << "end marker " << m;
        EXPECT_GT(power(end, 64, 3500), power(end, 64, 2500)) << "end marker " << m;
    }
}

TEST(SoundFile, ByteA5IsCodedMostSignificantBitFirst)
{
    suite::TempDir dir;
    const std::string path = dir.file("a5.pcm");
    const char text[] = "\xA5";
    ASSERT_EQ(generate_pcm(text, 1, path.c_str()), 0);
    auto s = readSamples(path, 4800);
    EXPECT_EQ(decodePayload(s, 1), "\xA5");
}

TEST(SoundFile, ReplacesAnExistingFileAndReportsFailures)
{
    suite::TempDir dir;
    const std::string path = dir.file("old.pcm");
    std::ofstream(path) << std::string(1000000, 'x');
    ASSERT_EQ(TARN_GenerateTransferSoundData("A", 1, path.c_str()), 1);
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(static_cast<size_t>(st.st_size), 4800 + 2 * (1344 + 384 * 14u));

    EXPECT_EQ(TARN_GenerateTransferSoundData("A", 1, dir.file("no/such/folder.pcm").c_str()), 7);
    EXPECT_EQ(TARN_GenerateTransferSoundData(nullptr, 1, path.c_str()), 2);
    EXPECT_EQ(TARN_GenerateTransferSoundData("A", 1, nullptr), 2);
    // A file that cannot be written whole is a failure, not a silent short file.
    EXPECT_EQ(generate_pcm("A", 1, "/dev/full"), -1);
}

}  // namespace
