#include "sound_file.h"

#include "qlx_api.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSilenceBytes = 4800;
constexpr int kMarkerSamples = 64;
constexpr int kBitSamples = 48;
constexpr int kEndMarkers = 6;

struct CrcTable {
    uint32_t entries[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            entries[i] = c;
        }
    }
};

// Appends n samples of frequency f. The phase steps by 2*pi/8000 rounded to single precision and is
// kept in single precision, as the cameras' decoders were tuned against; every tone starts at phase 0.
void appendTone(std::vector<int16_t>& out, double frequency, int n)
{
    const float step = 0.0007853981805965304f;
    float phase = 0.0f;
    for (int k = 0; k < n; ++k) {
        out.push_back(static_cast<int16_t>(std::trunc(32767.0 * std::sin(frequency * static_cast<double>(phase)))));
        phase += step;
    }
}

void appendMarker(std::vector<int16_t>& out, double middle)
{
    appendTone(out, 3500, kMarkerSamples);
    appendTone(out, middle, kMarkerSamples);
    appendTone(out, 3500, kMarkerSamples);
}

bool writeAll(int fd, const void* data, size_t n)
{
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

uint32_t tarn_crc32_mpeg2(const void* data, uint32_t length)
{
    static const CrcTable table;
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ table.entries[(bytes[i] ^ (crc >> 24)) & 0xFF];
    return crc;
}

int32_t generate_pcm(const char* text, uint32_t length, const char* path)
{
    try {
        // The payload is the text up to its terminator, then the CRC line of all `length` bytes.
        std::string payload(text, strnlen(text, length));
        char crcLine[16];
        std::snprintf(crcLine, sizeof crcLine, "CRC=%08x\n", tarn_crc32_mpeg2(text, length));
        payload += crcLine;

        std::vector<int16_t> samples;
        samples.reserve(3 * kMarkerSamples * (1 + kEndMarkers) + payload.size() * 8 * kBitSamples);
        appendMarker(samples, 3000);
        for (unsigned char byte : payload)
            for (int bit = 7; bit >= 0; --bit)
                appendTone(samples, (byte >> bit) & 1 ? 3000 : 2500, kBitSamples);
        for (int i = 0; i < kEndMarkers; ++i)
            appendMarker(samples, 2500);

        // The sound carries the Wi-Fi password: only the owner may read it.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        ::fchmod(fd, 0600);  // an existing file keeps its mode through O_TRUNC
        const std::vector<char> silence(kSilenceBytes, 0);
        // Samples are written as they are in memory: little-endian on every machine this runs on.
        bool ok = writeAll(fd, silence.data(), silence.size()) &&
                  writeAll(fd, samples.data(), samples.size() * sizeof(int16_t));
        ok = ::close(fd) == 0 && ok;
        return ok ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int32_t TARN_GenerateTransferSoundData(const char* text, uint32_t length, const char* path)
{
    if (!text || !path || !*path)
        return QLX_Result_InvalidParameter;
    int32_t r = generate_pcm(text, length, path);
    return r == 0 ? QLX_Result_Success : r == -1 ? QLX_Result_NotFound : QLX_Result_Failure;
}
