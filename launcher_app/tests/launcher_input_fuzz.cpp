// libFuzzer target for the launcher's parsers of outside input: the credential file and the portal's
// replies (sign-in, camera list, sign-out). The first byte picks the parser; the rest is the input.
#include <cstring>
#include <vector>

#include "credential_file.h"
#include "fuzz_budget.h"
#include "portal_requests.h"

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const uint8_t which = data[0] % 4;
    ++data;
    --size;
    if (which == 0) {
        ParseLuncherParam(data, size);
        return;
    }
    // A reply body as the connection hands it over: a zero-terminated buffer.
    CHttpResponse response;
    response.statusCode = 200;
    response.ResetBody(int32_t(size));
    std::memcpy(response.body, data, size);
    CWideString token;
    int32_t expiresIn = 0;
    std::vector<CCameraInfo> cameras;
    if (which == 1)
        ParseLoginResponse(response, &token, &expiresIn);
    if (which == 2)
        ParseCameraListResponse(response, &cameras);
    if (which == 3)
        ParseLogoutResponse(response);
}
