#include "portal_requests.h"

#include <picojson.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>

#include "code_page.h"
#include "debug_output.h"
#include "portal_client.h"
#include "settings_file.h"

namespace {

struct ResultCodeEntry {
    const wchar_t* code;
    int32_t number;
};

constexpr ResultCodeEntry kResultCodes[] = {
    {L"RZK00000", 1000}, {L"RZK00001", 1001}, {L"RZK00002", 1002}, {L"RZK00003", 1003},
    {L"RZK00011", 1011}, {L"RZK00012", 1012}, {L"RZK00013", 1013}, {L"RZK00014", 1014},
    {L"RZK00015", 1015}, {L"RZK00101", 1101}, {L"RZK00401", 1401}, {L"RZK99999", 1999},
};

constexpr int32_t kSuccess = 1000;
constexpr int32_t kMalformed = -1000;

std::string PercentEncode(const CWideString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : win::WideToNarrow(text.str())) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A member as text: strings as they are (UTF-8), numbers in their shortest form of up to 17 digits,
// booleans by name, a missing member or null as "null".
std::wstring MemberText(const picojson::object& object, const char* name)
{
    auto it = object.find(name);
    if (it == object.end() || it->second.is<picojson::null>())
        return L"null";
    const picojson::value& v = it->second;
    if (v.is<std::string>())
        return win::NarrowToWide(v.get<std::string>(), "UTF-8");
    if (v.is<bool>())
        return v.get<bool>() ? L"true" : L"false";
    if (v.is<double>()) {
        char buf[40];
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(buf, sizeof buf, "%.*g", digits, v.get<double>());
            if (std::strtod(buf, nullptr) == v.get<double>())
                break;
        }
        return win::NarrowToWide(buf, "UTF-8");
    }
    return L"null";
}

int32_t Clamp(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}

// A member as a number: a JSON number directly, anything else by the leading digits of its text
// (optional sign, digits up to the first other character; none give 0); clamped to 32 bits.
int32_t MemberNumber(const picojson::object& object, const char* name)
{
    auto it = object.find(name);
    if (it != object.end() && it->second.is<double>())
        return Clamp(it->second.get<double>());
    std::wstring text = it == object.end() ? L"" : MemberText(object, name);
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        negative = text[at++] == L'-';
    double value = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        value = std::min(value * 10 + (text[at] - L'0'), 1e12);
    return Clamp(negative ? -value : value);
}

// The reply's JSON object and the table number of its result code; kMalformed for a reply that is not
// 200, not an object or without a result object.
int32_t ReadReply(const CHttpResponse& response, picojson::object* root)
{
    if (response.statusCode != 200) {
        if (response.statusCode == 401)
            return -1401;
        if (response.statusCode == 500)
            return -1500;
        return kMalformed;
    }
    picojson::value value;
    std::string error;
    try {
        error = picojson::parse(value, std::string(response.body ? response.body : ""));
    } catch (const std::exception&) {
        return kMalformed;  // a number beyond double's range
    }
    if (!error.empty() || !value.is<picojson::object>())
        return kMalformed;
    *root = value.get<picojson::object>();
    auto result = root->find("result");
    if (result == root->end() || !result->second.is<picojson::object>())
        return kMalformed;
    const picojson::object& r = result->second.get<picojson::object>();
    auto code = r.find("code");
    if (code == r.end() || !code->second.is<std::string>())
        return kMalformed;
    return PortalResultNumber(win::NarrowToWide(code->second.get<std::string>(), "UTF-8"));
}

const picojson::object* MemberObject(const picojson::object& object, const char* name)
{
    auto it = object.find(name);
    return it != object.end() && it->second.is<picojson::object>() ? &it->second.get<picojson::object>() : nullptr;
}

// A token goes into a header line and the hand-off block: it must be a non-empty string of printable
// characters.
bool UsableToken(const picojson::object& access)
{
    auto it = access.find("token");
    if (it == access.end() || !it->second.is<std::string>() || it->second.get<std::string>().empty())
        return false;
    for (unsigned char c : it->second.get<std::string>())
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Sends a built request and reads its reply on the portal's connection.
template <typename Parse>
int32_t Exchange(CPortalClient* portal, int32_t built, CHttpRequest* request, Parse parse)
{
    if (built != 0)
        return -1;
    if (int32_t r = portal->connection->SendRequest(0, request); r != 0)
        return r;
    CHttpResponse response;
    int32_t size = int32_t(sizeof response);
    if (int32_t r = portal->connection->ReceiveResponse(-1, &size, &response); r != 0)
        return r;
    return parse(response);
}

}  // namespace

int32_t CPortalClient::Login(CPortalClient* portal, int32_t appId, CWideString email, CWideString password,
                             CWideString* accessToken, int32_t* expiresIn)
{
    const CWideString apiKey = GetIniText(L"Information", L"ApiKey", L"", L".\\PelanoInfo");
    CHttpRequest request;
    return Exchange(portal, BuildLoginRequest(&request, apiKey, appId, email, password), &request,
                    [&](const CHttpResponse& r) { return ParseLoginResponse(r, accessToken, expiresIn); });
}

int32_t CPortalClient::Logout(CWideString accessToken, CPortalClient* portal)
{
    CHttpRequest request;
    return Exchange(portal, BuildLogoutRequest(&request, accessToken), &request,
                    [](const CHttpResponse& r) { return ParseLogoutResponse(r); });
}

int32_t CPortalClient::GetCameraList(CWideString accessToken, std::vector<CCameraInfo>* cameras, CPortalClient* portal)
{
    CHttpRequest request;
    return Exchange(portal, BuildCameraListRequest(&request, accessToken), &request,
                    [&](const CHttpResponse& r) { return ParseCameraListResponse(r, cameras); });
}

int32_t PortalResultNumber(const CWideString& code)
{
    for (const ResultCodeEntry& entry : kResultCodes)
        if (code.str() == entry.code)
            return entry.number;
    return kMalformed;
}

int32_t BuildLoginRequest(CHttpRequest* request, const CWideString& apiKey, int32_t appId, const CWideString& email,
                          const CWideString& password)
{
    if (!apiKey.IsNotEmpty() || !email.IsNotEmpty())
        return -1;
    request->method = kHttpPost;
    request->path = L"/qlx/api/login.php";
    request->headers = L"connection: close\r\ncontent-type: application/x-www-form-urlencoded";
    const std::string body = "apiKey=" + PercentEncode(apiKey) + "&appId=" + std::to_string(appId) +
                             "&osType=0&deviceId=" + PercentEncode(GetDeviceId()) + "&email=" + PercentEncode(email) +
                             "&password=" + PercentEncode(password);
    request->SetBody(body.c_str(), int32_t(body.size() + 1));
    return 0;
}

void BuildBearerHeaders(CHttpRequest* request, const CWideString& path, const CWideString& accessToken)
{
    request->method = kHttpPost;
    request->path = path;
    CWideString headers;
    headers.Format(L"connection: close\r\nAuthorization: Bearer %ls", accessToken.text);
    request->headers = headers;
    request->SetBody(nullptr, 0);
}

int32_t BuildLogoutRequest(CHttpRequest* request, const CWideString& accessToken)
{
    if (!accessToken.IsNotEmpty())
        return -1;
    BuildBearerHeaders(request, L"/qlx/api/logout.php", accessToken);
    return 0;
}

int32_t BuildCameraListRequest(CHttpRequest* request, const CWideString& accessToken)
{
    if (!accessToken.IsNotEmpty())
        return -1;
    BuildBearerHeaders(request, L"/qlx/api/getCameraList.php", accessToken);
    return 0;
}

int32_t ParseLoginResponse(const CHttpResponse& response, CWideString* accessToken, int32_t* expiresIn)
{
    picojson::object root;
    int32_t result = ReadReply(response, &root);
    if (result != kSuccess)
        return result;
    const picojson::object* access = MemberObject(root, "access");
    if (!access || !UsableToken(*access))
        return kMalformed;
    *accessToken = MemberText(*access, "token");
    *expiresIn = MemberNumber(*access, "expiresIn");
    return result;
}

int32_t ParseLogoutResponse(const CHttpResponse& response)
{
    picojson::object root;
    return ReadReply(response, &root);
}

int32_t ParseCameraListResponse(const CHttpResponse& response, std::vector<CCameraInfo>* cameras)
{
    picojson::object root;
    int32_t result = ReadReply(response, &root);
    if (result != kSuccess)
        return result;
    auto list = root.find("cameraList");
    if (list == root.end() || !list->second.is<picojson::array>())
        return kMalformed;
    const size_t before = cameras->size();
    const picojson::array& items = list->second.get<picojson::array>();
    if (items.size() > kCameraListBound) {
        wchar_t line[160];
        std::swprintf(line, std::size(line),
                      L"camera list: %zu cameras in the reply, the first %zu taken, %zu left out\n", items.size(),
                      kCameraListBound, items.size() - kCameraListBound);
        win::OutputDebugString(line);
    }
    for (const picojson::value& item : items) {
        if (cameras->size() - before == kCameraListBound)
            break;
        static const picojson::object empty;
        const picojson::object& camera = item.is<picojson::object>() ? item.get<picojson::object>() : empty;
        CCameraInfo info;
        info.cameraId = MemberText(camera, "cameraId");
        info.cameraName = MemberText(camera, "cameraName");
        info.cameraMacAddr = MemberText(camera, "cameraMacAddr");
        info.appId = MemberNumber(camera, "appId");
        info.ownerType = MemberNumber(camera, "ownerType");
        info.ownerEmail = MemberText(camera, "ownerEmail");
        cameras->push_back(info);
    }
    return result;
}

CWideString DeviceIdFromTable(const std::vector<win::InterfaceRow>& table)
{
    for (const win::InterfaceRow& row : table) {
        wchar_t mac[24];
        const uint8_t* a = row.physicalAddress;
        std::swprintf(mac, 24, L"%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        if (row.operStatus != win::kOperStatusOperational || row.speed == 0)
            continue;
        const std::wstring description = win::NarrowToWide(row.description);
        if (description.rfind(L"WAN Miniport", 0) == 0 || description.rfind(L"RAS Async Adapter", 0) == 0)
            continue;
        if (std::wstring_view(mac).rfind(L"00-00-00-00-00-00", 0) == 0)
            continue;
        return CWideString(mac);
    }
    return CWideString();
}

CWideString GetDeviceId() { return DeviceIdFromTable(win::GetInterfaceTable()); }
