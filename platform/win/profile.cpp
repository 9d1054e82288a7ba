#include "profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "code_page.h"
#include "native_path.h"
#include "utf16.h"

namespace win {

namespace {

enum class Encoding { Narrow, Utf8, Utf16Le, Utf16Be };

struct ProfileText {
    Encoding encoding = Encoding::Narrow;
    std::vector<std::wstring> lines;
};

std::wstring Trim(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::iswspace(s[b]))
        ++b;
    while (e > b && std::iswspace(s[e - 1]))
        --e;
    return std::wstring(s.substr(b, e - b));
}

bool SameName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

std::optional<std::string> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ProfileText Decode(const std::string& bytes)
{
    ProfileText text;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    std::wstring all;
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        text.encoding = Encoding::Utf16Le;
        all = DecodeUtf16(b + 2, bytes.size() - 2, false);
    } else if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        text.encoding = Encoding::Utf16Be;
        all = DecodeUtf16(b + 2, bytes.size() - 2, true);
    } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        text.encoding = Encoding::Utf8;
        all = NarrowToWide(std::string_view(bytes).substr(3), "UTF-8");
    } else {
        all = NarrowToWide(bytes);
    }
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos)
            end = all.size();
        std::wstring line = all.substr(start, end - start);
        while (!line.empty() && line.back() == L'\r')
            line.pop_back();
        text.lines.push_back(line);
        start = end + 1;
    }
    return text;
}

std::string Encode(const ProfileText& text)
{
    std::wstring all;
    for (const std::wstring& line : text.lines)
        all += line + L"\r\n";
    switch (text.encoding) {
    case Encoding::Utf16Le:
        return "\xFF\xFE" + EncodeUtf16Le(all);
    case Encoding::Utf16Be: {
        std::string le = EncodeUtf16Le(all);
        for (size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        return "\xFE\xFF" + le;
    }
    case Encoding::Utf8:
        return "\xEF\xBB\xBF" + WideToNarrow(all, "UTF-8");
    case Encoding::Narrow:
        break;
    }
    return WideToNarrow(all);
}

// "[name]" -> name.
std::optional<std::wstring> SectionName(const std::wstring& line)
{
    std::wstring t = Trim(line);
    if (t.empty() || t[0] != L'[')
        return std::nullopt;
    size_t close = t.find(L']');
    return Trim(std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
}

// "key = value" -> key, or nothing for a line without "=".
std::optional<std::wstring> KeyName(const std::wstring& line)
{
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos)
        return std::nullopt;
    return Trim(std::wstring_view(line).substr(0, eq));
}

std::wstring Value(const std::wstring& line)
{
    std::wstring v = Trim(std::wstring_view(line).substr(line.find(L'=') + 1));
    if (v.size() >= 2 && (v[0] == L'"' || v[0] == L'\'') && v.back() == v[0])
        v = v.substr(1, v.size() - 2);
    return v;
}

// Lines [first, last) of the section's body, or nothing when the section is missing.
std::optional<std::pair<size_t, size_t>> FindSection(const ProfileText& text, std::wstring_view section)
{
    for (size_t i = 0; i < text.lines.size(); ++i) {
        auto name = SectionName(text.lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < text.lines.size() && !SectionName(text.lines[end]))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const ProfileText& text, std::pair<size_t, size_t> body, std::wstring_view key)
{
    for (size_t i = body.first; i < body.second; ++i) {
        auto name = KeyName(text.lines[i]);
        if (name && SameName(*name, key))
            return i;
    }
    return std::nullopt;
}

// Writers of one file take turns, across threads and processes, so that two writers setting different
// keys both keep theirs: an exclusive lock on the file, taken again when the file was replaced while
// waiting for it. -1 when the file cannot be opened.
int LockForWriting(const std::string& path)
{
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1;
        struct stat locked, current;
        if (flock(fd, LOCK_EX) != 0) {
            close(fd);
            return -1;
        }
        if (fstat(fd, &locked) == 0 && stat(path.c_str(), &current) == 0 && locked.st_ino == current.st_ino &&
            locked.st_dev == current.st_dev)
            return fd;
        close(fd);
    }
}

bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    static std::atomic<unsigned> counter{0};
    std::string temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    mode_t mode = 0644;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

}  // namespace

uint32_t GetPrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* out,
                                 uint32_t size, const wchar_t* file)
{
    if (!out || size == 0)
        return 0;
    std::wstring result = defaultValue ? Trim(defaultValue) : L"";
    if (section && key && file) {
        if (auto bytes = ReadBytes(NativePath(file))) {
            ProfileText text = Decode(*bytes);
            if (auto body = FindSection(text, section))
                if (auto line = FindKey(text, *body, key))
                    result = Value(text.lines[*line]);
        }
    }
    if (result.size() > size - 1)
        result.resize(size - 1);
    result.copy(out, result.size());
    out[result.size()] = L'\0';
    return uint32_t(result.size());
}

bool WritePrivateProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file)
{
    if (!section || !file)
        return false;
    std::string path = NativePath(file);
    int lock = LockForWriting(path);
    if (lock < 0)
        return false;
    ProfileText text;
    if (auto bytes = ReadBytes(path))
        text = Decode(*bytes);
    auto body = FindSection(text, section);
    if (!key) {
        if (body)
            text.lines.erase(text.lines.begin() + long(body->first) - 1, text.lines.begin() + long(body->second));
    } else if (auto line = body ? FindKey(text, *body, key) : std::nullopt) {
        if (value)
            text.lines[*line] = std::wstring(key) + L"=" + value;
        else
            text.lines.erase(text.lines.begin() + long(*line));
    } else if (value) {
        if (!body) {
            text.lines.push_back(L"[" + std::wstring(section) + L"]");
            body = std::make_pair(text.lines.size(), text.lines.size());
        }
        // After the section's last non-empty line, so blank lines between sections stay where they are.
        size_t at = body->second;
        while (at > body->first && Trim(text.lines[at - 1]).empty())
            --at;
        text.lines.insert(text.lines.begin() + long(at), std::wstring(key) + L"=" + value);
    }
    bool written = ReplaceFile(path, Encode(text));
    close(lock);
    return written;
}

}  // namespace win
