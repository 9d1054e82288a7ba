/*
 * Checks a camera id against an authentication server by POSTing the id and a protocol version
 * over HTTPS, with the access token in a bearer header. A check counts as valid only when the
 * transfer completes with HTTP 200. The host and the CA bundle are process-wide settings guarded
 * by one mutex. A check copies them under the lock before using them, so setters may change them
 * meanwhile. While the host is empty, every check returns 0 without sending a request.
 */
#include "qlx_auth.h"

#include "qlx_handle.h"
#include "tarn_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <string>

namespace {
// Used as both the connect limit and the total transfer limit, so one check ends within about five
// seconds.
constexpr long kTimeoutSeconds = 5;
constexpr const char* kCheckPath = "/qlx/api/auth/checkCameraId.php";

std::mutex g_settingsMutex;
// 257 bytes hold up to 256 host characters plus the terminator. The host starts empty, which the
// check treats as unset.
char g_host[257] = {};
std::string g_caFile;
// Set by any call of qlx_set_auth_ca_file, even with null or empty text; after that, SUITE_CA_FILE
// is ignored.
bool g_caFileSet = false;

// A program started on its own (the suite's demo) cannot be told in process where its check goes:
// the HTTP layer's test settings from the environment stand in until the program sets them.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    return value && *value ? value : nullptr;
}

std::string host()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    // Returns a copy, so the caller holds nothing inside g_host once the lock is released.
    return g_host;
}

// Drops each chunk of the reply body. Returning the full size keeps libcurl from ending the
// transfer with a write error.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }
}

const char* qlx_default_auth_host()
{
    const char* fromEnvironment = environment("SUITE_AUTH_HOST");
    return fromEnvironment ? fromEnvironment : QLX_DEFAULT_AUTH_HOST;
}

void qlx_set_auth_server_domain(const char* hostName)
{
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        // Longer names are cut to 256 characters. Null stores an empty host, after which checks
        // return 0.
        strncpy(g_host, hostName ? hostName : "", sizeof g_host - 1);
        g_host[sizeof g_host - 1] = '\0';
    }
    QLX_LOG(1, "%s [%s]\n", hostName ? hostName : "");
}

void qlx_set_auth_ca_file(const char* path)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_caFile = path ? path : "";
    g_caFileSet = true;
}

void qlx_make_auth_url(char* buffer, uint32_t size)
{
    // Below 256 bytes nothing is written, not even a terminator.
    if (!buffer || size < 256)
        return;
    snprintf(buffer, size, "%s://%s%s", "https", host().c_str(), kCheckPath);
}

int32_t qlx_check_valid_cameraId(const char* cameraId, const char* accessToken)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        QLX_LOG(4, "%s handle is null.\n");
        return 0;
    }
    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        const char* fromEnvironment = environment("SUITE_CA_FILE");
        // An explicit setting wins even when empty, and empty selects the system store. Without
        // one, SUITE_CA_FILE is used if set, else the empty default.
        caFile = g_caFileSet || !fromEnvironment ? g_caFile : fromEnvironment;
    }
    if (host().empty()) {
        QLX_LOG(4, "%s not set authserver domain.\n");
        curl_easy_cleanup(curl);
        return 0;
    }
    char url[512];
    qlx_make_auth_url(url, sizeof url);
    QLX_LOG(1, "%s auth_url [%s]\n", url);

    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Peer and host-name verification both stay on; CAINFO below changes only which certificates
    // are trusted.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl's timeouts from relying on signals, which matters when checks run off the main
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);

    // The token goes only into the header, never into a log line.
    std::string authorization = std::string("Authorization: Bearer ") + (accessToken ? accessToken : "");
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    // If the list could not be built, the request is sent without an Authorization header.
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    int32_t valid = 0;
    curl_mime* form = curl_mime_init(curl);
    curl_mimepart* idPart = form ? curl_mime_addpart(form) : nullptr;
    // Each form step runs only if every earlier one succeeded, and a failed allocation counts as
    // CURLE_OUT_OF_MEMORY. One error code thus covers the whole chain, and valid stays 0.
    CURLcode formError = idPart ? curl_mime_name(idPart, "cameraId") : CURLE_OUT_OF_MEMORY;
    if (formError == CURLE_OK)
        formError = curl_mime_data(idPart, cameraId ? cameraId : "", CURL_ZERO_TERMINATED);
    curl_mimepart* versionPart = formError == CURLE_OK ? curl_mime_addpart(form) : nullptr;
    if (formError == CURLE_OK)
        formError = versionPart ? curl_mime_name(versionPart, "protocolVer") : CURLE_OUT_OF_MEMORY;
    if (formError == CURLE_OK)
        formError = curl_mime_data(versionPart, "1.0", CURL_ZERO_TERMINATED);
    if (formError != CURLE_OK) {
        QLX_LOG(4, "%s curl_formadd [%d]\n", static_cast<int32_t>(formError));
    } else {
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        CURLcode res = curl_easy_perform(curl);
        QLX_LOG(1, "%s res [%d]\n", static_cast<int32_t>(res));
        long httpCode = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
        QLX_LOG(1, "%s res [%d] http_response [%d]\n", static_cast<int32_t>(res), static_cast<int32_t>(httpCode));
        // With FAILONERROR, statuses of 400 and above already fail the transfer. Requiring exactly
        // 200 also rejects other success codes and redirects.
        valid = res == CURLE_OK && httpCode == 200 ? 1 : 0;
    }
    // Freed on every path; curl_mime_free and curl_slist_free_all both accept null.
    curl_mime_free(form);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return valid;
}

int32_t qlx_check_cameraId(const char* cameraId)
{
    char token[257];
    // The token is copied from the camera's handle into this buffer. When no copy is made, the
    // check returns 0 without a request.
    if (!qlx_copy_access_token(cameraId, token))
        return 0;
    return qlx_check_valid_cameraId(cameraId, token);
}
