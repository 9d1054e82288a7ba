// The wait dialog and the list control in real windows: keys and clicks through the X server.
#include <gtest/gtest.h>

#include "host_dialog.h"
#include "org_list_ctrl.h"
#include "ui_driver.h"
#include "wait_dlg.h"
#include "x_session.h"

namespace {

class CommonControlsInRealWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both dialog templates must be registered before the owner or any wait dialog is created
        // from them.
        CWaitDlg::RegisterTemplates();
        host::RegisterTemplate();
    }
    // Runs script inside the owner's modal loop once it is active.
    void RunOwner(const std::function<void()>& script)
    {
        // WhileModal runs this lambda once the owner's modal loop is active. The lambda ends the
        // owner with 7, so any other return from DoModal means something closed the owner first.
        uitest::WhileModal([&] {
            ASSERT_TRUE(xtest::Activate(&owner));
            script();
            owner.EndDialog(7);
        });
        EXPECT_EQ(owner.DoModal(), 7) << "the owner ended early";
    }
    host::HostDialog owner;
};

TEST_F(CommonControlsInRealWindows, KeysAndClicksOnTheOwnerDoNothingWhileTheWaitDialogRuns)
{
    CWaitDlg wait(CWaitDlg::kSeelarTemplate, &owner);
    wait.m_pOwnerWnd = &owner;
    wait.m_nMessage = host::kHandBack;
    owner.goOnHandBack = false;
    INT_PTR result = 0;
    RunOwner([&] {
        // Runs inside the wait dialog's own modal loop, which starts at the end of the script. A
        // kWaitEnd with lParam 0 makes OnWaitEnd end that loop with 2.
        uitest::WhileModal([&] {
            ASSERT_TRUE(xtest::WaitUntil([&] { return wait.IsWindowVisible() != FALSE; }));
            xtest::Click(&owner, QPoint(5, 5));
            for (const char* key : {"Return", "Escape", "space"})
                xtest::Key(QString::fromLatin1(key));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(wait.IsWindowVisible());
            // A second DoModal on the dialog that is already running is refused with -1 and leaves
            // the dialog up.
            EXPECT_EQ(wait.DoModal(), -1);
            for (int step = 0; step < 3; ++step)
                uitest::Advance(60);
            xtest::ScreenShot("x_wait_dialog_over_owner");
            wait.PostMessage(CWaitDlg::kWaitEnd, 0, 0);
        });
        result = wait.DoModal();
    });
    EXPECT_EQ(result, 2);
    // None of the click or the three keys may have reached the owner while the wait dialog was up.
    EXPECT_TRUE(owner.keys.empty());
}

TEST_F(CommonControlsInRealWindows, TheSelectedListRowIsReadable)
{
    COrgListCtrl list;
    RunOwner([&] {
        ASSERT_TRUE(list.SubclassDlgItem(host::kListId, &owner));
        list.SetFont(owner.GetFont());
        list.InsertColumn(0, L"時刻", LVCFMT_LEFT, 120);
        list.InsertColumn(1, L"結果", LVCFMT_LEFT, 80);
        for (int i = 0; i < 3; ++i) {
            list.InsertItem(i, L"12:00:00");
            list.SetItemText(i, 1, i == 1 ? L"NG" : L"OK");
        }
        // The test expects this click to select the list's last row, index 2. GetNextItem(-1,
        // LVNI_SELECTED) then reports it as the first selected item.
        xtest::Click(&list, QPoint(40, list.Widget()->height() / 2 - 10));
        ASSERT_TRUE(xtest::Settle());
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
        xtest::ScreenShot("x_org_list_selected_row");
    });
}

}  // namespace
