#pragma once
// Camera-id check: asks the authentication server over HTTPS whether an access token grants a camera id.
#include <cstdint>

// Default authentication server host; QLX_SetAuthenticationServerDomain replaces it.
constexpr const char* QLX_DEFAULT_AUTH_HOST = "auth.camera-link.example";

// 1 when the server answers HTTP 200, else 0.
int32_t qlx_check_valid_cameraId(const char* cameraId, const char* accessToken);
// The check with the stored token of the camera's handle; 0 without a handle.
int32_t qlx_check_cameraId(const char* cameraId);
// Writes the check address when the buffer holds at least 256 bytes.
void qlx_make_auth_url(char* buffer, uint32_t size);
void qlx_set_auth_server_domain(const char* host);
// The host the library starts with: SUITE_AUTH_HOST when set (tests and the demo), else the default.
const char* qlx_default_auth_host();

// Trusted certificates of the check: a CA bundle file instead of the system's store (empty: the system's).
// Until it is called, SUITE_CA_FILE (the HTTP layer's test setting) names the file when set.
// Verification itself is never switched off.
void qlx_set_auth_ca_file(const char* path);
