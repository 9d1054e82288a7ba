// The settings dialog in a real window as its caller runs it: the mode's record read from .\SettingParam,
// the dialog, and the record stored only after OK. Keys and clicks go through the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <functional>

#include "seelar_resources.h"
#include "setting_dlg.h"
#include "settings_store.h"
#include "ui_driver.h"
#include "working_folder.h"
#include "x_session.h"

namespace {

constexpr int32_t kMode = 2;

class SettingDialogInARealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    // The caller's sequence; script acts on the open dialog, which must end by it.
    INT_PTR RunAsTheCaller(const std::function<void(CSettingDlg&)>& script)
    {
        CSettingDlg dialog(kMode);
        dialog.m_record = ReadSettingRecord(kMode);
        uitest::WhileModal([&] {
            if (!xtest::Activate(&dialog)) {
                ADD_FAILURE() << "the dialog never became active";
                dialog.EndDialog(0);
                return;
            }
            script(dialog);
            ASSERT_TRUE(xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); })) << "the dialog stayed open";
        });
        const INT_PTR result = dialog.DoModal();
        if (result == 1)
            StoreSettingRecord(dialog.m_record, kMode);
        return result;
    }

    // Replaces an edit's text through the keyboard, then moves the focus on (a low value is corrected then).
    static void Enter(CWnd* page, int edit, const char* digits)
    {
        CWnd* control = uitest::Control(page, edit);
        xtest::Click(control, QPoint(4, 4));
        xtest::Key("ctrl+a");
        for (const char* d = digits; *d != 0; ++d)
            xtest::Key(QString(QChar(*d)));
        xtest::Key("Tab");
        ASSERT_TRUE(xtest::Settle());
    }

    WorkingFolder folder_;
};

}  // namespace

TEST_F(SettingDialogInARealWindow, OkStoresTheClampedValuesCancelTheCloseBoxAndEscapeStoreNothing)
{
    setting_param::WriteInt(kMode, L"ThresholdBody", 321);  // not on any page: must come back as it is
    const std::string before = folder_.Bytes("SettingParam");

    // Cancel, the close box and Escape after edits on both pages leave the file as it was.
    struct Way {
        const char* what;
        std::function<void(CSettingDlg&)> leave;
    };
    const Way ways[] = {
        {"Cancel",
         [](CSettingDlg& d) { xtest::Click(uitest::Control(&d, CSettingDlg::kCancelButton), QPoint(10, 5)); }},
        {"close box", [](CSettingDlg& d) { xtest::CloseByWindowManager(&d); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_EQ(RunAsTheCaller([&](CSettingDlg& d) {
                      Enter(uitest::FindDialog(CFenroParamSettingDlg::kTemplate), 1132, "777");
                      xtest::Key("Escape");
                      xtest::Key("Return");
                      ASSERT_TRUE(xtest::Settle());
                      EXPECT_TRUE(d.IsWindowVisible()) << "Enter and Escape do nothing";
                      way.leave(d);
                  }),
                  2);
        EXPECT_EQ(folder_.Bytes("SettingParam"), before);
    }

    // OK: every edit at or beyond an end of its range, both tabs.
    EXPECT_EQ(RunAsTheCaller([&](CSettingDlg& d) {
                  CWnd* detection = uitest::FindDialog(CFenroParamSettingDlg::kTemplate);
                  Enter(detection, 1130, "5");      // below 20
                  Enter(detection, 1131, "99999");  // above 8192
                  Enter(detection, 1132, "0");      // below the camera's 1
                  Enter(detection, 1133, "300");
                  xtest::ScreenShot("x_seelar_settings_detection");
                  auto* bar = static_cast<QTabBar*>(uitest::Control(&d, CSettingDlg::kTab)->Widget());
                  xtest::Click(uitest::Control(&d, CSettingDlg::kTab), bar->tabRect(1).center());
                  ASSERT_TRUE(xtest::Settle());
                  CWnd* stabilizer = uitest::FindDialog(CStabiLizerSettingDlg::kTemplate);
                  ASSERT_NE(stabilizer, nullptr);
                  Enter(stabilizer, 1130, "0");    // below 1
                  Enter(stabilizer, 1131, "101");  // above 100
                  Enter(stabilizer, 1132, "90");
                  Enter(stabilizer, 1133, "91");  // above 90
                  Enter(stabilizer, 1136, "1000");
                  xtest::ScreenShot("x_seelar_settings_stabilizer");
                  xtest::Click(uitest::Control(&d, CSettingDlg::kOkButton), QPoint(10, 5));
              }),
              1);
    const SettingRecord stored = ReadSettingRecord(kMode);
    EXPECT_EQ(stored.detection.thresholds, (std::array<int32_t, 5>{321, 500, 500, 1, 500}));
    EXPECT_EQ(stored.detection.sizeRanges[3].min, 20);
    EXPECT_EQ(stored.detection.sizeRanges[3].max, 8192);
    EXPECT_EQ(stored.detection.retryCount, 300);
    EXPECT_EQ(stored.stabilizer.frameCount, 1);
    EXPECT_EQ(stored.stabilizer.ratio, 100);
    EXPECT_EQ(stored.stabilizer.upDownAngle.min, 90);
    EXPECT_EQ(stored.stabilizer.upDownAngle.max, 90);
    EXPECT_EQ(stored.stabilizer.leftRightAngle.min, -30);
    EXPECT_EQ(stored.stabilizer.confidence, 1000);
}

// A face size range whose minimum exceeds its maximum would reach the camera as a range that takes no
// face. OK refuses it with a message, even from the second page, and shows the first page with the
// minimum selected for overtyping; the dialog ends only once the range is put right.
TEST_F(SettingDialogInARealWindow, AReversedFaceSizeRangeIsRefusedUntilItIsPutRight)
{
    std::wstring shown;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !shown.empty())
            return;
        shown = box->text().toStdWString();
        EXPECT_TRUE(xtest::Activate(box));
        xtest::ScreenShot("x_seelar_settings_size_range_refused");
        xtest::Key("Return");
    });
    answerer.start(1);
    EXPECT_EQ(RunAsTheCaller([&](CSettingDlg& d) {
                  CWnd* detection = uitest::FindDialog(CFenroParamSettingDlg::kTemplate);
                  Enter(detection, 1130, "500");
                  Enter(detection, 1131, "100");
                  auto* bar = static_cast<QTabBar*>(uitest::Control(&d, CSettingDlg::kTab)->Widget());
                  xtest::Click(uitest::Control(&d, CSettingDlg::kTab), bar->tabRect(1).center());
                  ASSERT_TRUE(xtest::Settle());
                  xtest::Click(uitest::Control(&d, CSettingDlg::kOkButton), QPoint(10, 5));
                  ASSERT_TRUE(xtest::WaitUntil([&] {
                      return !shown.empty() && qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr;
                  }));
                  ASSERT_TRUE(xtest::Settle());
                  EXPECT_EQ(shown, L"検出サイズの最小値が最大値より大きいため、\n設定できません。");
                  EXPECT_TRUE(d.IsWindowVisible());
                  EXPECT_TRUE(detection->IsWindowVisible()) << "the first page shows the range";
                  EXPECT_EQ(bar->currentIndex(), 0);
                  EXPECT_EQ(CWnd::GetFocus(), uitest::Control(detection, 1130));
                  xtest::ScreenShot("x_seelar_settings_size_range_to_correct");
                  xtest::Key("5");
                  xtest::Key("0");
                  ASSERT_TRUE(xtest::Settle());
                  xtest::Click(uitest::Control(&d, CSettingDlg::kOkButton), QPoint(10, 5));
              }),
              1);
    const SettingRecord stored = ReadSettingRecord(kMode);
    EXPECT_EQ(stored.detection.sizeRanges[kFaceIndex].min, 50);
    EXPECT_EQ(stored.detection.sizeRanges[kFaceIndex].max, 100);
}
