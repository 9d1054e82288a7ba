#include "camera_manager.h"

// A sign-in first closes the portal session of the token still held (a sign-in whose camera list then
// failed leaves one), so every sign-in leaves at most one session open. Portal result 1000 becomes 0.
int32_t CCameraManager::Login(int32_t appId, CWideString email, CWideString password)
{
    if (accessToken.IsNotEmpty()) {
        CPortalClient::Logout(accessToken, portal);
        accessToken = CWideString();
        expiresIn = 0;
    }
    const int32_t result = CPortalClient::Login(portal, appId, email, password, &accessToken, &expiresIn);
    return result == 1000 ? 0 : result;
}
