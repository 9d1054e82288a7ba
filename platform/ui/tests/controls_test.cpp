// Controls: edits, list views, combo boxes, up-down with buddy, statics with colours, owner-drawn buttons.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include "app.h"
#include "test_dialogs.h"
#include "window_internal.h"
#include "ui_driver.h"

using testdlg::RecordingDialog;

namespace {

// Remembers the states it was drawn with.
class StateButton : public CButton {
public:
    // One entry per DrawItem call, in call order, so the test can check which flags turned up
    // across all the draws and which one came last.
    std::vector<UINT> states;
    void DrawItem(DRAWITEMSTRUCT* item) override
    {
        states.push_back(item->itemState);
        CDC* dc = CDC::FromHandle(item->hDC);
        // Blue only while ODS_SELECTED is set, green otherwise; the test reads a green pixel after
        // disabling, which shows that the disabled button is still drawn by this method.
        dc->FillSolidRect(item->rcItem, (item->itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(0, 200, 0));
    }
};

// Each test gets a new RecordingDialog from the kDialog template. The templates are registered
// before Create, and the dialog is shown and processed so that its controls exist before a test
// subclasses them. A failed Create ends SetUp, and the test body does not run.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testdlg::RegisterTemplates();
        ASSERT_TRUE(dlg.Create(testdlg::kDialog));
        dlg.ShowWindow(SW_SHOW);
        uitest::Process();
    }
    // Tests read dlg.log, where the dialog writes each notification it receives as a short string
    // such as "clicked" or "tab".
    RecordingDialog dlg;
};

TEST_F(ControlsTest, OwnerDrawnButtonIsDrawnPerStateAndReportsClicks)
{
    StateButton button;
    ASSERT_TRUE(button.SubclassDlgItem(testdlg::kOwnerDrawId, &dlg));
    uitest::Click(&button);
    // Exactly one notification is expected for one click.
    EXPECT_EQ(dlg.log, std::vector<std::string>{"clicked"});
    bool sawPressed = false, sawFocus = false;
    // Every recorded draw is scanned, because the pressed and the focused flags need not show up
    // in the same draw.
    for (UINT s : button.states)
        sawPressed |= (s & ODS_SELECTED) != 0, sawFocus |= (s & ODS_FOCUS) != 0;
    EXPECT_TRUE(sawPressed);
    EXPECT_TRUE(sawFocus);
    button.EnableWindow(FALSE);
    // Grab draws the button again, so states.back() is a draw made after EnableWindow(FALSE).
    uitest::Grab(&button);
    EXPECT_TRUE(button.states.back() & ODS_DISABLED);
    EXPECT_EQ(uitest::PixelShown(&button, 3, 3), RGB(0, 200, 0));
}

TEST_F(ControlsTest, EditsTakeNumbersOnlyHideThePasswordAndKeepTheirSelection)
{
    CWnd* number = dlg.GetDlgItem(testdlg::kNumberEditId);
    // The letter is dropped as it is typed: "12a3" leaves "123".
    uitest::Type(number, L"12a3");
    EXPECT_EQ(uitest::Text(number), CString(L"123"));
    CEdit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(testdlg::kEditId, &dlg));
    edit.SetWindowText(L"abcdef");
    edit.SetSel(1, 4);
    int start = 0, end = 0;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    CEdit password;
    // Only the ES_PASSWORD style is given; the check is that it turns into Qt's password echo
    // mode.
    ASSERT_TRUE(password.Create(ES_PASSWORD | WS_VISIBLE, CRect(0, 0, 80, 20), &dlg, 2000));
    EXPECT_EQ(static_cast<QLineEdit*>(password.Widget())->echoMode(), QLineEdit::Password);
}

TEST_F(ControlsTest, CueBannerShowsOnlyWhileTheEditIsEmptyAndUnfocused)
{
    CEdit edit;
    ASSERT_TRUE(edit.SubclassDlgItem(testdlg::kEditId, &dlg));
    edit.SetCueBanner(L"メールアドレス");
    auto* line = static_cast<QLineEdit*>(edit.Widget());
    EXPECT_EQ(line->placeholderText(), QStringLiteral("メールアドレス"));
    uitest::Focus(&edit);
    // The placeholder text itself is emptied while the edit has the focus, and it is set again
    // once the focus moves to the number edit.
    EXPECT_TRUE(line->placeholderText().isEmpty());
    uitest::Focus(dlg.GetDlgItem(testdlg::kNumberEditId));
    EXPECT_EQ(line->placeholderText(), QStringLiteral("メールアドレス"));
    // The cue is grey, never the black of typed text.
    QImage shown = uitest::Grab(&edit);
    int ink = 0;
    // Four columns at each side are left out of the scan. A pixel with lightness below 200 counts
    // as ink, and no pixel may be 60 or darker, so the cue must be drawn, but never in black.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 4; x < shown.width() - 4; ++x) {
            QColor c = shown.pixelColor(x, y);
            ink += c.lightness() < 200;
            EXPECT_GT(c.lightness(), 60) << "black cue pixel at " << x << "," << y;
        }
    EXPECT_GT(ink, 20);
    uitest::Screenshot(&dlg, "cue_banner");
}

TEST_F(ControlsTest, SortedComboKeepsItemDataWithItsString)
{
    CComboBox combo;
    ASSERT_TRUE(combo.SubclassDlgItem(testdlg::kComboId, &dlg));
    // The strings are added out of order, so AddString's returned index is used to attach each
    // value to its own string.
    combo.SetItemData(combo.AddString(L"cam-b"), 2);
    combo.SetItemData(combo.AddString(L"cam-a"), 1);
    combo.SetItemData(combo.AddString(L"cam-c"), 3);
    CString text;
    combo.GetLBText(0, text);
    EXPECT_EQ(text, CString(L"cam-a"));
    // "cam-a" sorts first and keeps data 1, and "cam-c" sorts last at index 2 and keeps data 3.
    EXPECT_EQ(combo.GetItemData(0), 1u);
    EXPECT_EQ(combo.GetItemData(2), 3u);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
}

// The order of a sorted box: case-insensitive, by code unit; a string goes after the items equal to it,
// so equal strings keep the order they were added in (their item data tells them apart).
TEST_F(ControlsTest, SortedComboOrdersAsBeforeWithEqualAndCaseDifferingStrings)
{
    CComboBox combo;
    ASSERT_TRUE(combo.SubclassDlgItem(testdlg::kComboId, &dlg));
    const wchar_t* added[] = {
        L"cam-b",         L"Cam-A",         L"cam-a", L"CAM-A", L"cam",        L"",   L"cam-b", L"\u7384\u95A2",
        L"Attic : 66-77", L"attic : 66-77", L"cam_a", L"Zebra", L"\u00E4pfel", L"10", L"9"};
    for (size_t i = 0; i < std::size(added); ++i)
        combo.SetItemData(combo.AddString(added[i]), i);
    const size_t expected[] = {5, 13, 14, 8, 9, 4, 1, 2, 3, 0, 6, 10, 11, 12, 7};
    ASSERT_EQ(combo.GetCount(), int(std::size(expected)));
    for (size_t at = 0; at < std::size(expected); ++at) {
        CString text;
        combo.GetLBText(int(at), text);
        EXPECT_EQ(combo.GetItemData(int(at)), expected[at]) << at;
        EXPECT_EQ(text, CString(added[expected[at]])) << at;
    }
    // Each index returned is where the string went.
    const int at = combo.AddString(L"CAM-a");
    // "CAM-a" matches the entries at 6, 7 and 8 ("Cam-A", "cam-a", "CAM-A"), so it goes after them
    // to 9, and the first "cam-b" moves on to 10.
    EXPECT_EQ(at, 9);
    CString text;
    combo.GetLBText(at, text);
    EXPECT_EQ(text, CString(L"CAM-a"));
}

TEST_F(ControlsTest, ListViewItemsSelectionAndNotifications)
{
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(testdlg::kListId, &dlg));
    list.InsertColumn(0, L"名前", LVCFMT_LEFT, 120);
    list.InsertColumn(1, L"データ数", LVCFMT_LEFT, 96);
    for (int i = 0; i < 3; ++i) {
        int at = list.InsertItem(i, (L"USER00" + std::to_wstring(i)).c_str());
        list.SetItemText(at, 1, L"2");
        list.SetItemData(at, static_cast<UINT_PTR>(100 + i));
    }
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
    EXPECT_EQ(list.GetItemData(2), 102u);
    // A selection set by the program is also reported to the dialog; Process delivers the
    // notification before the log is read.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    uitest::Process();
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(dlg.log, std::vector<std::string>{"item 1 on"});
    // A column divider can be dragged in a plain list.
    auto* tree = static_cast<QTreeWidget*>(list.Widget());
    QWidget* header = tree->header()->viewport();
    // The first column is 120 wide, so its divider sits at x 120 of the header; a 30-pixel drag
    // widens the column to 150.
    uitest::Drag(header, QPoint(120, 5), QPoint(150, 5));
    EXPECT_EQ(list.GetColumnWidth(0), 150);
}

TEST_F(ControlsTest, TabReportsOnlyTheUsersSelectionChanges)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(0, 250, 300, 280), &dlg, testdlg::kTabId));
    tabs.InsertItem(0, L"顔検出");
    tabs.InsertItem(1, L"安定化");
    // A selection made by the program must not be reported; only the user's click below adds
    // "tab".
    tabs.SetCurSel(0);
    EXPECT_TRUE(dlg.log.empty());
    auto* bar = static_cast<QTabBar*>(tabs.Widget());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    uitest::Process();
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_EQ(dlg.log, std::vector<std::string>{"tab"});
}

TEST_F(ControlsTest, UpDownWritesItsBuddyWithin32BitRange)
{
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.SubclassDlgItem(testdlg::kSpinId, &dlg));
    CWnd* buddy = dlg.GetDlgItem(testdlg::kSpinEditId);
    spin.SetBuddy(buddy);
    spin.SetRange32(-100000, 100000);
    spin.SetPos32(99999);
    EXPECT_EQ(uitest::Text(buddy), CString(L"99999"));
    QWidget* w = spin.Widget();
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, 2));
    uitest::Process();
    EXPECT_EQ(uitest::Text(buddy), CString(L"100000"));
    // The position is read back from the buddy's text, so text typed or set directly becomes the
    // position, negative values included.
    buddy->SetWindowText(L"-5");
    EXPECT_EQ(spin.GetPos32(), -5);
}

TEST_F(ControlsTest, StaticTakesItsTextColourFromTheParent)
{
    // The dialog uses this colour for the static, and Invalidate makes the label draw again with
    // it before Grab captures it.
    dlg.staticTextColour = RGB(255, 0, 0);
    CWnd* label = dlg.GetDlgItem(testdlg::kStaticId);
    label->Invalidate();
    QImage shown = uitest::Grab(label);
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            red += shown.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 20);  // the Japanese glyphs were drawn
    uitest::Screenshot(&dlg, "controls_dialog");
}

TEST_F(ControlsTest, ListViewReportsClicksAndKeepsTheSelectionMark)
{
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(testdlg::kListId, &dlg));
    list.InsertColumn(0, L"名前", LVCFMT_LEFT, 120);
    for (int i = 0; i < 3; ++i)
        list.InsertItem(i, L"USER");
    auto* tree = static_cast<QTreeWidget*>(list.Widget());
    // The first click hits row 2, and the second lands three pixels above the viewport's bottom
    // edge; the test expects that spot to hold no row, so it is reported as -1.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(tree->topLevelItem(2)).center());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, tree->viewport()->height() - 3));
    uitest::Process();
    // The click that hits no row leaves the selection mark on row 2.
    EXPECT_EQ(list.SendMessage(LVM_GETSELECTIONMARK, 0, 0), 2);
    list.SendMessage(LVM_SETSELECTIONMARK, 0, 1);
    EXPECT_EQ(list.GetSelectionMark(), 1);
    std::vector<std::string> clicks;
    for (const std::string& entry : dlg.log)
        if (entry.rfind("click", 0) == 0)
            clicks.push_back(entry);
    EXPECT_EQ(clicks, (std::vector<std::string>{"click 2", "click -1"}));
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    uitest::Screenshot(&list, "list_selected_row");
}

TEST_F(ControlsTest, ScrollBarReportsEachActionAndMovesOnlyWhenItsOwnerSaysSo)
{
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_HORZ | WS_VISIBLE, CRect(8, 300, 208, 317), &dlg, 1010));
    // Range 0 to 100, page 10, position 50.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
    ASSERT_TRUE(bar.SetScrollInfo(&info));
    struct Case {
        UINT key;
        std::vector<std::string> log;
    };
    // Each key gives its scroll code followed by SB_ENDSCROLL (8): right gives line right (1),
    // left gives line left (0), Home gives SB_LEFT (6) and End gives SB_RIGHT (7). The position
    // stays at 50 because the dialog never moves the bar itself.
    for (const Case& c : {Case{VK_RIGHT, {"h 1", "h 8"}}, Case{VK_LEFT, {"h 0", "h 8"}}, Case{VK_HOME, {"h 6", "h 8"}},
                          Case{VK_END, {"h 7", "h 8"}}}) {
        dlg.log.clear();
        uitest::PressKey(&bar, c.key);
        EXPECT_EQ(dlg.log, c.log) << c.key;
        EXPECT_EQ(bar.GetScrollPos(), 50);
    }
    dlg.log.clear();
    auto* w = static_cast<QScrollBar*>(bar.Widget());
    QStyleOptionSlider option;
    option.initFrom(w);
    option.orientation = Qt::Horizontal;
    option.minimum = w->minimum(), option.maximum = w->maximum();
    option.sliderPosition = option.sliderValue = w->value();
    option.pageStep = w->pageStep();
    // The thumb's centre is taken from the style's own layout, so the drag starts on the slider
    // and not in the trough.
    QPoint thumb = w->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, w).center();
    uitest::Drag(w, thumb, thumb + QPoint(30, 0));
    ASSERT_GE(dlg.log.size(), 3u);
    // A drag reports thumb-track codes (5) first, the thumb position (4) just before the end, and
    // SB_ENDSCROLL last. Only the first four characters are compared, because the track entries
    // carry more text after the code.
    EXPECT_EQ(dlg.log.front().substr(0, 4), "h 5 ");
    EXPECT_EQ(dlg.log[dlg.log.size() - 2].substr(0, 4), "h 4 ");
    EXPECT_EQ(dlg.log.back(), "h 8");
    EXPECT_EQ(bar.GetScrollPos(), 50);
    bar.SetScrollPos(80);
    // With a mask of 0, GetScrollInfo still fills in the position and the page.
    SCROLLINFO read{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(bar.GetScrollInfo(&read));
    EXPECT_EQ(read.nPos, 80);
    EXPECT_EQ(read.nPage, 10u);
    uitest::Screenshot(&bar, "scroll_bar_at_80");
}

TEST_F(ControlsTest, TabDisplayAreaHoldsAPageThatHandsItsFocusOn)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(0, 0, 240, 160), &dlg, testdlg::kTabId));
    tabs.InsertItem(0, L"顔検出");
    tabs.InsertItem(1, L"安定化");
    CRect area(0, 0, 240, 160);
    // AdjustRect(FALSE) shrinks the rectangle to the display area below the tab row, and
    // TCM_ADJUSTRECT with TRUE must turn it back into exactly the original rectangle.
    tabs.AdjustRect(FALSE, &area);
    EXPECT_GT(area.top, 10);
    EXPECT_GT(area.left, 0);
    CRect back = area;
    tabs.SendMessage(TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back, CRect(0, 0, 240, 160));
    tabs.SetCurSel(1);
    EXPECT_EQ(tabs.SendMessage(TCM_GETCURSEL, 0, 0), 1);
    CDialog page;
    ASSERT_TRUE(page.Create(testdlg::kPage, &tabs));
    page.MoveWindow(area);
    page.ShowWindow(SW_SHOW);
    // The focus is first put outside the page, so the next check shows SetFocus moving it onto the
    // page's edit.
    uitest::Focus(dlg.GetDlgItem(testdlg::kEditId));
    page.SetFocus();
    EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(testdlg::kPageEditId));
    uitest::Screenshot(&tabs, "tab_with_page");
}

TEST_F(ControlsTest, UpDownFindsItsBuddyStepsWhileHeldAndFollowsTheArrowKeys)
{
    CEdit buddy;
    ASSERT_TRUE(buddy.Create(ES_NUMBER | WS_VISIBLE, CRect(270, 140, 340, 160), &dlg, 1011));
    CSpinButtonCtrl spin;
    DWORD style = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | WS_VISIBLE;
    ASSERT_TRUE(spin.Create(style, CRect(0, 0, 16, 20), &dlg, 1012));
    CRect edit, arrows;
    buddy.GetWindowRect(&edit);
    spin.GetWindowRect(&arrows);
    // UDS_AUTOBUDDY takes the control created just before, and UDS_ALIGNRIGHT moves the arrows
    // onto its right side. The 70-pixel-wide edit loses the arrows' 16 pixels, leaving 270 to 324.
    EXPECT_EQ(arrows.left, edit.right);  // aligned at the buddy's right side
    dlg.ScreenToClient(&edit);
    EXPECT_EQ(edit, CRect(270, 140, 324, 160)) << "a control's window rectangle is in screen coordinates";
    // wParam is the minimum and lParam the maximum.
    spin.SendMessage(UDM_SETRANGE32, 0, 5000);
    spin.SetPos32(999);
    QWidget* w = spin.Widget();
    // A press in the upper half steps up at once: 999 becomes "1,000", with the thousands
    // separator.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, 2));
    uitest::Process();
    uitest::Screenshot(&dlg, "updown_upper_half_pressed");
    std::vector<std::wstring> seen{uitest::Text(&buddy).c_str()};
    // On the virtual clock, the first repeat delay gives 1,001 and one repeat interval gives
    // 1,002.
    for (int ms : {ui::kUpDownFirstRepeatMs, ui::kUpDownRepeatMs}) {
        uitest::Advance(ms);
        seen.push_back(uitest::Text(&buddy).c_str());
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, 2));
    // After the release, waiting a full repeat delay adds nothing; the value stays 1,002.
    uitest::Advance(ui::kUpDownFirstRepeatMs);
    seen.push_back(uitest::Text(&buddy).c_str());
    // UDS_ARROWKEYS lets the Up key in the buddy step the control to 1,003.
    uitest::PressKey(&buddy, VK_UP);
    seen.push_back(uitest::Text(&buddy).c_str());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"1,000", L"1,001", L"1,002", L"1,002", L"1,003"}));
    EXPECT_EQ(spin.GetPos32(), 1003);
    // Once UDS_NOTHOUSANDS is set, the buddy's text drops the separator.
    spin.ModifyStyle(0, UDS_NOTHOUSANDS);
    spin.SetPos32(1234);
    EXPECT_EQ(uitest::Text(&buddy), CString(L"1234"));
    uitest::Screenshot(&dlg, "updown_released");
}

TEST_F(ControlsTest, FrameStaticsAndIconsDrawTheSystemLook)
{
    CStatic etched, grey, line, icon;
    ASSERT_TRUE(etched.Create(L"", SS_ETCHEDFRAME | WS_VISIBLE, CRect(250, 200, 330, 240), &dlg));
    ASSERT_TRUE(grey.Create(L"", SS_GRAYFRAME | WS_VISIBLE, CRect(250, 250, 330, 290), &dlg));
    ASSERT_TRUE(line.Create(L"", SS_ETCHEDHORZ | WS_VISIBLE, CRect(250, 300, 330, 302), &dlg));
    ASSERT_TRUE(icon.Create(L"", SS_ICON | WS_VISIBLE, CRect(340, 200, 372, 232), &dlg));
    CWinApp app;
    HICON programIcon = app.LoadIcon(128);
    ASSERT_NE(programIcon, nullptr);
    icon.SetIcon(programIcon);
    // The grey frame is hollow: its edge shows the shadow colour, and its middle shows the dialog
    // face. The etched frame's top has a shadow row over a highlight row.
    EXPECT_EQ(uitest::PixelShown(&grey, 0, 20), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(uitest::PixelShown(&grey, 40, 20), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(uitest::PixelShown(&etched, 40, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(uitest::PixelShown(&etched, 40, 1), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(uitest::PixelShown(&line, 40, 0), GetSysColor(COLOR_3DSHADOW));
    // The icon's corner shows the face colour, and the pixel at 16,18 does not.
    EXPECT_EQ(uitest::PixelShown(&icon, 0, 0), GetSysColor(COLOR_BTNFACE)) << "the icon's key colour is left out";
    EXPECT_NE(uitest::PixelShown(&icon, 16, 18), GetSysColor(COLOR_BTNFACE));
    uitest::Screenshot(&dlg, "statics_frames_and_icon");
}

TEST_F(ControlsTest, NewControlsDisabledScreenshot)
{
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(250, 150, 385, 230), &dlg, testdlg::kTabId));
    tabs.InsertItem(0, L"顔検出");
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_HORZ | WS_VISIBLE, CRect(250, 240, 385, 257), &dlg, 1010));
    CStatic etched;
    ASSERT_TRUE(etched.Create(L"", SS_ETCHEDFRAME | WS_VISIBLE, CRect(250, 265, 385, 300), &dlg));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.SubclassDlgItem(testdlg::kSpinId, &dlg));
    // The tab, scroll bar, frame, up-down, buddy edit and list are all disabled. Only the scroll
    // bar's state is checked; the rest is left to the screenshot.
    for (CWnd* w : std::initializer_list<CWnd*>{&tabs, &bar, &etched, &spin, dlg.GetDlgItem(testdlg::kSpinEditId),
                                                dlg.GetDlgItem(testdlg::kListId)})
        w->EnableWindow(FALSE);
    EXPECT_FALSE(bar.IsWindowEnabled());
    uitest::Screenshot(&dlg, "new_controls_disabled");
}

}  // namespace
