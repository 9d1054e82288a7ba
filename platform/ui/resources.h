// Program resources: the string table, bitmap files and dialog templates defined in code.
#pragma once

#include <string>
#include <vector>

#include "win_types.h"

namespace ui {

// Resources live in sets: a common set, and one set per program. The two programs use the same ids for
// different things (template 129 is a wait dialog in one and a login page in the other), so each program
// registers its resources under its own name and selects its set at start; lookups then search the
// selected program's set, then the common one. Without a selected program an id is found in the common
// set, else in the one program set that has it (never decided by the order of registration).
void SelectProgram(const std::wstring& program);

struct StringEntry {
    UINT id;
    const wchar_t* text;
};
// Adds a string table (to a program's set); a later entry with the same id replaces the earlier one.
void RegisterStrings(const std::vector<StringEntry>& table);
void RegisterStrings(const std::wstring& program, const std::vector<StringEntry>& table);
// Null when the id is not in the table.
const wchar_t* FindString(UINT id);

// Bitmap resources are files "bitmap<id>.bmp" in the resource folder: "res" beside the program, else
// the folder the build generated them into.
void SetResourceFolder(const std::string& folder);
std::string BitmapPath(UINT id);

// Window class names of the controls in a template.
inline constexpr const wchar_t* kButtonClass = L"BUTTON";
inline constexpr const wchar_t* kStaticClass = L"STATIC";
inline constexpr const wchar_t* kEditClass = L"EDIT";
inline constexpr const wchar_t* kListViewClass = L"SysListView32";
inline constexpr const wchar_t* kComboBoxClass = L"COMBOBOX";
inline constexpr const wchar_t* kTabClass = L"SysTabControl32";
inline constexpr const wchar_t* kUpDownClass = L"msctls_updown32";
inline constexpr const wchar_t* kScrollBarClass = L"SCROLLBAR";

// Positions and sizes in dialog units.
struct ControlTemplate {
    const wchar_t* className;
    int id;
    const wchar_t* text;
    DWORD style;
    int x, y, cx, cy;
};

// The programs' templates use this font; a CJK face of the system stands in for it.
inline constexpr const wchar_t* kTemplateFontFace = L"ＭＳ Ｐゴシック";
inline constexpr int kTemplateFontPoints = 9;

struct DialogTemplate {
    UINT id = 0;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    const wchar_t* caption = L"";
    std::vector<ControlTemplate> controls;
    // The dialog font (GetFont of the dialog and its controls).
    const wchar_t* fontFace = kTemplateFontFace;
    int fontPoints = kTemplateFontPoints;
};

void RegisterDialogTemplate(const DialogTemplate& dialog);
void RegisterDialogTemplate(const std::wstring& program, const DialogTemplate& dialog);
const DialogTemplate* FindDialogTemplate(UINT id);

// Dialog units to pixels with the base units of the templates' font (6 x 13 pixels).
inline int DialogUnitsToPixelsX(int du) { return du * 6 / 4; }
inline int DialogUnitsToPixelsY(int du) { return du * 13 / 8; }

}  // namespace ui
