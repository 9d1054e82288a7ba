// libFuzzer target for text and settings (INI) files: the input, behind a byte-order mark the first byte
// chooses (none, UTF-8, UTF-16LE, UTF-16BE), is written to a real file, read as text lines, asked for
// keys as the programs ask and for a key it names itself, and then has that key written, which keeps the
// file's encoding.
#include "code_page.h"
#include "fuzz_budget.h"
#include "profile.h"
#include "text_file.h"
#include "text_test.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& FilePath()
{
    // In memory (tmpfs), so that the writes time the parsing and not the disk.
    static const std::string path = "/dev/shm/text_file_fuzz." + std::to_string(getpid()) + ".ini";
    static const int removed = std::atexit([] { std::remove(path.c_str()); });
    (void)removed;
    return path;
}

// The first "[section]" and the first "key=" of the lines, so that lookups can hit.
void FirstNames(const std::vector<std::wstring>& lines, std::wstring& section, std::wstring& key)
{
    for (const std::wstring& line : lines) {
        if (section.empty() && line.size() > 2 && line.front() == L'[')
            section = line.substr(1, line.find(L']') - 1);
        else if (key.empty() && line.find(L'=') != std::wstring::npos)
            key = line.substr(0, line.find(L'='));
    }
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static const std::string marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    const std::string& mark = marks[data[0] % 4];
    const std::string& path = FilePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(mark.data(), 1, mark.size(), f);
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    int tests = -1;
    win::IsTextUnicode(data + 1, int(size - 1), &tests);

    const std::wstring file = win::NarrowToWide(path, "UTF-8");
    std::wstring section = L"Information", key = L"ServerNum";
    if (auto lines = ReadTextLines(file))
        FirstNames(*lines, section, key);
    wchar_t value[512];
    win::GetPrivateProfileString(L"AppInfo", L"ImageFlag", L"1", value, 512, file.c_str());
    win::GetPrivateProfileString(section.c_str(), key.c_str(), L"", value, 512, file.c_str());
    win::WritePrivateProfileString(section.c_str(), key.c_str(), L"\u65e5\u672c", file.c_str());
}
