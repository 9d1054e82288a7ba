// The settings dialog headless: values shown and returned through both pages, the edits' ranges at and
// beyond their ends, the ways out (OK, Cancel, close box, Enter, Escape) and the layout of the tabs.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>
#include <functional>

#include "seelar_resources.h"
#include "setting_dlg.h"
#include "ui_driver.h"

namespace {

// Each value is inside its edit's range and the thresholds 101..105 all differ, so a value written
// into the wrong field shows up.
SettingRecord InRangeRecord()
{
    SettingRecord r;
    r.detection.thresholds = {101, 102, 103, 104, 105};
    r.detection.sizeRanges = {CRange(1, 2), CRange(3, 4), CRange(5, 6), CRange(40, 400)};
    r.detection.retryCount = 2;
    r.stabilizer = {5, 60, CRange(-15, 30), CRange(-30, 30), 300};
    return r;
}

// CRange is compared on min and max; ExpectSame and the tests below use this.
bool operator==(const CRange& a, const CRange& b) { return a.min == b.min && a.max == b.max; }

// Compares field by field so a failure names the field; the size ranges carry their index.
void ExpectSame(const SettingRecord& a, const SettingRecord& b)
{
    EXPECT_EQ(a.detection.thresholds, b.detection.thresholds);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(a.detection.sizeRanges[i] == b.detection.sizeRanges[i]) << "size range " << i;
    EXPECT_EQ(a.detection.retryCount, b.detection.retryCount);
    EXPECT_EQ(a.stabilizer.frameCount, b.stabilizer.frameCount);
    EXPECT_EQ(a.stabilizer.ratio, b.stabilizer.ratio);
    EXPECT_TRUE(a.stabilizer.upDownAngle == b.stabilizer.upDownAngle);
    EXPECT_TRUE(a.stabilizer.leftRightAngle == b.stabilizer.leftRightAngle);
    EXPECT_EQ(a.stabilizer.confidence, b.stabilizer.confidence);
}

// The user's click on a tab.
void SelectTab(CWnd* dialog, int index)
{
    // The click goes to the centre of the tab's rectangle, and Process lets the page switch happen
    // before the caller looks for the page.
    auto* bar = static_cast<QTabBar*>(uitest::Control(dialog, CSettingDlg::kTab)->Widget());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    uitest::Process();
}

class SettingDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    // Runs the dialog over record; script runs while it is open and ends it (or the close box does).
    INT_PTR Run(SettingRecord& record, const std::function<void(CSettingDlg&)>& script)
    {
        // The record is copied in before DoModal and copied back after it, whatever the result, so
        // the Cancel cases can check that the dialog left m_record unchanged.
        CSettingDlg dialog(1);
        dialog.m_record = record;
        uitest::WhileModal([&] {
            script(dialog);
            // When the script has not ended the dialog, the close box ends it.
            if (dialog.IsWindowVisible())
                dialog.PostMessage(WM_CLOSE);
        });
        INT_PTR result = dialog.DoModal();
        record = dialog.m_record;
        return result;
    }
};

}  // namespace

TEST_F(SettingDialogTest, OkReturnsTheRecordClampedIntoTheRangesAndPassesTheRestThrough)
{
    SettingRecord in = InRangeRecord();
    SettingRecord record = in;
    // Clicking control 1007 of dialog 175 ends with 1, and an in-range record comes back
    // unchanged.
    EXPECT_EQ(Run(record, [](CSettingDlg&) { uitest::Click(uitest::Control(uitest::FindDialog(175), 1007)); }), 1);
    ExpectSame(record, in);

    // Below the minimum: shown as it is, returned clamped; above the maximum: shown and returned clamped.
    SettingRecord out = in;
    out.detection.sizeRanges[3] = CRange(5, 9000);
    // A threshold of 0 is below the edit's minimum of 1: it is shown as "0" but comes back as 1.
    out.detection.thresholds[3] = 0;  // the camera takes faces from 1
    out.detection.retryCount = 301;
    // Every stabilizer value is outside its range: 0 becomes 1, 101 becomes 100, ±91 and ±200
    // become ±90, 1001 becomes 1000.
    out.stabilizer = {0, 101, CRange(-91, 91), CRange(-200, 200), 1001};
    CString shownThreshold, shownMaximum;
    record = out;
    EXPECT_EQ(Run(record,
                  [&](CSettingDlg&) {
                      CWnd* page = uitest::FindDialog(CFenroParamSettingDlg::kTemplate);
                      shownThreshold = uitest::Text(uitest::Control(page, 1132));
                      shownMaximum = uitest::Text(uitest::Control(page, 1131));
                      uitest::Click(uitest::Control(uitest::FindDialog(175), 1007));
                  }),
              1);
    EXPECT_EQ(shownThreshold, CString(L"0"));
    // Above the maximum the edit already shows the clamped value: 9000 shows as 8192.
    EXPECT_EQ(shownMaximum, CString(L"8192"));
    SettingRecord clamped = in;
    // The size range (5, 9000) comes back as (20, 8192): the minimum is raised to 20, the maximum
    // lowered to 8192.
    clamped.detection.sizeRanges[3] = CRange(20, 8192);
    clamped.detection.thresholds[3] = 1;
    clamped.detection.retryCount = 300;
    clamped.stabilizer = {1, 100, CRange(-90, 90), CRange(-90, 90), 1000};
    ExpectSame(record, clamped);
}

TEST_F(SettingDialogTest, TypedValuesAreKeptInsideEachEditsRange)
{
    struct Typed {
        UINT page;
        int edit;
        const wchar_t* typed;  // over the whole text; empty: the text erased
        int32_t expected;
    };
    // Page 176's edits 1130..1133 and page 177's edits 1130..1136 are tried at and beyond their
    // ends; the last case overflows the int range and is clamped to 8192 all the same.
    const Typed cases[] = {
        {176, 1130, L"19", 20},     {176, 1130, L"20", 20},     {176, 1131, L"8192", 8192},
        {176, 1131, L"8193", 8192}, {176, 1132, L"0", 1},       {176, 1132, L"1", 1},
        {176, 1132, L"1000", 1000}, {176, 1132, L"1001", 1000}, {176, 1133, L"0", 0},
        {176, 1133, L"301", 300},   {177, 1130, L"0", 1},       {177, 1130, L"21", 20},
        {177, 1131, L"100", 100},   {177, 1131, L"101", 100},   {177, 1132, L"91", 90},
        {177, 1133, L"-5", 5},      {177, 1134, L"", -90},      {177, 1135, L"90", 90},
        {177, 1136, L"1001", 1000}, {177, 1136, L"0", 0},       {176, 1131, L"99999999999", 8192},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << "/" << c.edit << " \"" << CString(c.typed).c_str() << '"');
        SettingRecord record = InRangeRecord();
        CString shown;
        ASSERT_EQ(Run(record,
                      [&](CSettingDlg&) {
                          CWnd* dialog = uitest::FindDialog(175);
                          if (c.page == 177) {
                              // The second page exists only after its tab is selected, so it is
                              // selected before its edits are looked up.
                              SelectTab(dialog, 1);
                          }
                          CWnd* edit = uitest::Control(uitest::FindDialog(c.page), c.edit);
                          uitest::Focus(edit);
                          // Selecting all the text makes the typed value replace it, and makes
                          // Backspace erase it.
                          static_cast<CEdit*>(edit)->SetSel(0, -1);
                          if (*c.typed == 0)
                              uitest::PressKey(edit, VK_BACK);
                          else
                              uitest::Type(edit, c.typed);
                          uitest::Focus(uitest::Control(dialog, 1008));  // leaving the edit corrects a low value
                          shown = uitest::Text(edit);
                          // OK ends with 1; ASSERT_EQ stops the loop at the first case that ends
                          // otherwise.
                          uitest::Click(uitest::Control(dialog, 1007));
                      }),
                  1);
        const int32_t values[] = {record.detection.sizeRanges[3].min,   record.detection.sizeRanges[3].max,
                                  record.detection.thresholds[3],       record.detection.retryCount,
                                  record.stabilizer.frameCount,         record.stabilizer.ratio,
                                  record.stabilizer.upDownAngle.min,    record.stabilizer.upDownAngle.max,
                                  record.stabilizer.leftRightAngle.min, record.stabilizer.leftRightAngle.max,
                                  record.stabilizer.confidence};
        // Page 176's edits map to indexes 0..3 and page 177's to 4..10: 177/1134 gives 4 + 4 = 8,
        // the left-right minimum, and an erased text there comes back as -90.
        const int index = (c.page == 176 ? 0 : 4) + c.edit - 1130;
        EXPECT_EQ(values[index], c.expected);
        EXPECT_EQ(shown, CString(std::to_wstring(c.expected).c_str())) << "the edit shows what OK returns";
    }
}

TEST_F(SettingDialogTest, OnlyOkEndsWithTheRecordCancelAndTheCloseBoxEndWithTwoEnterAndEscapeDoNothing)
{
    struct Case {
        const char* what;
        std::function<void(CWnd* dialog, CWnd* edit)> act;
        INT_PTR result;
    };
    // Each case first types 777 into edit 1132 (threshold 104 in InRangeRecord), then leaves the
    // dialog some way other than OK; all end with 2 and threshold 104 unchanged.
    const Case cases[] = {
        {"Cancel", [](CWnd* d, CWnd*) { uitest::Click(uitest::Control(d, CSettingDlg::kCancelButton)); }, 2},
        {"close box", [](CWnd* d, CWnd*) { d->SendMessage(WM_CLOSE); }, 2},
        {"Enter and Escape in an edit, then the close box",
         [](CWnd* d, CWnd* edit) {
             uitest::PressKey(edit, VK_RETURN);
             uitest::PressKey(edit, VK_ESCAPE);
             // Escape is also pressed on the OK button, so a default button cannot end the dialog
             // either.
             uitest::PressKey(uitest::Control(d, CSettingDlg::kOkButton), VK_ESCAPE);
             EXPECT_TRUE(d->IsWindowVisible()) << "Enter and Escape never end the dialog";
             d->SendMessage(WM_CLOSE);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingRecord record = InRangeRecord();
        const INT_PTR result = Run(record, [&](CSettingDlg&) {
            CWnd* dialog = uitest::FindDialog(CSettingDlg::kTemplate);
            CWnd* edit = uitest::Control(uitest::FindDialog(CFenroParamSettingDlg::kTemplate), 1132);
            static_cast<CEdit*>(edit)->SetSel(0, -1);
            uitest::Type(edit, L"777");
            c.act(dialog, edit);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record.detection.thresholds[3], InRangeRecord().detection.thresholds[3]);
    }
}

TEST_F(SettingDialogTest, BothPagesShareThePlaceInTheTabAndTheDialogFollowsTheirSize)
{
    SettingRecord record = InRangeRecord();
    Run(record, [](CSettingDlg& dialog) {
        CWnd* first = uitest::FindDialog(CFenroParamSettingDlg::kTemplate);
        CWnd* tab = uitest::Control(&dialog, CSettingDlg::kTab);
        // A failed ASSERT returns from this lambda only; Run then closes the dialog with the close
        // box.
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(uitest::FindDialog(CStabiLizerSettingDlg::kTemplate), nullptr) << "only the selected page shows";
        uitest::Screenshot(&dialog, "seelar_settings_detection");
        CRect firstRect, tabRect, okRect, cancelRect, dialogRect;
        first->GetWindowRect(&firstRect);
        tab->GetWindowRect(&tabRect);
        uitest::Control(&dialog, CSettingDlg::kOkButton)->GetWindowRect(&okRect);
        uitest::Control(&dialog, CSettingDlg::kCancelButton)->GetWindowRect(&cancelRect);
        dialog.GetWindowRect(&dialogRect);
        SelectTab(&dialog, 1);
        CWnd* second = uitest::FindDialog(CStabiLizerSettingDlg::kTemplate);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(first->IsWindowVisible());
        CRect secondRect;
        second->GetWindowRect(&secondRect);
        // Both pages have the same rectangle inside the tab control, since the tab is sized to the
        // larger page.
        EXPECT_EQ(secondRect, firstRect) << "same place, the larger page's size";
        EXPECT_TRUE(tabRect.PtInRect(firstRect.TopLeft()) &&
                    tabRect.PtInRect(CPoint(firstRect.right - 1, firstRect.bottom - 1)));
        // OK sits 8 below the tab, Cancel 8 to the right of OK, and Cancel's right edge lines up
        // with the tab's.
        EXPECT_EQ(okRect.top, tabRect.bottom + 8);
        EXPECT_EQ(cancelRect.left, okRect.right + 8);
        EXPECT_EQ(cancelRect.right, tabRect.right);
        EXPECT_GT(dialogRect.right, cancelRect.right);
        EXPECT_GT(dialogRect.bottom, cancelRect.bottom);
        // The rows of the stabilizer page: labels in a column, each spin button right after its edit.
        CRect label, edit, spin;
        // Labels 1100..1104 each start 16 from the page's left; after the loop, label holds the
        // rectangle of the last row's label, 1104.
        for (int row = 0; row < 5; ++row) {
            uitest::Control(second, 1100 + row)->GetWindowRect(&label);
            CRect inPage = label;
            second->ScreenToClient(&inPage);
            EXPECT_EQ(inPage.left, 16) << row;
        }
        uitest::Control(second, 1136)->GetWindowRect(&edit);
        uitest::Control(second, 1156)->GetWindowRect(&spin);
        // The spin button 1156 touches the right edge of edit 1136 and shares its top with the
        // last row's label.
        EXPECT_EQ(spin.left, edit.right);
        EXPECT_EQ(spin.top, label.top);
        uitest::Screenshot(&dialog, "seelar_settings_stabilizer");
        uitest::Click(uitest::Control(&dialog, CSettingDlg::kCancelButton));
    });
}
