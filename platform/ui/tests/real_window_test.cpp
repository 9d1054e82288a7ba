// Real windows under an X server with a window manager: keys and clicks go through the X server, so the
// window manager, the input focus and the stacking order take part as they do for a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "test_dialogs.h"
#include "ui_driver.h"
#include "x_session.h"

using testdlg::RecordingDialog;

namespace {

class RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testdlg::RegisterTemplates(); }
};

// Runs script inside dlg's modal loop once its window is active, then ends the dialog (also when the
// window never became active, so a failure ends the test instead of leaving it in the modal loop).
void RunModal(RecordingDialog& dlg, const std::function<void()>& script)
{
    uitest::WhileModal([&] {
        auto active = [&] { return dlg.Widget() && dlg.Widget()->isActiveWindow(); };
        // On a loaded machine openbox now and then maps a new window without giving it the focus; give it
        // the focus through the X server then, as a click on it would.
        if (!xtest::WaitUntil(active) && dlg.Widget())
            xtest::Run(QStringLiteral("xdotool"),
                       {QStringLiteral("windowfocus"), QString::number(dlg.Widget()->window()->winId())});
        if (xtest::WaitUntil(active))
            script();
        else
            ADD_FAILURE() << "the dialog never became the active window";
        dlg.EndDialog(0);
    });
    dlg.DoModal();
}

TEST_F(RealWindowTest, EnterAndEscapeInAMessageBoxCloseOnlyTheBox)
{
    struct Case {
        const char* key;
        int answer;
    };
    for (Case c : {Case{"Return", IDOK}, Case{"Escape", IDCANCEL}}) {
        RecordingDialog dlg;
        int answer = 0;
        RunModal(dlg, [&] {
            uitest::WhileModal([&] {
                ASSERT_TRUE(xtest::WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeWindow()); }));
                if (c.answer == IDOK)
                    xtest::ScreenShot("x_message_box");
                xtest::Key(QString::fromLatin1(c.key));
            });
            answer = dlg.MessageBox(L"設定を保存しますか?", nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION);
            // Lets a key that went astray arrive before the log is read. openbox now and then hands the focus
            // back late once the box is gone, and then the marker key finds no window of ours.
            xtest::Settle();
        });
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_TRUE(dlg.log.empty()) << c.key << " reached the dialog behind the box";
    }
}

TEST_F(RealWindowTest, ASecondDoModalOnARunningDialogChangesNothing)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        HWND running = dlg.GetSafeHwnd();
        EXPECT_EQ(dlg.DoModal(), -1);
        EXPECT_EQ(dlg.GetSafeHwnd(), running);
        EXPECT_TRUE(dlg.IsWindowVisible());
    });
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST_F(RealWindowTest, TheModalDialogStaysAboveItsOwnerWhichTakesNoInput)
{
    RecordingDialog owner, modal(testdlg::kSmallDialog);
    modal.m_pParentWnd = &owner;
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            EXPECT_FALSE(owner.IsWindowEnabled());
            ASSERT_TRUE(xtest::WaitUntil([&] { return xtest::IsAbove(&modal, &owner); }));
            // A click on the owner beside the modal dialog leaves the modal dialog above and active: the keys
            // that follow are the modal dialog's, and nothing reaches the owner.
            xtest::Click(&owner, QPoint(12, 12));
            ASSERT_TRUE(xtest::WaitUntil([&] { return modal.Widget()->isActiveWindow(); }));
            xtest::Key(QStringLiteral("Return"));
            xtest::Key(QStringLiteral("Escape"));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(xtest::IsAbove(&modal, &owner));
            xtest::ScreenShot("x_modal_above_owner");
        });
        EXPECT_TRUE(owner.IsWindowEnabled());
    });
    EXPECT_TRUE(owner.log.empty()) << owner.log.front();
    EXPECT_EQ(modal.log, (std::vector<std::string>{"ok", "cancel"}));
}

TEST_F(RealWindowTest, TheWindowManagersCloseReachesOnlyWindowsThatTakeIt)
{
    RecordingDialog owner, modal(testdlg::kSmallDialog), probe;
    modal.m_pParentWnd = &owner;
    ASSERT_TRUE(probe.Create(testdlg::kDialog));
    probe.ShowWindow(SW_SHOW);
    RunModal(owner, [&] {
        RunModal(modal, [&] {
            xtest::CloseByWindowManager(&owner);  // disabled behind the modal dialog
            xtest::CloseByWindowManager(&modal);  // no system menu
            // The window manager answers requests in order: once the probe has its close, the others had theirs.
            xtest::CloseByWindowManager(&probe);
            ASSERT_TRUE(xtest::WaitUntil([&] { return !probe.log.empty(); }));
        });
    });
    EXPECT_EQ(probe.log, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(owner.log.empty());
    EXPECT_TRUE(modal.log.empty());
}

TEST_F(RealWindowTest, StylesDecideTheCloseBoxAndWhetherTheFrameSizes)
{
    struct Case {
        UINT templateId;
        bool closable;
    };
    for (Case c : {Case{testdlg::kDialog, true}, Case{testdlg::kSmallDialog, false}}) {
        RecordingDialog dlg(c.templateId);
        ASSERT_TRUE(dlg.Create(c.templateId));
        dlg.ShowWindow(SW_SHOW);
        // The window asks for no close function (openbox draws its close box all the same; its close request
        // is then dropped by the layer, as the close test shows).
        EXPECT_EQ(xtest::OffersClose(&dlg), c.closable);
        QStringList actions = xtest::AllowedActions(&dlg);
        EXPECT_FALSE(actions.contains(QStringLiteral("RESIZE"))) << "fixed frames do not size";
        EXPECT_FALSE(actions.contains(QStringLiteral("MAXIMIZE_HORZ")));
        if (!c.closable)
            xtest::ScreenShot("x_dialog_without_system_menu");
    }
}

// A modal frame is a dialog's frame: no maximising or sizing, and no minimise function asked for (openbox
// offers its minimise to every window all the same); a caption without text shows none (not the program's
// name).
TEST_F(RealWindowTest, AModalFrameAsksForNeitherMinimiseNorMaximiseAndAnEmptyCaptionStaysEmpty)
{
    RecordingDialog dlg(testdlg::kModalFrameDialog);
    ASSERT_TRUE(dlg.Create(testdlg::kModalFrameDialog));
    dlg.ShowWindow(SW_SHOW);
    EXPECT_TRUE(xtest::OffersClose(&dlg));
    const QStringList actions = xtest::AllowedActions(&dlg);
    EXPECT_FALSE(xtest::OffersMinimise(&dlg));
    for (const char* action : {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
        EXPECT_FALSE(actions.contains(QLatin1String(action))) << action;
    EXPECT_TRUE(actions.contains(QLatin1String("CLOSE")));
    EXPECT_EQ(xtest::Title(&dlg).trimmed().toStdString(), "");
    dlg.SetWindowText(L"named");
    EXPECT_TRUE(xtest::WaitUntil([&] { return xtest::Title(&dlg) == QLatin1String("named"); }));
    dlg.SetWindowText(L"");
    EXPECT_TRUE(xtest::WaitUntil([&] { return xtest::Title(&dlg).trimmed().isEmpty(); }));
    xtest::ScreenShot("x_dialog_modal_frame_without_caption");
}

TEST_F(RealWindowTest, WindowAndClientRectanglesDifferByTheFrame)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    dlg.ShowWindow(SW_SHOW);
    CRect window, client;
    dlg.GetWindowRect(&window);
    dlg.GetClientRect(&client);
    int border = GetSystemMetrics(SM_CXFIXEDFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(window.Width(), client.Width() + 2 * border);
    EXPECT_EQ(window.Height(), client.Height() + 2 * border + caption);
    POINT origin{0, 0};
    dlg.ClientToScreen(&origin);
    EXPECT_EQ(origin.x, window.left + border);
    EXPECT_EQ(origin.y, window.top + border + caption);
    CRect own = window;
    dlg.ScreenToClient(&own);
    EXPECT_EQ(own, CRect(-border, -border - caption, client.Width() + border, client.Height() + border));
    // Placing the window by its window rectangle keeps the client size.
    dlg.MoveWindow(window.left + 10, window.top + 10, window.Width(), window.Height());
    CRect moved;
    dlg.GetClientRect(&moved);
    EXPECT_EQ(moved, client);
}

TEST_F(RealWindowTest, EnterInAnOpenDropDownPicksTheItemOnly)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(testdlg::kComboId));
        for (const wchar_t* item : {L"いち", L"に", L"さん"})
            combo->AddString(item);
        combo->SetCurSel(0);
        xtest::Click(combo, QPoint(10, 5));
        ASSERT_TRUE(xtest::WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        xtest::Key(QStringLiteral("Down"));
        xtest::Key(QStringLiteral("Return"));
        ASSERT_TRUE(xtest::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        ASSERT_TRUE(xtest::Settle());
        EXPECT_NE(combo->GetCurSel(), 0);
    });
    EXPECT_TRUE(dlg.log.empty()) << dlg.log.front();
}

TEST_F(RealWindowTest, TabMovesThroughTheTabStopsInTemplateOrder)
{
    RecordingDialog dlg;
    std::vector<int> focused;
    RunModal(dlg, [&] {
        auto focus = [] { return CWnd::GetFocus() ? CWnd::GetFocus()->GetDlgCtrlID() : 0; };
        focused.push_back(focus());
        for (const char* key : {"Tab", "Tab", "shift+Tab"}) {
            xtest::Key(QString::fromLatin1(key));
            ASSERT_TRUE(xtest::Settle());
            focused.push_back(focus());
        }
    });
    using testdlg::kEditId;
    using testdlg::kOwnerDrawId;
    EXPECT_EQ(focused, (std::vector<int>{kOwnerDrawId, kEditId, kOwnerDrawId, kEditId}));
}

TEST_F(RealWindowTest, PlainWindowsGetTheMouseInClientPixels)
{
    RecordingDialog dlg;
    RunModal(dlg, [&] {
        xtest::Click(&dlg, QPoint(300, 250));
        ASSERT_TRUE(xtest::Settle());
    });
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"down 300,250", "up 300,250"}));
}

}  // namespace
