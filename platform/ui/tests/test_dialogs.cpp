/*
 * Connects the recording dialog's handlers to the messages that reach it. The timer handler stamps
 * each tick with the UI clock, and the message map routes private messages, keys from children,
 * the owner-draw click, list and tab notifications and the run-button range.
 */
#include "test_dialogs.h"

#include "ui_clock.h"

namespace testdlg {

void RecordingDialog::OnTimer(UINT_PTR) { timerTimes.push_back(ui::ClockNowMs()); }

BEGIN_MESSAGE_MAP(RecordingDialog, CDialog)
ON_MESSAGE(kPrivate, &RecordingDialog::OnPrivate)
ON_MESSAGE(WM_KEYDOWN, &RecordingDialog::OnKeyFromChild)
ON_BN_CLICKED(kOwnerDrawId, &RecordingDialog::OnOwnerDrawClicked)
ON_NOTIFY(LVN_ITEMCHANGED, kListId, &RecordingDialog::OnListChanged)
ON_NOTIFY(TCN_SELCHANGE, kTabId, &RecordingDialog::OnTabChanged)
ON_NOTIFY(NM_CLICK, kListId, &RecordingDialog::OnListClick)
ON_COMMAND_RANGE(kFirstRunButton, kLastRunButton, &RecordingDialog::OnRunButton)
END_MESSAGE_MAP()

}  // namespace testdlg
