#pragma once
// ./LuncherInfo: one application a line, the command line, a tab and the button caption (further
// tab-separated fields ignored), in any encoding the text reader takes. Empty lines and lines without a
// tab are skipped and use up no button id.
#include <cstdint>
#include <utility>
#include <vector>

#include "wide_string.h"

using AppEntry = std::pair<CWideString, CWideString>;  // command line, caption

// The text reader's result (0, or -1 when the file cannot be read: no entries).
int32_t ReadLuncherInfo(std::vector<AppEntry>* entries);

// Whether a command line's program exists: its first piece at single spaces names an existing file in
// the current directory (the program folder), and the start would take that same piece as the program.
bool ProgramFileExists(const CWideString& commandLine);
