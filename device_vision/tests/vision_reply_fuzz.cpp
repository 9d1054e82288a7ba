// libFuzzer target for the vision replies: one vision export of libTavikW, chosen by the first byte, runs
// against a camera link stand-in that answers every packet at once from the rest of the input. Each answer
// is a record: a raw reply, a reply header (status, total, block count), a block of the asked length, or a
// refusal, so the fuzzer gets past the header checks to the decoders.
#include "fuzz_budget.h"
#include "tavikw_api.h"
#include "vision_transport.h"
#include "vision_wire.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace tavikw;

namespace {

// Cursor over the fuzz input, from which every answer and the choice of call draw. Reads past the
// end give zeros or nothing, so an input of any length drives a whole call.
struct Input {
    const uint8_t* p;
    size_t left;
    // Yields 0 once the input is used up, and p no longer moves.
    uint8_t byte() { return left ? (--left, *p++) : 0; }
    int32_t i16() { return int16_t(byte() | byte() << 8); }
    // Appends at most the bytes left, so a short input yields a shorter raw reply or block instead
    // of reading past the end.
    void take(std::vector<uint8_t>& out, size_t n)
    {
        n = std::min(n, left);
        out.insert(out.end(), p, p + n);
        p += n;
        left -= n;
    }
};

Input input{nullptr, 0};
// Whatever the library registered last. While it is null, Transfer's answers reach no one.
ReplyCallback callback = nullptr;
void* callbackData = nullptr;

// Appends v least significant byte first, the order the reply checks read; for example, 1025 gives
// 01 04 00 00.
void PutLe32(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Builds one reply to packet. The next input byte, taken modulo 4, picks which kind of reply.
std::vector<uint8_t> Answer(const uint8_t* packet, int32_t length)
{
    std::vector<uint8_t> reply;
    switch (input.byte() % 4) {
    case 0:  // raw
        // Up to 255 * 8 = 2040 arbitrary bytes, to exercise the start, status and length checks.
        input.take(reply, input.byte() * 8u);
        break;
    case 1: {  // header of a reply of total bytes
        reply = {packetStart, 0};
        const int32_t total = input.i16();
        // The inner length the header check demands: 14 - 6 = 8, given the header sizes the wire
        // tests show.
        PutLe32(reply, replyHeaderSize - requestHeaderSize);
        PutLe32(reply, total);
        // The right block count for total, plus one when the next byte is 0x55, so both the
        // matching and the mismatching count paths are reached. For example, a total of 1025 gives
        // 2 blocks, or 3.
        PutLe32(reply, total <= 0 ? 0 : (total + blockSize - 1) / blockSize + (input.byte() == 0x55));
        break;
    }
    case 2: {  // a block as long as it should be for a fetch, its bytes from the input
        int32_t asked = blockSize;
        // Only a block fetch request, whose 5-byte payload follows the header, takes its length
        // from the input. Any other packet gets a full block.
        if (length >= requestHeaderSize + 5 && packet[1] == blockFetchCode)
            asked = std::min(blockSize, int32_t(input.i16() & 0x7FFF));
        reply = {packetStart, 0};
        PutLe32(reply, asked);
        input.take(reply, size_t(asked));
        // Pads with zeros when the input ran short, so the reply still holds the block header plus
        // exactly asked bytes.
        reply.resize(size_t(asked) + blockHeaderSize);
        break;
    }
    default:  // refusal
        // The status byte comes from the input. A zero makes a two-byte reply, which both the
        // header check and the block check refuse as malformed.
        reply = {packetStart, input.byte()};
        break;
    }
    return reply;
}

int32_t Transfer(QLX_CameraHandle camera, const void* packet, int32_t length)
{
    if (input.left == 0)
        return 6;  // the camera said nothing more: as a time-out
    const std::vector<uint8_t> reply = Answer(static_cast<const uint8_t*>(packet), length);
    // The answer is delivered inside Transfer: after the library armed its reply slot and before
    // it starts waiting. That is why a zero reply time-out still finds it.
    if (callback)
        callback(camera, callbackData, reply.data(), int32_t(reply.size()));
    return 1;
}

// Stands in for the camera link's registration. A null callback, as DisarmFor passes, turns later
// answers off.
int32_t SetReplyCallback(ReplyCallback cb, void* data)
{
    callback = cb;
    callbackData = data;
    return 1;
}

// Sizes the camera announced, bounded so that a buffer for them is cheap.
std::vector<uint8_t> Buffer(int32_t size) { return std::vector<uint8_t>(size_t(std::clamp(size, 0, 1 << 16)) + 1); }

using Call = std::function<void(TavikW_Handle*, uint8_t*)>;

// Built once. Each entry runs one export, or a set and get pair, with fixed arguments, so only the
// camera's answers vary from input to input.
const std::vector<Call>& Calls()
{
    static const std::vector<Call> calls = {
        [](TavikW_Handle* h, uint8_t* s) {
            // Every listed flag is set. If TavikW_FlagCount exceeds eleven, the remaining flags
            // are zero.
            const int32_t flags[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
            TavikW_DetectionResult result;
            TavikW_ExecuteDetection(h, flags, &result, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t face[4];
            TavikW_FileInfo image;
            TavikW_RegisterFace(h, 3, 1, face, &image, s);
        },
        [](TavikW_Handle* h, uint8_t* s) { TavikW_SetUserName(h, 3, reinterpret_cast<const uint8_t*>("Ode"), s); },
        [](TavikW_Handle* h, uint8_t* s) {
            uint8_t name[44];
            TavikW_GetUserName(h, 3, name, s);
        },
        [](TavikW_Handle* h, uint8_t* s) { TavikW_DeleteUserData(h, 3, -1, s); },
        [](TavikW_Handle* h, uint8_t* s) { TavikW_DeleteUserData(h, 3, 2, s); },
        [](TavikW_Handle* h, uint8_t* s) { TavikW_DeleteAllUsers(h, s); },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t registered[10];
            TavikW_GetUserRegistration(h, 3, registered, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t size = 0;
            TavikW_GetAlbumSize(h, &size, s);
            std::vector<uint8_t> album = Buffer(size);
            // The album is read only for a reported size that Buffer covers; Buffer adds one byte
            // beyond that size.
            if (size >= 0 && size < (1 << 16))
                TavikW_ReadAlbum(h, album.data(), s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            // 1500 bytes, more than one 1024-byte block; the first byte is 7 and the rest are
            // zero.
            const uint8_t album[1500] = {7};
            TavikW_WriteAlbum(h, sizeof album, album, s);
        },
        [](TavikW_Handle* h, uint8_t* s) { TavikW_SaveAlbum(h, s); },
        [](TavikW_Handle* h, uint8_t* s) {
            uint8_t text[256];
            TavikW_GetDeviceVersionText(h, 2, text, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t count = 0;
            TavikW_GetFileCount(h, 6, &count, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_FileInfo info;
            // File data is read only after the info call returned 1 with a size that Buffer
            // covers.
            if (TavikW_GetFileInfo(h, 6, 0, &info, s) == 1 && info.size >= 0 && info.size < (1 << 16)) {
                std::vector<uint8_t> file = Buffer(info.size);
                TavikW_ReadFile(h, &info, file.data(), s);
            }
        },
        [](TavikW_Handle* h, uint8_t* s) {
            const uint8_t data[1100] = {1};
            TavikW_WriteFile(h, "note.txt", sizeof data, data, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_FileInfo info{"a.jpg", 10, 4};
            TavikW_DeleteFile(h, &info, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_FileInfo info;
            TavikW_RequestFile(h, &info, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t size = 0;
            // A zero size is skipped here, whereas the album read also runs for size 0.
            if (TavikW_GetDetectionImageSize(h, &size, s) == 1 && size > 0 && size < (1 << 16)) {
                std::vector<uint8_t> image = Buffer(size);
                TavikW_ReadDetectionImage(h, size, image.data(), s);
            }
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_Thresholds t{500, 500, 500, 500, 500};
            TavikW_SetThresholds(h, &t, s);
            TavikW_GetThresholds(h, &t, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_SizeRanges r{20, 1000, 20, 1000, 20, 1000, 20, 1000};
            TavikW_SetSizeRanges(h, &r, s);
            TavikW_GetSizeRanges(h, &r, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_Angles a{0, 0, 0, 0, 0};
            TavikW_SetAngles(h, &a, s);
            TavikW_GetAngles(h, &a, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            int32_t v = 0;
            TavikW_SetParameter(h, 1, s);
            TavikW_GetParameter(h, &v, s);
            TavikW_SetSwitch(h, 1, s);
            TavikW_GetSwitch(h, &v, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            // Value-initialised, so the set still passes defined fields when the preceding get
            // fails.
            TavikW_Schedule schedule{};
            int32_t enable = 0;
            TavikW_GetSchedule(h, 1, &enable, schedule, s);
            TavikW_SetSchedule(h, 1, 1, schedule, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            TavikW_TimeRule rule{};
            int32_t enable = 0;
            TavikW_GetTimeRule(h, 0, &enable, rule, s);
            TavikW_SetTimeRule(h, 0, 1, rule, s);
        },
        [](TavikW_Handle* h, uint8_t* s) {
            std::vector<int32_t> body(8 + TavikW_RuleConditionsLength + TavikW_RuleActionsLength +
                                      TavikW_RuleUserListsLength);
            // Each rule type is written back only with what its own get returned.
            for (int32_t type : {0, 1, 2}) {
                TavikW_EventRuleArg arg{0, body.data()};
                int32_t enable = 0;
                if (TavikW_GetEventRule(h, type, &enable, &arg, s) == 1)
                    TavikW_SetEventRule(h, type, enable, &arg, s);
            }
        },
    };
    return calls;
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    static TavikW_Handle* handle = [] {
        SetCameraLink({&Transfer, &SetReplyCallback});
        SetReplyTimeout(std::chrono::milliseconds(0));
        TavikW_Handle* h = TavikW_CreateHandle();
        TavikW_AttachCamera(h, reinterpret_cast<QLX_CameraHandle>(0x1000));
        return h;
    }();
    input = {data, size};
    handle->reportedAlbumSize = 0;  // each input starts from a new handle's state
    const auto& calls = Calls();
    // With an empty input, byte() yields 0, so the first call runs and its first exchange times
    // out in Transfer.
    const Call& call = calls[input.byte() % calls.size()];
    // The call's result and status are discarded; only crashes and sanitizer reports count.
    uint8_t status = 0;
    call(handle, &status);
}
