#pragma once
#include <cstdint>
#include <vector>

#include "connection.h"
#include "http_records.h"
#include "wide_string.h"

// The portal's base addresses are settings of the programs: keys PortalUrl (production) and
// DevPortalUrl (development) of section Information in .\PelanoInfo, with build-time defaults.
CWideString PortalBaseUrl(int32_t serverNum);

class CCameraInfo;

// The web portal client: one connection and the portal's base address (serverNum 1: development).
class CPortalClient {
public:
    explicit CPortalClient(int32_t serverNum = 0);
    ~CPortalClient();
    CPortalClient(const CPortalClient&) = delete;
    CPortalClient& operator=(const CPortalClient&) = delete;

    // 0, or -1001 for a proxy type above 3 or a connection that cannot be made.
    int32_t Open(const CProxyInfo& proxy);

    // The portal's requests on the portal's connection (their building and reading live with the camera
    // records, app_common/camera/portal_requests.h). Each answers the reply's result (1000 success), -1
    // when nothing was sent, or the connection's non-zero send or receive result. The API key is the
    // ApiKey setting of .\PelanoInfo; it is never shown or logged.
    static int32_t Login(CPortalClient* portal, int32_t appId, CWideString email, CWideString password,
                         CWideString* accessToken, int32_t* expiresIn);
    static int32_t Logout(CWideString accessToken, CPortalClient* portal);
    static int32_t GetCameraList(CWideString accessToken, std::vector<CCameraInfo>* cameras, CPortalClient* portal);

    CHTTPConnection* connection;
    CWideString baseUrl;
};
