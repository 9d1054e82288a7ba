/*
 * Reads the tab-separated application lines of ./LuncherInfo and checks a command line's program
 * before it is started.
 */
#include "launcher_info.h"

#include <sys/stat.h>

#include "native_path.h"
#include "process.h"
#include "split.h"
#include "text_file.h"

int32_t ReadLuncherInfo(std::vector<AppEntry>* entries)
{
    std::vector<std::wstring> lines;
    const int32_t result = ReadTextFileLines(L"./LuncherInfo", &lines);
    for (const std::wstring& line : lines) {
        std::vector<std::wstring> fields = SplitText(line, L"\t");
        if (line.empty() || fields.size() < 2)
            continue;
        // Entries are appended; the vector is not cleared first.
        entries->emplace_back(CWideString(fields[0]), CWideString(fields[1]));
    }
    return result;
}

bool ProgramFileExists(const CWideString& commandLine)
{
    const std::wstring first = SplitText(commandLine.str(), L" ")[0];
    const std::vector<std::wstring> started = win::SplitCommandLine(commandLine.str());
    struct stat st;
    // stat follows the path; S_ISREG rejects a directory.
    return !first.empty() && !started.empty() && started[0] == first &&
           stat(win::NativePath(first).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
