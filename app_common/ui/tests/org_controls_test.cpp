// The bitmap button, the range edit and the list control of both programs.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>

#include "dib_section.h"
#include "host_dialog.h"
#include "org_bmp_button.h"
#include "org_list_ctrl.h"
#include "range_edit.h"
#include "ui_driver.h"

namespace {

// The canvas fill, so any pixel left at this colour was not drawn by the button.
constexpr COLORREF kBack = RGB(10, 20, 30);
// Magenta is the colour of the strip's corner pixels; a copy that is not colour-keyed shows it.
constexpr COLORREF kKey = RGB(255, 0, 255);

// Exposes the caption format for the style table.
class ProbeButton : public COrgBmpButton {
public:
    using COrgBmpButton::COrgBmpButton;
    using COrgBmpButton::GetTextFormat;
};

class OrgControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialog is shown and its messages are processed before the controls are subclassed.
        // Bitmap resource 130 is the button strip, and the 120 x 24 canvas matches the button's
        // size.
        host::RegisterTemplate();
        ASSERT_TRUE(dlg.Create(host::kTemplate));
        dlg.ShowWindow(SW_SHOW);
        uitest::Process();
        ASSERT_TRUE(strip.LoadBitmap(130));
        canvas.CreateCompatibleDC(nullptr);
        CreateDibSection24(&canvas, 120, 24, canvasBitmap);
        canvas.SelectObject(&canvasBitmap);
    }
    // Draws the button into a 120 x 24 canvas filled with kBack.
    void Draw(COrgBmpButton& button, UINT state)
    {
        canvas.FillSolidRect(0, 0, 120, 24, kBack);
        // The fields are: a button control, its ID, item 0, a full redraw, the given state, the
        // button's window, the canvas DC, the whole canvas, and no item data.
        DRAWITEMSTRUCT item{ODT_BUTTON,          host::kButtonId,     0, ODA_DRAWENTIRE, state, button.GetSafeHwnd(),
                            canvas.GetSafeHdc(), RECT{0, 0, 120, 24}, 0};
        button.DrawItem(&item);
    }
    COLORREF At(int x, int y) { return canvas.GetPixel(x, y); }

    host::HostDialog dlg;
    COrgBitmap strip;
    CDC canvas;
    COrgBitmap canvasBitmap;
};

bool Greyish(COLORREF c)
{
    // The red and green channels each lie within 20 of the blue channel.
    return std::abs(GetRValue(c) - GetBValue(c)) < 20 && std::abs(GetGValue(c) - GetBValue(c)) < 20;
}
// The channel sum, from 0 (black) to 765 (white).
int Light(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

TEST_F(OrgControlsTest, EachStateShowsItsCellOfTheTurnedStrip)
{
    COrgBmpButton button(0, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    button.m_pBitmap = &strip;
    button.m_clrTransparent = kKey;
    button.SetWindowText(L"");
    struct Case {
        UINT state;
        const char* name;
    } cases[] = {{0, "normal"}, {ODS_SELECTED, "pressed"}, {ODS_DISABLED, "disabled"}};
    for (const Case& c : cases) {
        Draw(button, c.state);
        uitest::ScreenshotImage(canvasBitmap.Data()->ToImage(), std::string("bmp_button_cell_") + c.name);
        // Each cell is sampled at rows 3 and 20 in the middle column; the state picks the cell.
        COLORREF top = At(60, 3), bottom = At(60, 20);
        if (c.state == 0) {  // grey gradient, lighter at the top
            EXPECT_TRUE(Greyish(top) && Greyish(bottom));
            EXPECT_GT(Light(top), Light(bottom) + 60);
        } else if (c.state == ODS_SELECTED) {  // blue gradient, lighter at the top
            EXPECT_GT(GetBValue(bottom), GetRValue(bottom) + 80);
            EXPECT_GT(Light(top), Light(bottom) + 60);
        } else {  // flat pale grey
            EXPECT_EQ(top, RGB(228, 228, 228));
            EXPECT_EQ(bottom, RGB(228, 228, 228));
        }
    }
}

TEST_F(OrgControlsTest, KeyColouredCornersLeaveTheBackgroundAndCellsStretch)
{
    COrgBmpButton button(0, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    button.m_pBitmap = &strip;
    button.SetWindowText(L"");
    button.m_clrTransparent = kKey;
    Draw(button, 0);
    EXPECT_EQ(At(0, 0), kBack);
    EXPECT_EQ(At(119, 23), kBack);
    // The 104 x 32 cell is stretched to 120 x 24: its border reaches the last column.
    EXPECT_EQ(At(119, 12), RGB(60, 60, 70));
    EXPECT_EQ(At(60, 0), RGB(60, 60, 70));
    EXPECT_EQ(At(0, 12), RGB(60, 60, 70));
    button.m_clrTransparent = static_cast<COLORREF>(-1);
    Draw(button, 0);
    // Without a key colour, the copy is opaque and the strip's magenta corner appears.
    EXPECT_EQ(At(0, 0), kKey);
}

TEST_F(OrgControlsTest, FocusRectangleOnlyWhenEnabledAndAskedFor)
{
    COrgBmpButton button(1, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    button.m_pBitmap = &strip;
    button.m_clrTransparent = kKey;
    button.SetWindowText(L"");
    Draw(button, 0);
    COLORREF without = At(4, 2);
    Draw(button, ODS_FOCUS);
    // DrawFocusRect inverts the pixel it covers, so the focused pixel is the unfocused one with
    // every channel flipped.
    EXPECT_EQ(At(4, 2), without ^ 0xFFFFFF);
    Draw(button, ODS_DISABLED);
    COLORREF disabled = At(4, 2);
    Draw(button, ODS_DISABLED | ODS_FOCUS);
    // A disabled button draws no focus rectangle even with ODS_FOCUS.
    EXPECT_EQ(At(4, 2), disabled);
    button.m_bShowFocus = 0;
    Draw(button, ODS_FOCUS);
    EXPECT_EQ(At(4, 2), without);
}

TEST_F(OrgControlsTest, StripsWithoutCellsDrawNothing)
{
    COrgBitmap thin;
    ASSERT_TRUE(thin.CreateBitmap(104, 3, 1, 32, nullptr));  // fewer rows than the four cells
    struct Case {
        CBitmap* bitmap;
        int columns;
        int column;
    } cases[] = {{&strip, 0, 0}, {&thin, 1, 0}, {&strip, 1, 1}, {&strip, -2, 0}};
    COrgBmpButton button(0, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    button.SetWindowText(L"");
    for (const Case& c : cases) {
        button.m_pBitmap = c.bitmap;
        button.m_nColumns = c.columns;
        button.m_nColumn = c.column;
        Draw(button, 0);
        for (int y = 0; y < 24; y += 3)
            for (int x = 0; x < 120; x += 7)
                ASSERT_EQ(At(x, y), kBack) << c.columns << "/" << c.column;
    }
}

TEST_F(OrgControlsTest, CaptionFormatFollowsTheButtonStyle)
{
    ProbeButton button(0, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    struct Case {
        DWORD style;
        UINT format;
    } cases[] = {
        {0, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
        {BS_LEFT | BS_RIGHT, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
        {BS_LEFT, DT_SINGLELINE | DT_VCENTER | DT_LEFT},
        {BS_RIGHT | BS_TOP, DT_SINGLELINE | DT_RIGHT},
        {BS_BOTTOM, DT_SINGLELINE | DT_BOTTOM | DT_CENTER},
        {BS_MULTILINE, DT_CENTER},
    };
    for (const Case& c : cases) {
        // BS_CENTER is BS_LEFT | BS_RIGHT, and BS_VCENTER is BS_TOP | BS_BOTTOM. Clearing both
        // with BS_MULTILINE resets every placement bit before each case's style is added.
        button.ModifyStyle(BS_CENTER | BS_VCENTER | BS_MULTILINE, c.style);
        EXPECT_EQ(button.GetTextFormat(), c.format) << std::hex << c.style;
    }
}

TEST_F(OrgControlsTest, ButtonsOnScreenInEachState)
{
    COrgBmpButton button(1, 1);
    ASSERT_TRUE(button.SubclassDlgItem(host::kButtonId, &dlg));
    button.m_pBitmap = &strip;
    button.m_clrTransparent = kKey;
    // The dialog gave its first control the focus; the normal look is the one without it.
    uitest::Focus(dlg.GetDlgItem(host::kEditId));
    QImage normal = uitest::Grab(&button);
    uitest::Screenshot(&button, "bmp_button_normal");
    uitest::Focus(&button);
    uitest::Screenshot(&button, "bmp_button_focused");
    EXPECT_NE(uitest::Grab(&button), normal) << "the focused button looks like the normal one";
    // The enabled cell is grey but not the flat 228 grey of the disabled cell.
    EXPECT_TRUE(Greyish(uitest::PixelShown(&button, 10, 12)));
    EXPECT_NE(uitest::PixelShown(&button, 10, 12), RGB(228, 228, 228));
    button.EnableWindow(FALSE);
    uitest::Screenshot(&button, "bmp_button_disabled");
    EXPECT_EQ(uitest::PixelShown(&button, 10, 12), RGB(228, 228, 228));
}

class RangeEditTest : public OrgControlsTest {
protected:
    void SetUp() override
    {
        OrgControlsTest::SetUp();
        ASSERT_TRUE(edit.SubclassDlgItem(host::kEditId, &dlg));
        other = dlg.GetDlgItem(host::kOtherEditId);
        // The range is 20 to 8192, starting at 100 with the focus in the edit.
        edit.m_range = CRange(20, 8192);
        edit.SetValue(100);
        uitest::Focus(&edit);
    }
    // Deleting the whole selection empties the field, which OnChange at once rewrites to the
    // minimum.
    void Clear()
    {
        edit.SetSel(0, -1);
        uitest::PressKey(&edit, VK_DELETE);
    }
    CRangeEdit edit;
    CWnd* other = nullptr;
};

TEST_F(RangeEditTest, AboveTheMaximumIsCorrectedWhileTyping)
{
    Clear();
    edit.SetSel(0, -1);
    // "9", "90" and "900" are in range and stay; "9000" is above 8192 and is rewritten on that
    // keystroke.
    uitest::Type(&edit, L"9000");
    EXPECT_EQ(uitest::Text(&edit), CString(L"8192"));
}

TEST_F(RangeEditTest, BelowTheMinimumWaitsForTheFocusToLeave)
{
    edit.SetSel(0, -1);
    // Typing replaces the selected 100 with 5, which is below the minimum and so stays while the
    // edit has the focus.
    uitest::Type(&edit, L"5");
    EXPECT_EQ(uitest::Text(&edit), CString(L"5"));
    uitest::Focus(other);
    EXPECT_EQ(uitest::Text(&edit), CString(L"20"));
}

TEST_F(RangeEditTest, AnEmptiedFieldShowsTheMinimumAtOnce)
{
    Clear();
    EXPECT_EQ(uitest::Text(&edit), CString(L"20"));
}

TEST_F(RangeEditTest, ValuesAreReadLikeWcstolAndClamped)
{
    struct Case {
        const wchar_t* text;
        int32_t min, max, value;
    } cases[] = {
        {L"abc", 20, 8192, 20},
        {L"  77x", 20, 8192, 77},
        {L"-15", -90, 90, -15},
        {L"99999999999999999999", 20, 8192, 8192},
        {L"-99999999999999", -90, 90, -90},
    };
    for (const Case& c : cases) {
        edit.m_range = CRange(c.min, c.max);
        // With m_bBusy set, OnChange leaves the text as written, so GetValue reads it unaltered.
        edit.m_bBusy = 1;  // set the text as it stands
        edit.SetWindowText(c.text);
        edit.m_bBusy = 0;
        EXPECT_EQ(edit.GetValue(), c.value) << CString(c.text).size();
    }
}

TEST_F(RangeEditTest, InRangeNegativeTextStaysAndEachCheckIsReported)
{
    edit.m_range = CRange(-90, 90);
    // -15 lies inside -90 to 90, so neither OnChange nor OnKillFocus rewrites it.
    edit.SetWindowText(L"-15");
    uitest::Focus(other);
    // The check is posted, so it only reaches the dialog after messages are processed.
    uitest::Process();
    EXPECT_EQ(uitest::Text(&edit), CString(L"-15"));
    ASSERT_FALSE(dlg.rangeChecks.empty());
    EXPECT_EQ(dlg.rangeChecks.back(), reinterpret_cast<WPARAM>(&edit));
}

class OrgListTest : public OrgControlsTest {
protected:
    void SetUp() override
    {
        OrgControlsTest::SetUp();
        ASSERT_TRUE(list.SubclassDlgItem(host::kListId, &dlg));
        list.SetFont(&font);
        list.InsertColumn(0, L"時刻", LVCFMT_LEFT, 120);
        list.InsertColumn(1, L"結果", LVCFMT_LEFT, 80);
        // The third verdict is lowercase, to show that the row colours match text exactly.
        const wchar_t* verdicts[] = {L"OK", L"NG", L"ok"};
        for (int i = 0; i < 3; ++i) {
            list.InsertItem(i, L"12:00:00");
            list.SetItemText(i, 1, verdicts[i]);
        }
        uitest::Process();
    }
    // Counts pixels of a colour inside one row of the list.
    int CountInRow(int row, COLORREF colour)
    {
        // Exact-colour pixels are counted across the list's full width, over the rows of the
        // item's bounds.
        QImage image = uitest::Grab(&list);
        CRect r;
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        return n;
    }
    CFont font;
    COrgListCtrl list;
};

TEST_F(OrgListTest, RowsAreColouredByTheirVerdict)
{
    EXPECT_GT(CountInRow(0, RGB(0, 0, 255)), 10);
    EXPECT_EQ(CountInRow(0, RGB(255, 0, 0)), 0);
    EXPECT_GT(CountInRow(1, RGB(255, 0, 0)), 10);
    // Lowercase "ok" matches neither verdict, so row 2 has neither colour.
    EXPECT_EQ(CountInRow(2, RGB(255, 0, 0)) + CountInRow(2, RGB(0, 0, 255)), 0);  // case-sensitive
    uitest::Screenshot(&list, "org_list_ctrl");
}

TEST_F(OrgListTest, SelectedAndDisabledRowsKeepTheirTextReadable)
{
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Highlight behind the row, the text in white on it (no white boxes around the texts).
    int highlight = CountInRow(1, GetSysColor(COLOR_HIGHLIGHT)), text = CountInRow(1, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_GT(text, 10);
    // Highlight pixels must outnumber text pixels fourfold, which holds only if the text cells
    // take the highlight as background.
    EXPECT_GT(highlight, 4 * text);
    uitest::Screenshot(&list, "org_list_selected_row");
    list.SetItemState(1, 0, LVIS_SELECTED);
    list.EnableWindow(FALSE);
    // A disabled list draws row 0 on the button-face colour, even though row 0 reads OK, and
    // leaves no window-colour cells behind its texts.
    EXPECT_EQ(CountInRow(0, GetSysColor(COLOR_WINDOW)), 0) << "white cells on the grey of a disabled list";
    EXPECT_GT(CountInRow(0, GetSysColor(COLOR_WINDOWTEXT)), 10);
    uitest::Screenshot(&list, "org_list_disabled");
}

TEST_F(OrgListTest, RowHeightComesFromTheFont)
{
    LOGFONT big{};
    big.lfHeight = -24;
    big.lfWeight = 400;
    ASSERT_TRUE(font.CreateFontIndirect(&big));
    list.SetFont(&font);
    uitest::Process();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&font);
    auto* tree = static_cast<QTreeWidget*>(list.Widget());
    // The drawn row height must equal MeasureItem's result: the text extent of the 24-pixel font
    // plus one.
    EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), dc.GetTextExtent(CString(L"List")).cy + 1);
}

TEST_F(OrgListTest, ColumnDividersCannotBeDragged)
{
    auto* tree = static_cast<QTreeWidget*>(list.Widget());
    // The drag starts on the divider at x = 120, the first column's width, and tries to move it 50
    // pixels right.
    uitest::Drag(tree->header()->viewport(), QPoint(120, 5), QPoint(170, 5));
    EXPECT_EQ(list.GetColumnWidth(0), 120);
}

TEST_F(OrgListTest, KeysGoToTheParentAndDoNotMoveTheSelection)
{
    // Row 0 is selected and focused, so a handled VK_DOWN would move the selection to row 1.
    list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    uitest::Focus(&list);
    uitest::PressKey(&list, VK_DOWN);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    ASSERT_FALSE(dlg.keys.empty());
    // The key arrives through the dialog's WM_KEYDOWN handler, posted there by the list's
    // PreTranslateMessage.
    EXPECT_EQ(dlg.keys.front(), VK_DOWN);
}

}  // namespace
