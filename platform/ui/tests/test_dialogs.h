// Dialog templates and a recording dialog shared by the window layer's tests.
#pragma once

#include <string>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "resources.h"

namespace testdlg {

// The full test dialog: every control id below from kOwnerDrawId to kNumberEditId names a control
// in its template, while kTabId is in none of the templates here.
constexpr UINT kDialog = 9001;
constexpr UINT kSmallDialog = 9002;       // caption without a system menu, modal frame
constexpr UINT kPage = 9003;              // a child page: an edit and a button, both tab stops
constexpr UINT kModalFrameDialog = 9004;  // modal frame with a close box, no caption text
constexpr int kPageEditId = 1101;
constexpr int kPageButtonId = 1102;
constexpr int kFirstRunButton = 2000;  // run-time buttons handled by one range entry
constexpr int kLastRunButton = 2009;
constexpr UINT kPrivate = WM_USER + 0x100;
constexpr int kOwnerDrawId = 1000;
constexpr int kEditId = 1001;
constexpr int kListId = 1002;
constexpr int kComboId = 1003;
constexpr int kSpinEditId = 1004;
constexpr int kSpinId = 1005;
constexpr int kStaticId = 1006;
constexpr int kNumberEditId = 1007;
constexpr int kTabId = 1008;

// Registers four templates. The small one is registered twice: after kSmallDialog goes in, the
// same object gets a new id, style and caption and is registered as kModalFrameDialog. So both
// share 120 x 40 and have no controls, and each change must come after the first registration.
inline void RegisterTemplates()
{
    ui::DialogTemplate t;
    t.id = kDialog;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 260;
    t.cy = 200;
    t.caption = L"test";
    t.controls = {
        {ui::kButtonClass, kOwnerDrawId, L"押す", BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP, 8, 8, 80, 16},
        {ui::kEditClass, kEditId, L"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 8, 30, 100, 12},
        {ui::kListViewClass, kListId, L"", LVS_REPORT | LVS_SINGLESEL | WS_VISIBLE, 8, 50, 160, 80},
        {ui::kComboBoxClass, kComboId, L"", CBS_DROPDOWNLIST | CBS_SORT | WS_VISIBLE, 120, 30, 80, 60},
        {ui::kEditClass, kSpinEditId, L"0", ES_NUMBER | WS_VISIBLE, 180, 50, 50, 12},
        {ui::kUpDownClass, kSpinId, L"", UDS_SETBUDDYINT | UDS_NOTHOUSANDS | WS_VISIBLE, 230, 50, 10, 12},
        {ui::kStaticClass, kStaticId, L"アルバム未登録", SS_LEFT | SS_CENTERIMAGE | WS_VISIBLE, 8, 140, 160, 16},
        {ui::kEditClass, kNumberEditId, L"", ES_NUMBER | WS_VISIBLE, 180, 70, 50, 12},
    };
    ui::RegisterDialogTemplate(t);
    ui::DialogTemplate small;
    small.id = kSmallDialog;
    // No WS_SYSMENU, so this dialog has no close box; the modal-frame variant below adds it back.
    small.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    small.cx = 120;
    small.cy = 40;
    small.caption = L"small";
    ui::RegisterDialogTemplate(small);
    small.id = kModalFrameDialog;
    small.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    small.caption = L"";
    ui::RegisterDialogTemplate(small);
    ui::DialogTemplate page;
    page.id = kPage;
    page.style = WS_CHILD;
    page.cx = 120;
    page.cy = 60;
    page.controls = {
        {ui::kStaticClass, 0xFFFF, L"名前", SS_LEFT | WS_VISIBLE, 4, 4, 40, 10},
        {ui::kEditClass, kPageEditId, L"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 4, 16, 80, 12},
        {ui::kButtonClass, kPageButtonId, L"登録", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 4, 32, 50, 14},
    };
    ui::RegisterDialogTemplate(page);
}

// Records what reaches it.
class RecordingDialog : public CDialog {
public:
    // Defaults to the full kDialog template, so most tests need no argument.
    explicit RecordingDialog(UINT templateId = kDialog) : CDialog(templateId) {}
    // Entries in arrival order, such as "ok", "down 300,250", "run 2001" or "item 3 on"; tests
    // compare the whole vector.
    std::vector<std::string> log;
    std::vector<LPARAM> privateMessages;
    std::vector<int64_t> timerTimes;
    std::vector<UINT> keysFromChildren;
    // Applied only to the kStaticId control when it asks for static colours; black until a test
    // changes it.
    COLORREF staticTextColour = RGB(0, 0, 0);

protected:
    // Both only record. Neither ends the dialog, so a test must call EndDialog itself to leave
    // DoModal.
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
    void OnLButtonDown(UINT, CPoint at) override
    {
        log.push_back("down " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    BOOL OnHelpInfo(HELPINFO* info) override
    {
        // A nonzero context id is appended, e.g. "help 1200"; zero gives plain "help".
        log.push_back(info->dwContextId ? "help " + std::to_string(info->dwContextId) : "help");
        return FALSE;
    }
    void OnTimer(UINT_PTR id) override;
    CBrush* OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) override
    {
        // Every other control or colour kind gets the base class's brush and colours untouched.
        if (kind == CTLCOLOR_STATIC && wnd && wnd->GetDlgCtrlID() == kStaticId)
            dc->SetTextColor(staticTextColour);
        return CDialog::OnCtlColor(dc, wnd, kind);
    }
    LRESULT OnPrivate(WPARAM, LPARAM lParam)
    {
        privateMessages.push_back(lParam);
        // The fixed 7 lets a sender check that the handler's result comes back to it.
        return 7;
    }
    LRESULT OnKeyFromChild(WPARAM wParam, LPARAM)
    {
        // wParam carries the key code forwarded from the child.
        keysFromChildren.push_back(static_cast<UINT>(wParam));
        return 0;
    }
    void OnOwnerDrawClicked() { log.push_back("clicked"); }
    void OnRunButton(UINT id) { log.push_back("run " + std::to_string(id)); }
    void OnListClick(NMHDR* header, LRESULT*)
    {
        log.push_back("click " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem));
    }
    void OnHScroll(UINT code, UINT pos, CScrollBar*) override
    {
        // The position is added only for the two thumb codes, e.g. SB_THUMBTRACK at 40 gives "h 5
        // 40"; other codes log just "h" and the code.
        log.push_back("h " + std::to_string(code) +
                      (code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? " " + std::to_string(pos) : ""));
    }
    void OnMouseMove(UINT flags, CPoint at) override
    {
        // Only moves with the left button held are logged, so plain hovering leaves the log
        // unchanged.
        if (flags & MK_LBUTTON)
            log.push_back("drag " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    void OnLButtonUp(UINT, CPoint at) override
    {
        log.push_back("up " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    // Any loss of capture is logged, including a release the dialog asked for itself.
    void OnCaptureChanged(CWnd*) override { log.push_back("capture lost"); }
    void OnTabChanged(NMHDR*, LRESULT*) { log.push_back("tab"); }
    void OnListChanged(NMHDR* header, LRESULT*)
    {
        auto* item = reinterpret_cast<NMLISTVIEW*>(header);
        log.push_back("item " + std::to_string(item->iItem) + (item->uNewState & LVIS_SELECTED ? " on" : " off"));
    }
    DECLARE_MESSAGE_MAP()
};

}  // namespace testdlg
