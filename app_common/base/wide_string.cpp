#include "wide_string.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "code_page.h"

namespace {

constexpr size_t kFormatBuffer = 4096;

}  // namespace

CWideString::CWideString() : text(nullptr) { text = value_.c_str(); }

CWideString::CWideString(const wchar_t* s) : text(nullptr), value_(s ? s : L"") { text = value_.c_str(); }

CWideString::CWideString(std::wstring s) : text(nullptr), value_(std::move(s)) { text = value_.c_str(); }

CWideString::CWideString(const char* s) : text(nullptr), value_(s ? win::NarrowToWide(s) : L"")
{
    text = value_.c_str();
}

CWideString::CWideString(const CWideString& other) : text(nullptr), value_(other.value_) { text = value_.c_str(); }

CWideString::CWideString(CWideString&& other) noexcept : text(nullptr), value_(std::move(other.value_))
{
    text = value_.c_str();
    other.text = other.value_.c_str();
}

CWideString& CWideString::operator=(const CWideString& other)
{
    if (this != &other)
        Assign(other.value_);
    return *this;
}

CWideString& CWideString::operator=(CWideString&& other) noexcept
{
    if (this != &other) {
        value_ = std::move(other.value_);
        text = value_.c_str();
        other.text = other.value_.c_str();
    }
    return *this;
}

CWideString& CWideString::operator=(const char* s)
{
    Assign(s ? win::NarrowToWide(s) : L"");
    return *this;
}

CWideString::~CWideString()
{
    delete[] editBuffer_;
    delete[] narrow_;
}

void CWideString::Assign(std::wstring s)
{
    value_ = std::move(s);
    text = value_.c_str();
}

CWideString& CWideString::operator+=(std::wstring_view s)
{
    value_ += s;
    text = value_.c_str();
    return *this;
}

void CWideString::Format(const wchar_t* format, ...)
{
    wchar_t buffer[kFormatBuffer];
    buffer[0] = L'\0';
    va_list args;
    va_start(args, format);
    // A result that does not fit leaves what fitted; the last character stays the terminator.
    std::vswprintf(buffer, kFormatBuffer, format, args);
    va_end(args);
    buffer[kFormatBuffer - 1] = L'\0';
    Assign(buffer);
}

void CWideString::TrimRight()
{
    size_t end = value_.size();
    while (end > 0 && std::iswspace(value_[end - 1]))
        --end;
    value_.erase(end);
    text = value_.c_str();
}

void CWideString::TrimLeft()
{
    size_t start = 0;
    while (start < value_.size() && std::iswspace(value_[start]))
        ++start;
    value_.erase(0, start);
    text = value_.c_str();
}

wchar_t* CWideString::GetBuffer(int32_t n)
{
    delete[] editBuffer_;
    editBuffer_ = new wchar_t[size_t(n > 0 ? n : 0) + 1]();
    editBufferTaken_ = 1;
    return editBuffer_;
}

void CWideString::ReleaseBuffer()
{
    if (editBufferTaken_ == 1 && editBuffer_) {
        Assign(editBuffer_);
        delete[] editBuffer_;
        editBuffer_ = nullptr;
    }
    editBufferTaken_ = 0;
}

CWideString CWideString::Left(int32_t n) const
{
    if (n < 0)
        return CWideString();
    return CWideString(value_.substr(0, size_t(n)));
}

const char* CWideString::GetNarrow()
{
    delete[] narrow_;
    std::string converted = win::WideToNarrow(value_);
    narrow_ = new char[converted.size() + 1]();
    std::memcpy(narrow_, converted.data(), converted.size());
    return narrow_;
}
