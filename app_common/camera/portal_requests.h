#pragma once
// The portal's three requests (sign-in, camera list, sign-out): how each is built, the reading of its
// JSON reply and the result-code table. Results: 1000 success, another number of the table, -1401 and
// -1500 for HTTP 401 and 500, -1000 for any other status, an unknown code or a reply of the wrong
// shape, -1 for a request that is not built.
#include <cstdint>
#include <vector>

#include "camera_records.h"
#include "http_records.h"
#include "net_interfaces.h"
#include "wide_string.h"

// The table's number for a result code text, or -1000.
int32_t PortalResultNumber(const CWideString& code);

// The form body is percent-encoded in the thread code page and ends in a zero byte, which is sent.
// -1 (request untouched) for an empty API key or e-mail address.
int32_t BuildLoginRequest(CHttpRequest* request, const CWideString& apiKey, int32_t appId, const CWideString& email,
                          const CWideString& password);
void BuildBearerHeaders(CHttpRequest* request, const CWideString& path, const CWideString& accessToken);
// -1 (request untouched) for an empty token.
int32_t BuildLogoutRequest(CHttpRequest* request, const CWideString& accessToken);
int32_t BuildCameraListRequest(CHttpRequest* request, const CWideString& accessToken);

// Only a success with a usable token (a non-empty string without control characters) stores the
// token and its lifetime; a success without one is -1000.
int32_t ParseLoginResponse(const CHttpResponse& response, CWideString* accessToken, int32_t* expiresIn);
int32_t ParseLogoutResponse(const CHttpResponse& response);
// The cameras taken from one camera-list reply: the list box and every launch go through them on the UI
// thread, and a reply of one megabyte can hold some 350,000.
inline constexpr size_t kCameraListBound = 1000;
// Appends the cameras on success, the first kCameraListBound of them; how many were left out goes to the
// debug output. A list that is not an array appends nothing and gives -1000.
int32_t ParseCameraListResponse(const CHttpResponse& response, std::vector<CCameraInfo>* cameras);

// The device id sent with the sign-in: the MAC text of the first operational interface (by index)
// that is not a dial-up adapter and has a non-zero address; empty when there is none.
CWideString DeviceIdFromTable(const std::vector<win::InterfaceRow>& table);
CWideString GetDeviceId();
