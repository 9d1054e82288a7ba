#include "http_records.h"

#include <cstdlib>
#include <cstring>

void ClearKeyValueList(std::vector<CKeyValue>* list) { list->clear(); }

void DestroyKeyValueList(std::vector<CKeyValue>* list) { std::vector<CKeyValue>().swap(*list); }

CWideString HttpMethodName(int32_t method)
{
    switch (method) {
    case kHttpGet:
        return L"Get";
    case kHttpPost:
        return L"Post";
    case kHttpPut:
        return L"Put";
    default:
        return L"";
    }
}

CHttpRequest::~CHttpRequest() { delete[] body; }

void CHttpRequest::SetBody(const void* data, int32_t length)
{
    delete[] body;
    body = nullptr;
    bodyLength = 0;
    if (!data || length <= 0)
        return;
    char* copy = new char[size_t(length)];
    std::memcpy(copy, data, size_t(length));
    body = copy;
    bodyLength = length;
}

CHttpResponse::~CHttpResponse() { std::free(body); }

void CHttpResponse::ResetBody(int32_t capacity)
{
    // calloc: a large buffer comes zeroed from the system, so a response that announces no length costs
    // only the pages its body fills, not the whole capacity.
    std::free(body);
    body = static_cast<char*>(std::calloc(size_t(capacity) + 1, 1));
    bodyCapacity = body ? capacity : 0;
}

void SetHeaderText(const CWideString& value, CHttpRequest* request) { request->headers = value; }

void SetHeaderText(const CWideString& value, CHttpResponse* response) { response->acceptRanges = value; }

void SetRawHeaders(const CWideString& value, CHttpResponse* response) { response->rawHeaders = value; }
