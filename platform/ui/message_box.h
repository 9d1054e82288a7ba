// Message boxes with the string table's texts; a hook answers them in tests.
#pragma once

#include <functional>
#include <string>

#include "win_types.h"

class CWnd;

namespace ui {

struct MessageBoxRequest {
    std::wstring text;
    std::wstring caption;
    UINT type;        // MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL with an MB_ICON... flag
    UINT helpId = 0;  // the help context of the box (F1 in it), 0 for none
};
// While a hook is set it answers every message box instead of showing one (IDOK, IDYES, IDNO...).
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// Buttons with the texts of a Japanese system; the caption defaults to the program's name. From any
// thread (a worker waits for the answer).
int ShowMessageBox(CWnd* owner, const wchar_t* text, const wchar_t* caption, UINT type, UINT helpId = 0);

}  // namespace ui

// Shows string table entry id (an empty text when there is none); its help id is the entry's id unless
// another is given.
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
