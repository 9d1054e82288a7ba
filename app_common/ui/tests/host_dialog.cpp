/*
 * The test host: an in-memory dialog template with an owner-drawn button, two edits and an
 * owner-drawn single-selection report list. The template must be registered before HostDialog is
 * created from it. HostDialog records each hand-back message with its time, each range-check
 * notification and each key posted to it, so tests can check what reached the parent.
 */
#include "host_dialog.h"

#include "range_edit.h"

namespace host {

void RegisterTemplate()
{
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 240;
    t.cy = 160;
    t.caption = L"host";
    t.controls = {
        {ui::kButtonClass, kButtonId, L"スタート", BS_OWNERDRAW | WS_VISIBLE | WS_TABSTOP, 8, 8, 80, 15},
        {ui::kEditClass, kEditId, L"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 8, 30, 60, 12},
        {ui::kEditClass, kOtherEditId, L"", ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, 80, 30, 60, 12},
        {ui::kListViewClass, kListId, L"", LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SINGLESEL | WS_VISIBLE, 8, 50, 200,
         90},
    };
    ui::RegisterDialogTemplate(t);
}

LRESULT HostDialog::OnHandBack(WPARAM wParam, LPARAM lParam)
{
    // The time is taken when the message is handled, not when it was posted.
    handBacks.push_back(HandBack{wParam, lParam, ui::ClockNowMs()});
    if (goOnHandBack)
        worker.Go();
    return 0;
}

// The range edit's check notification and the WM_KEYDOWN messages posted by the list are routed
// here as ordinary messages.
BEGIN_MESSAGE_MAP(HostDialog, CDialog)
ON_MESSAGE(kHandBack, &HostDialog::OnHandBack)
ON_MESSAGE(CRangeEdit::kChecked, &HostDialog::OnRangeChecked)
ON_MESSAGE(WM_KEYDOWN, &HostDialog::OnKey)
END_MESSAGE_MAP()

}  // namespace host
