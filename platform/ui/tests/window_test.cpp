// The window system: modal loops, key routing, posted and sent messages across threads, timers on the
// virtual clock, layered windows, message boxes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "app.h"
#include "process.h"
#include "test_dialogs.h"
#include "ui_clock.h"
#include "ui_driver.h"

using testdlg::RecordingDialog;

namespace {

// Templates are registered before each test, and message-box answers are reset after, so answers
// set up by one test never reach the next.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { testdlg::RegisterTemplates(); }
    void TearDown() override { uitest::ResetMessageBoxes(); }
};

TEST_F(WindowTest, ModalDialogsNestDisableTheirOwnerAndReturnTheEndValue)
{
    RecordingDialog outer, inner;
    INT_PTR innerResult = 0;
    bool ownerDisabledMeanwhile = false, ownerEnabledAfter = false;
    // Runs inside outer's modal loop; it asserts that outer's window exists before nesting the
    // inner dialog.
    uitest::WhileModal([&] {
        ASSERT_NE(uitest::FindDialog(testdlg::kDialog), nullptr);
        // Set before inner.DoModal so that outer is the owner the inner modal loop disables.
        inner.m_pParentWnd = &outer;
        // Queued before inner.DoModal, so it runs inside the inner loop while outer should be
        // disabled.
        uitest::WhileModal([&] {
            ownerDisabledMeanwhile = !outer.IsWindowEnabled();
            inner.EndDialog(5);
        });
        innerResult = inner.DoModal();
        ownerEnabledAfter = outer.IsWindowEnabled() != FALSE;
        outer.EndDialog(3);
    });
    EXPECT_EQ(outer.DoModal(), 3);
    EXPECT_EQ(innerResult, 5);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(ownerEnabledAfter);
    // Ending a modal dialog also destroys its window, so the handle is null afterwards.
    EXPECT_EQ(outer.GetSafeHwnd(), nullptr);
}

TEST_F(WindowTest, EnterEscapeF1AndCloseGoThroughTheDialogManager)
{
    RecordingDialog dlg;
    uitest::WhileModal([&] {
        CWnd* edit = uitest::Control(&dlg, testdlg::kEditId);
        // Enter, Escape and F1 in the edit go to OnOK, OnCancel and OnHelpInfo. Closing the widget
        // arrives as a second cancel. OnCancel does not end the dialog, hence the explicit
        // EndDialog.
        uitest::PressKey(edit, VK_RETURN);
        uitest::PressKey(edit, VK_ESCAPE);
        uitest::PressKey(edit, VK_F1);
        dlg.Widget()->close();
        uitest::Process();
        dlg.EndDialog(1);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"ok", "cancel", "help", "cancel"}));
}

// A dialog hides controls and pages while it sets itself up, before it is first shown: they stay hidden
// when it shows, and come back when shown again.
TEST_F(WindowTest, AControlHiddenBeforeItsDialogIsFirstShownStaysHidden)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    CWnd* edit = uitest::Control(&dlg, testdlg::kEditId);
    edit->ShowWindow(SW_HIDE);
    dlg.ShowWindow(SW_SHOW);
    uitest::Process();
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(edit->IsWindowVisible());
    EXPECT_TRUE(uitest::Control(&dlg, testdlg::kComboId)->IsWindowVisible());
    edit->ShowWindow(SW_SHOW);
    uitest::Process();
    EXPECT_TRUE(edit->IsWindowVisible());
}

TEST_F(WindowTest, PostedMessagesKeepTheirOrderAndAreDroppedForDeadWindows)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    HWND first = dlg.GetSafeHwnd();
    std::vector<std::thread> workers;
    // 4 threads post 50 messages each, so 200 in all. The lParam t*1000+i lets v/1000 pick the
    // thread and v%1000 give its sequence.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                ::PostMessage(first, testdlg::kPrivate, 0, t * 1000 + i);
        });
    for (auto& w : workers)
        w.join();
    uitest::Process();
    ASSERT_EQ(dlg.privateMessages.size(), 200u);
    std::vector<int> last(4, -1);
    for (LPARAM v : dlg.privateMessages) {
        // Order is only checked within each thread: 2013 must follow 2012, while threads may
        // interleave freely.
        EXPECT_GT(v % 1000, last[static_cast<size_t>(v / 1000)]);
        last[static_cast<size_t>(v / 1000)] = static_cast<int>(v % 1000);
    }
    // A message still queued when the window goes is dropped; posting to the dead handle fails.
    dlg.privateMessages.clear();
    // The post succeeds while the window lives; destroying it before Process means the queued
    // message is never delivered.
    EXPECT_TRUE(dlg.PostMessage(testdlg::kPrivate, 0, 1));
    dlg.DestroyWindow();
    uitest::Process();
    EXPECT_TRUE(dlg.privateMessages.empty());
    EXPECT_FALSE(::PostMessage(first, testdlg::kPrivate, 0, 2));
    EXPECT_FALSE(IsWindow(first));
    // A new window gets a fresh handle, so the stale one cannot reach it.
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    EXPECT_NE(dlg.GetSafeHwnd(), first);
}

TEST_F(WindowTest, SendMessageFromAWorkerBlocksUntilTheUiThreadHandledIt)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    std::atomic<LRESULT> answer{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Blocks until the UI thread runs OnPrivate, which returns 7.
        answer = ::SendMessage(dlg.GetSafeHwnd(), testdlg::kPrivate, 0, 42);
        done = true;
    });
    // The UI thread must keep pumping; without this loop the worker's send would never be handled
    // and join would hang.
    while (!done)
        uitest::Process();
    worker.join();
    EXPECT_EQ(answer.load(), 7);
    EXPECT_EQ(dlg.privateMessages, std::vector<LPARAM>{42});
}

TEST_F(WindowTest, WidgetCallsOfAWorkerReachTheUiThreadWithoutBlockingIt)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    CWnd* edit = dlg.GetDlgItem(testdlg::kEditId);
    // The UI thread joins without pumping: a blocking forward would hang here.
    std::thread([&] {
        edit->SetWindowText(L"from worker");
        edit->EnableWindow(FALSE);
    }).join();
    uitest::Process();
    EXPECT_EQ(uitest::Text(edit), CString(L"from worker"));
    EXPECT_FALSE(uitest::Enabled(edit));
}

TEST_F(WindowTest, TimersFireOnTheVirtualClockUntilKilled)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    int64_t start = ui::ClockNowMs();
    // A 60 ms timer. After 59 ms nothing fires; the next 1 ms gives the tick at 60, and 120 more
    // give ticks at 120 and 180, three in all.
    dlg.SetTimer(1, 60);
    uitest::Advance(59);
    EXPECT_TRUE(dlg.timerTimes.empty());
    uitest::Advance(1);
    uitest::Advance(120);
    ASSERT_EQ(dlg.timerTimes.size(), 3u);
    EXPECT_EQ(dlg.timerTimes[0] - start, 60);
    EXPECT_EQ(dlg.timerTimes[2] - start, 180);
    // Killing returns true for a live timer; 500 further ms add no ticks.
    EXPECT_TRUE(dlg.KillTimer(1));
    uitest::Advance(500);
    EXPECT_EQ(dlg.timerTimes.size(), 3u);
}

TEST_F(WindowTest, ColourKeyedLayeredWindowBecomesAMask)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    dlg.ModifyStyleEx(0, WS_EX_LAYERED);
    ASSERT_TRUE(dlg.SetLayeredWindowAttributes(RGB(255, 0, 255), 0, LWA_COLORKEY));
    dlg.ShowWindow(SW_SHOW);
    uitest::Process();  // the first paint erases the background
    {
        CClientDC dc(&dlg);
        CRect client;
        dlg.GetClientRect(&client);
        // The whole client is the key colour except a 20 x 20 green square at 10,10. Only that
        // square, covering 10 to 29, stays in the mask, so 15,15 is in it while 5,5 and 40,40 are
        // not.
        dc.FillSolidRect(client, RGB(255, 0, 255));
        dc.FillSolidRect(10, 10, 20, 20, RGB(0, 128, 0));
    }
    uitest::Process();
    QRegion mask = dlg.Widget()->mask();
    EXPECT_TRUE(mask.contains(QPoint(15, 15)));
    EXPECT_FALSE(mask.contains(QPoint(5, 5)));
    EXPECT_FALSE(mask.contains(QPoint(40, 40)));
}

TEST_F(WindowTest, MessageBoxesShowStringTableTextsTheProgramsCaptionAndTheHelpId)
{
    ui::RegisterStrings({{1100, L"カメラに接続できませんでした。"}, {AFX_IDS_APP_TITLE, L"Seelar"}});
    std::vector<ui::MessageBoxRequest> shown;
    // Boxes are not shown: each is answered IDNO and its request is appended to shown.
    uitest::AnswerMessageBoxes(IDNO, &shown);
    EXPECT_EQ(AfxMessageBox(1100, MB_YESNO | MB_ICONQUESTION), IDNO);
    AfxMessageBox(1100, MB_OK, 77);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, L"カメラに接続できませんでした。");
    EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[0].caption, L"Seelar");
    EXPECT_EQ(shown[0].helpId, 1100u);  // the prompt's own id unless another is given
    EXPECT_EQ(shown[1].helpId, 77u);
}

TEST_F(WindowTest, MessageBoxesHaveTheButtonTextsOfAJapaneseSystem)
{
    struct Case {
        UINT type;
        QStringList texts;
        int clicked;  // index of the button clicked
        int answer;
    };
    // clicked indexes texts. Both lists are sorted before comparing, so button order on screen
    // does not matter.
    const Case cases[] = {{MB_OK | MB_ICONEXCLAMATION, {QStringLiteral("OK")}, 0, IDOK},
                          {MB_OKCANCEL, {QStringLiteral("OK"), QStringLiteral("キャンセル")}, 1, IDCANCEL},
                          {MB_YESNO, {QStringLiteral("はい"), QStringLiteral("いいえ")}, 1, IDNO},
                          {MB_YESNOCANCEL | MB_ICONQUESTION,
                           {QStringLiteral("はい"), QStringLiteral("いいえ"), QStringLiteral("キャンセル")},
                           0,
                           IDYES}};
    for (const Case& c : cases) {
        QStringList texts;
        uitest::WhileModal([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                texts << button->text();
            texts.sort();
            QStringList expected = c.texts;
            expected.sort();
            EXPECT_EQ(texts, expected);
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.texts[c.clicked])
                    button->click();
        });
        // The answer is the id mapped from the clicked button, e.g. clicking "いいえ" in MB_YESNO
        // gives IDNO.
        EXPECT_EQ(ui::ShowMessageBox(nullptr, L"削除しますか?", L"Tillwork", c.type), c.answer);
    }
}

TEST_F(WindowTest, F1InAMessageBoxWithAHelpIdAsksItsOwnerForHelp)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    uitest::WhileModal([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // F1 with help id 1200 asks dlg, the owner, for help, logging "help 1200"; clicking the
        // only button then closes the box with IDOK.
        QTest::keyClick(box, Qt::Key_F1);
        box->buttons().front()->click();
    });
    EXPECT_EQ(ui::ShowMessageBox(&dlg, L"アプリケーションが壊れている可能性があります。", nullptr, MB_OK, 1200), IDOK);
    EXPECT_EQ(dlg.log, std::vector<std::string>{"help 1200"});
}

TEST_F(WindowTest, ControlCallsOfAWorkerAreForwardedToTheUiThread)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    CListCtrl list;
    // Attaches list to the template's list-view control so its calls go to that control.
    ASSERT_TRUE(list.SubclassDlgItem(testdlg::kListId, &dlg));
    list.InsertColumn(0, L"名前", LVCFMT_LEFT, 100);
    std::atomic<bool> done{false};
    CString read;
    int count = 0;
    // A call reaching the widget from the worker asserts in the debug build.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            list.SetItemText(list.InsertItem(i, L"USER"), 0, std::to_wstring(i).c_str());
        read = list.GetItemText(7, 0);
        count = list.GetItemCount();
        done = true;
    });
    // Each forwarded call waits on the UI thread, so it must pump until the worker finishes.
    while (!done)
        uitest::Process();
    worker.join();
    EXPECT_EQ(read, CString(L"7"));
    EXPECT_EQ(count, 20);
}

TEST_F(WindowTest, TemplateDialogsAndTheirControlsUseTheTemplatesFont)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    CFont* font = dlg.GetFont();
    ASSERT_NE(font, nullptr);
    LOGFONT log{};
    font->GetLogFont(&log);
    EXPECT_EQ(std::wstring(log.lfFaceName), ui::kTemplateFontFace);
    EXPECT_EQ(log.lfHeight, -12);  // 9 points
    // The control shares the dialog's font object itself, not merely an equal font.
    EXPECT_EQ(dlg.GetDlgItem(testdlg::kEditId)->GetFont(), font);
}

TEST_F(WindowTest, CommandRangesReachOneHandlerWithTheControlsId)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    dlg.ShowWindow(SW_SHOW);
    std::vector<std::unique_ptr<CButton>> buttons;
    // The third id, 2010, lies one past kLastRunButton, so its click reaches no range handler and
    // only "run 2000" and "run 2001" are logged.
    for (int id : {testdlg::kFirstRunButton, testdlg::kFirstRunButton + 1, testdlg::kLastRunButton + 1}) {
        buttons.push_back(std::make_unique<CButton>());
        buttons.back()->Create(L"run", WS_VISIBLE, CRect(0, 0, 40, 20), &dlg, static_cast<UINT>(id));
    }
    for (auto& button : buttons)
        uitest::Click(button.get());
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"run 2000", "run 2001"}));
}

TEST_F(WindowTest, MouseMessagesInClientPixelsAndTheCapture)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    dlg.ShowWindow(SW_SHOW);
    uitest::Drag(dlg.Widget(), QPoint(300, 250), QPoint(420, 260));  // ends outside the client area
    ASSERT_GE(dlg.log.size(), 3u);
    EXPECT_EQ(dlg.log.front(), "down 300,250");
    // The release point 420,260 lies past the client area, yet the move and the release there are
    // still reported in client pixels.
    EXPECT_EQ(dlg.log[1], "drag 420,260");
    EXPECT_EQ(dlg.log.back(), "up 420,260");
    dlg.log.clear();
    // Returns the previous capture holder, none here; the later ReleaseCapture produces exactly
    // one "capture lost" entry.
    EXPECT_EQ(dlg.SetCapture(), nullptr);
    EXPECT_EQ(CWnd::GetCapture(), &dlg);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(dlg.log, std::vector<std::string>{"capture lost"});
}

TEST_F(WindowTest, ProgramIconOnTheWindowAndDrawnIntoADc)
{
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(testdlg::kDialog));
    CWinApp app;
    // Loading the same id twice returns the same handle.
    HICON icon = app.LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(app.LoadIcon(128), icon) << "loaded once";
    // Returns the previously set big icon, which is none yet.
    EXPECT_EQ(dlg.SetIcon(icon, TRUE), nullptr);
    dlg.SetIcon(icon, FALSE);
    EXPECT_EQ(dlg.GetIcon(TRUE), icon);
    EXPECT_FALSE(dlg.Widget()->windowIcon().isNull());
    EXPECT_FALSE(dlg.IsIconic());
    // A dialog that is not minimised answers 0 to WM_QUERYDRAGICON.
    EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON, 0, 0), 0);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(&dc, 40, 40);
    dc.SelectObject(&canvas);
    dc.FillSolidRect(0, 0, 40, 40, RGB(1, 2, 3));
    // The icon is drawn at 4,4: its key-coloured corner leaves the fill, while a pixel further
    // inside it changes.
    ASSERT_TRUE(DrawIcon(dc.GetSafeHdc(), 4, 4, icon));
    EXPECT_EQ(dc.GetPixel(4, 4), RGB(1, 2, 3)) << "the icon's key colour leaves the DC as it was";
    EXPECT_NE(dc.GetPixel(20, 22), RGB(1, 2, 3));
}

TEST_F(WindowTest, EachProgramFindsItsOwnResourcesUnderSharedIds)
{
    constexpr UINT kShared = 9129;
    ui::DialogTemplate wait, login;
    // Both programs register a template and a string under the same id, so lookup without a
    // selected program finds nothing.
    wait.id = login.id = kShared;
    wait.caption = L"wait";
    login.caption = L"login";
    ui::RegisterDialogTemplate(L"Seelar", wait);
    ui::RegisterDialogTemplate(L"Tillwork", login);
    ui::RegisterStrings(L"Seelar", {{kShared, L"seelar text"}});
    ui::RegisterStrings(L"Tillwork", {{kShared, L"tillwork text"}});
    EXPECT_EQ(ui::FindDialogTemplate(kShared), nullptr) << "two programs have it and none is selected";
    for (const wchar_t* program : {L"Tillwork", L"Seelar"}) {
        ui::SelectProgram(program);
        EXPECT_EQ(std::wstring(ui::FindDialogTemplate(kShared)->caption),
                  program == std::wstring(L"Seelar") ? L"wait" : L"login");
        EXPECT_EQ(std::wstring(ui::FindString(kShared)),
                  program == std::wstring(L"Seelar") ? L"seelar text" : L"tillwork text");
        EXPECT_NE(ui::FindDialogTemplate(testdlg::kDialog), nullptr) << "the common set stays visible";
    }
    // Clears the selection so later tests look up only the common set.
    ui::SelectProgram(L"");
}

TEST_F(WindowTest, AStartedProgramReportsItsFirstIdle)
{
    // Waits up to 60 s for the child's first idle, then kills it and waits for it to exit so it is
    // reaped.
    auto child = win::StartedProcess::Start(UI_IDLE_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->WaitForInputIdle(60000), win::StartedProcess::kIdle);
    kill(child->pid(), SIGKILL);
    EXPECT_TRUE(child->WaitForExit(60000));
}

TEST_F(WindowTest, WorkerThreadsRunAndJoin)
{
    std::atomic<int> ran{0};
    // The thread stores 1 through its argument and returns 9 as its exit code. Join waits for it,
    // and the caller deletes the thread object afterwards.
    CWinThread* thread = AfxBeginThread(
        [](LPVOID p) -> UINT {
            static_cast<std::atomic<int>*>(p)->store(1);
            return 9;
        },
        &ran);
    thread->Join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(thread->ExitCode(), 9u);
    delete thread;
}

}  // namespace
