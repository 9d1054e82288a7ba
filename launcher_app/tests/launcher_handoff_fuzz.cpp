// libFuzzer target for the portal's replies on their way to a started program: a sign-in reply and a
// camera-list reply (the input split at its first zero byte) are read as the launcher reads them, every
// camera taken is written to the hand-off block with the token, and the block is read back as the
// recognition program reads it. A block the program would read differently from what the launcher
// meant (a text cut or altered, a control character, a stale byte) aborts like a crash; so does a list
// past its bound.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "code_page.h"
#include "fuzz_budget.h"
#include "launcher_app/handoff_block.h"
#include "portal_requests.h"
#include "recognition_app/handoff_block.h"

namespace {

// A reply body as the connection hands it over: a zero-terminated buffer.
void Fill(CHttpResponse* response, const uint8_t* data, size_t size)
{
    response->statusCode = 200;
    response->ResetBody(int32_t(size));
    std::memcpy(response->body, data, size);
}

void Check(bool sound)
{
    if (!sound)
        std::abort();
}

// What the program takes from the block is exactly the launcher's text, with nothing it could misread.
void CheckText(const std::string& read, const CWideString& meant, const uint8_t* block, size_t countAt)
{
    int32_t count = 0;
    std::memcpy(&count, block + countAt, 4);
    Check(count == int32_t(read.size() + 1));
    Check(std::none_of(read.begin(), read.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; }));
    Check(win::NarrowToWide(read) == meant.str());
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t loginSize = split ? size_t(split - data) : size;
    CWideString token;
    int32_t expiresIn = 0;
    CHttpResponse login, list;
    Fill(&login, data, loginSize);
    if (ParseLoginResponse(login, &token, &expiresIn) != 1000)
        token = L"token-of-a-good-sign-in";
    std::vector<CCameraInfo> cameras;
    if (split) {
        Fill(&list, split + 1, size - loginSize - 1);
        ParseCameraListResponse(list, &cameras);
    }
    Check(cameras.size() <= kCameraListBound);

    HandoffBlock read, other;
    std::set<std::wstring> tried;  // a long list of one camera costs one check
    for (const CCameraInfo& camera : cameras) {
        if (!tried.insert(camera.cameraId.str()).second)
            continue;
        // Written over two different fills, the blocks match unless the write left a byte as it was. (A
        // value may hold the fill byte itself: a lifetime of 7918 is 0x1EEE.)
        std::memset(read.bytes, 0xEE, sizeof read.bytes);
        std::memset(other.bytes, 0x11, sizeof other.bytes);
        const handoff::Values values{token, expiresIn, camera.cameraId, 800, 600};
        const bool written = handoff::Write(read.bytes, values);
        Check(handoff::Write(other.bytes, values) == written &&
              std::memcmp(read.bytes, other.bytes, sizeof read.bytes) == 0);
        if (!written) {
            Check(std::all_of(std::begin(read.bytes), std::end(read.bytes), [](uint8_t b) { return b == 0; }));
            continue;
        }
        CheckText(read.AccessToken(), token, read.bytes, handoff::kTokenCount);
        CheckText(read.CameraId(), camera.cameraId, read.bytes, handoff::kCameraIdCount);
        Check(read.Lifetime() == expiresIn && read.Width() == 800 && read.Height() == 600);
        Check(read.bytes[handoff::kRunning] == 1);
    }
}
