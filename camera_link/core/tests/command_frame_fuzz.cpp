// libFuzzer target for the command receive path: a byte stream cut into frames and handled as the receive
// thread handles them (replies to a pending request, vision file headers and parts, upload results,
// keepalive replies, notifications). The first bytes choose the command state the stream meets. Built
// twice: raw bytes as they come, and (STRUCTURED) frames with correct sums built from the input, so that
// the fuzzer reaches the handlers behind the sum check.
#include "fuzz_budget.h"
#include "tarn_command.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Replies, parts and notifications that have a handler of their own.
constexpr uint32_t kIds[] = {0x20059, 0x80004, 0x200FF, 0x2000A, 0x2005D, 0x4001B, 0x4001C, 0x4001D,
                             0x40001, 0x40014, 0x40017, 0x4001E, 0x40002, 0x40011, 0x20024, 0x20001};

int32_t OnChange(int32_t, void*, void*) { return 0; }
int32_t OnVision(const char*, void*, const uint8_t*, int32_t) { return 0; }

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (--left, *p++) : 0; }
};

void Prepare(tarn_command_state& st, Input& in)
{
    const uint8_t flags = in.byte();
    const uint32_t expected = kIds[in.byte() % std::size(kIds)];
    std::lock_guard<std::mutex> lock(st.m);
    st.pending = flags & 1;
    st.expectedId = st.pending ? expected : 0;
    st.arrived = st.notSupported = false;
    st.fileActive = flags & 2;
    st.fileHeaderTaken = false;
    st.fileDataId = st.fileActive ? 0x80004 : 0;
    st.fileSequence = in.byte();
    st.uploadActive = (flags & 4) != 0;
    st.uploadHandle = 0x5100;
    st.changeHandlers[0] = OnChange;
    st.fenroCommand = {OnVision, nullptr};
    st.fenroEvent = {OnVision, nullptr};
}

void Reset(tarn_command_state& st)
{
    std::lock_guard<std::mutex> lock(st.m);
    free(st.fileBuffer);
    st.fileBuffer = nullptr;
    st.fileCapacity = 0;
    st.fileReceived = st.fileTotalSize = st.fileTotalParts = st.fileLastPart = 0;
    st.response.clear();
    st.uploadNotice[0].clear();
    st.uploadNotice[1].clear();
    st.uploadActive = 0;
}

#ifdef STRUCTURED
// Records of id choice (1), data length (2) and data become frames with correct sums.
std::vector<uint8_t> Stream(Input& in)
{
    std::vector<uint8_t> stream;
    uint8_t frame[TARN_FRAME_BUFFER];
    while (in.left > 0) {
        const uint8_t choice = in.byte();
        uint32_t id = kIds[choice % std::size(kIds)];
        if (choice >= 0xF0 && in.left >= 4) {  // now and then an id of the input's own
            id = tarn_be32(in.p);
            in.p += 4;
            in.left -= 4;
        }
        size_t length = (size_t{in.byte()} << 8 | in.byte()) % (TARN_FRAME_MAX_DATA + 1);
        length = std::min(length, in.left);
        const int32_t n = tarn_make_frame(frame, id, in.p, static_cast<int32_t>(length));
        stream.insert(stream.end(), frame, frame + n);
        in.p += length;
        in.left -= length;
    }
    return stream;
}
#else
std::vector<uint8_t> Stream(Input& in) { return std::vector<uint8_t>(in.p, in.p + in.left); }
#endif

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    Input in{data, size};
    tarn_command_state& st = tarn_command_record(0);
    Prepare(st, in);
    const size_t chunk = in.byte() % 64 + 1;  // how the stream is cut into reads
    const std::vector<uint8_t> stream = Stream(in);
    tarn_frame_reader reader;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min({chunk * 23, stream.size() - at, size_t(reader.room())});
        if (n == 0)
            break;  // a frame longer than the buffer: the receive thread drops the session then
        std::memcpy(reader.space(), stream.data() + at, n);
        tarn_take_received(0, reader, static_cast<int32_t>(n));
        at += n;
    }
    Reset(st);
}
