#include "text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "code_page.h"
#include "native_path.h"
#include "text_test.h"
#include "utf16.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(std::wstring_view path, const char* mode) { return File(std::fopen(win::NativePath(path).c_str(), mode)); }

}  // namespace

int32_t ReadFileBytes(std::wstring_view path, char** data, int32_t* size)
{
    if (path.empty())
        return -1;
    File f = Open(path, "rb");
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0)
        return -1;
    long length = std::ftell(f.get());
    // The size is handed out as an int32 with a terminator behind the bytes.
    if (length < 0 || length >= std::numeric_limits<int32_t>::max() || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return -1;
    auto buffer = std::make_unique<char[]>(size_t(length) + 1);
    if (std::fread(buffer.get(), 1, size_t(length), f.get()) != size_t(length))
        return -1;
    *data = buffer.release();
    *size = int32_t(length);
    return 0;
}

std::wstring DecodeText(const uint8_t* bytes, size_t size)
{
    int tests = win::IS_TEXT_UNICODE_SIGNATURE | win::IS_TEXT_UNICODE_REVERSE_SIGNATURE |
                win::IS_TEXT_UNICODE_CONTROLS | win::IS_TEXT_UNICODE_REVERSE_CONTROLS;
    win::IsTextUnicode(bytes, int(size), &tests);
    if (tests & win::IS_TEXT_UNICODE_SIGNATURE)
        return win::DecodeUtf16(bytes + 2, size - 2, false);
    if (tests & win::IS_TEXT_UNICODE_REVERSE_SIGNATURE)
        return win::DecodeUtf16(bytes + 2, size - 2, true);
    if (tests & win::IS_TEXT_UNICODE_REVERSE_CONTROLS)
        return win::DecodeUtf16(bytes, size, true);
    if (tests & win::IS_TEXT_UNICODE_CONTROLS)
        return win::DecodeUtf16(bytes, size, false);
    const char* narrow = reinterpret_cast<const char*>(bytes);
    size_t length = strnlen(narrow, size);
    if (length >= 3 && std::memcmp(narrow, "\xEF\xBB\xBF", 3) == 0)
        return win::NarrowToWide(std::string_view(narrow + 3, length - 3), "UTF-8");
    return win::NarrowToWide(std::string_view(narrow, length));
}

std::vector<std::wstring> SplitLines(std::wstring_view text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find(L'\n', start)) != std::wstring_view::npos; start = lf + 1) {
        std::wstring_view line = text.substr(start, lf - start);
        while (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::optional<std::vector<std::wstring>> ReadTextLines(std::wstring_view path)
{
    char* data = nullptr;
    int32_t size = 0;
    if (ReadFileBytes(path, &data, &size) != 0)
        return std::nullopt;
    std::unique_ptr<char[]> owned(data);
    return SplitLines(DecodeText(reinterpret_cast<const uint8_t*>(data), size_t(size)));
}

int32_t WriteFileBytes(std::wstring_view path, std::string_view bytes)
{
    static std::atomic<unsigned> counter{0};
    if (path.empty())
        return -1;
    std::string target = win::NativePath(path);
    std::string temp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return -1;
    // The replacement keeps the access rights of the file it replaces (a private file stays private).
    struct stat old;
    bool written = stat(target.c_str(), &old) != 0 || fchmod(fileno(f), old.st_mode & 07777) == 0;
    written = written && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    written = std::fclose(f) == 0 && written;
    if (written && std::rename(temp.c_str(), target.c_str()) == 0)
        return 0;
    std::remove(temp.c_str());
    return -1;
}

int32_t WriteTextLines(std::wstring_view path, const std::vector<std::wstring_view>& lines, bool append)
{
    std::string bytes = append ? "" : "\xFF\xFE";
    for (std::wstring_view line : lines)
        bytes += win::EncodeUtf16Le(std::wstring(line) + L"\r\n");
    if (!append)
        return WriteFileBytes(path, bytes);
    File f = Open(path, "ab");
    if (!f)
        return -1;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    return written && std::fclose(f.release()) == 0 ? 0 : -1;
}
