// The wait dialog and its handshake with the owner and the worker, on the virtual clock.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "host_dialog.h"
#include "ui_driver.h"
#include "wait_dlg.h"

namespace {

// Each animation frame of our artwork has a centre disc of its own colour.
COLORREF FrameColour(int frame) { return RGB(4 * frame, 128, 192); }

// Each test registers the templates, shows the owner and uses one wait dialog built on the Seelar
// template.
class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CWaitDlg::RegisterTemplates();
        host::RegisterTemplate();
        // The owner is created and shown without a modal loop; the wait dialog then runs modally
        // over it.
        ASSERT_TRUE(owner.Create(host::kTemplate));
        owner.ShowWindow(SW_SHOW);
        uitest::Process();
    }
    void Arm(int param = 0)
    {
        // A nonzero m_nMessage is what makes the shown dialog start its animation. The dialog
        // clears it after the hand-back and on destroy, so each run must arm again.
        wait.m_pOwnerWnd = &owner;
        wait.m_nMessage = host::kHandBack;
        wait.m_nParam = param;
    }
    // (60, 60) is the centre of the 120x120 client area, where each frame's disc lies.
    COLORREF Centre() { return uitest::PixelShown(uitest::FindDialog(CWaitDlg::kSeelarTemplate), 60, 60); }
    // The worker runs on its own thread; wait until it has reported.
    void AwaitWorker()
    {
        while (owner.worker.IsGoing())
            uitest::Process();
        // One more pass delivers the result the worker posted just before it stopped going.
        uitest::Process();
    }

    host::HostDialog owner;
    CWaitDlg wait{CWaitDlg::kSeelarTemplate, &owner};
};

TEST_F(WaitDialogTest, QuickSuccessPlaysOpeningHandsBackOnceThenFinishesWithOne)
{
    owner.worker.Start(&wait, [] { return TRUE; });
    Arm(77);
    int64_t start = 0, end = 0;
    uitest::WhileModal([&] {
        uitest::Process();
        start = ui::ClockNowMs();
        CWnd* shown = uitest::FindDialog(CWaitDlg::kSeelarTemplate);
        ASSERT_NE(shown, nullptr);
        CRect client;
        shown->GetClientRect(&client);
        EXPECT_EQ(client, CRect(0, 0, 120, 120));
        QImage before = uitest::Grab(shown);
        // Before the first timer step the back buffer holds only the key colour, so every sampled
        // pixel is see-through.
        for (int y = 0; y < 120; y += 7)
            for (int x = 0; x < 120; x += 7)
                ASSERT_EQ(qAlpha(before.pixel(x, y)), 0) << "see-through before the first step";
        for (int frame = 1; frame <= 24; ++frame) {
            uitest::Advance(60);
            ASSERT_EQ(Centre(), FrameColour(frame)) << "frame " << frame;
            if (frame == 1)
                uitest::Screenshot(shown, "wait_dialog_frame_01");
        }
        EXPECT_TRUE(owner.handBacks.empty());
        // The 25th step of 60 ms, at 1500 ms, posts the hand-back with the dialog's handle and the
        // parameter 77, then draws frame 5.
        uitest::Advance(60);
        ASSERT_EQ(owner.handBacks.size(), 1u);
        EXPECT_EQ(owner.handBacks[0].wParam, reinterpret_cast<WPARAM>(shown->GetSafeHwnd()));
        EXPECT_EQ(owner.handBacks[0].lParam, 77);
        EXPECT_EQ(owner.handBacks[0].atMs - start, 1500);
        EXPECT_EQ(Centre(), FrameColour(5));
        AwaitWorker();
        // The worker's success starts the finishing phase at frame 25. Then 16 steps of 93 ms show
        // frames 26 to 41, and the 17th step reaches 42 and ends with 1. The dialog therefore
        // lives 1500 + 17 * 93 = 3081 ms.
        for (int frame = 26; frame <= 41; ++frame) {
            uitest::Advance(93);
            ASSERT_EQ(Centre(), FrameColour(frame)) << "frame " << frame;
            if (frame == 30)
                uitest::Screenshot(shown, "wait_dialog_finishing");
        }
        // One millisecond before the 17th finishing step, the dialog must still be there.
        uitest::Advance(92);
        EXPECT_NE(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr);
        uitest::Advance(1);
        end = ui::ClockNowMs();
        EXPECT_EQ(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr);
    });
    EXPECT_EQ(wait.DoModal(), 1);
    EXPECT_EQ(end - start, 1500 + 17 * 93);
    EXPECT_EQ(owner.handBacks.size(), 1u);
    EXPECT_EQ(wait.m_nMessage, 0u);
}

TEST_F(WaitDialogTest, QuickFailureEndsWithTwoRightAfterTheHandBack)
{
    owner.worker.Start(&wait, [] { return FALSE; });
    Arm();
    int64_t start = 0;
    uitest::WhileModal([&] {
        uitest::Process();
        start = ui::ClockNowMs();
        // A failing worker's result ends the dialog with 2 right at the hand-back, with no
        // finishing frames.
        uitest::Advance(25 * 60);
        AwaitWorker();
        EXPECT_EQ(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr);
    });
    EXPECT_EQ(wait.DoModal(), 2);
    ASSERT_EQ(owner.handBacks.size(), 1u);
    EXPECT_EQ(owner.handBacks[0].atMs - start, 1500);
}

TEST_F(WaitDialogTest, LongOperationLoopsFramesFiveToTwentyFourAndHandsBackOnce)
{
    owner.goOnHandBack = false;
    Arm();
    uitest::WhileModal([&] {
        uitest::Process();
        uitest::Advance(25 * 60);  // hand-back, frame 5
        std::vector<int> expected;
        for (int step = 0; step < 45; ++step) {
            uitest::Advance(60);
            // After frame 24 the next step wraps to 5, so step 18 shows 24 and step 19 shows 5
            // again. The hand-back is not repeated because its message was cleared.
            int frame = 6 + step;
            while (frame > 24)
                frame -= 20;
            ASSERT_EQ(Centre(), FrameColour(frame)) << "step " << step;
        }
        EXPECT_EQ(owner.handBacks.size(), 1u);
        // The result may come at any frame, from any thread.
        HWND dialog = uitest::FindDialog(CWaitDlg::kSeelarTemplate)->GetSafeHwnd();
        // Posting from another thread with lParam 1 starts the finishing phase, which ends with 1
        // after 17 steps of 93 ms.
        std::thread([dialog] { ::PostMessage(dialog, CWaitDlg::kWaitEnd, 0, 1); }).join();
        uitest::Process();
        uitest::Advance(17 * 93);
    });
    EXPECT_EQ(wait.DoModal(), 1);
    EXPECT_EQ(owner.handBacks.size(), 1u);
}

TEST_F(WaitDialogTest, SecondRunStartsAgainAtFrameOneAndHandsBackAgain)
{
    owner.worker.Start(&wait, [] { return TRUE; });
    for (int run = 0; run < 2; ++run) {
        Arm(run);
        uitest::WhileModal([&] {
            uitest::Process();
            uitest::Advance(60);
            // OnWaitStart resets the frame, so the second run shows frame 1 first and posts its
            // own hand-back with lParam 1.
            EXPECT_EQ(Centre(), FrameColour(1)) << "run " << run;
            uitest::Advance(24 * 60);
            AwaitWorker();
            uitest::Advance(17 * 93);
        });
        EXPECT_EQ(wait.DoModal(), 1) << "run " << run;
    }
    ASSERT_EQ(owner.handBacks.size(), 2u);
    EXPECT_EQ(owner.handBacks[1].lParam, 1);
}

TEST_F(WaitDialogTest, KeysAndTheCloseCommandDoNothing)
{
    Arm();
    owner.goOnHandBack = false;
    uitest::WhileModal([&] {
        uitest::Process();
        CWnd* shown = uitest::FindDialog(CWaitDlg::kSeelarTemplate);
        // Keys, closing the widget and WM_CLOSE all leave the dialog up. Only kWaitEnd with lParam
        // 0 ends it here, with 2.
        for (UINT key : {VK_RETURN, VK_ESCAPE, VK_F1})
            uitest::PressKey(shown, key);
        shown->Widget()->close();
        shown->SendMessage(WM_CLOSE);
        uitest::Advance(300);
        EXPECT_NE(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr);
        shown->PostMessage(CWaitDlg::kWaitEnd, 0, 0);
    });
    EXPECT_EQ(wait.DoModal(), 2);
}

TEST_F(WaitDialogTest, MagentaPixelsAreOutsideTheMask)
{
    Arm();
    owner.goOnHandBack = false;
    uitest::WhileModal([&] {
        uitest::Process();
        uitest::Advance(3 * 60);
        CWnd* shown = uitest::FindDialog(CWaitDlg::kSeelarTemplate);
        QImage image = uitest::Grab(shown);
        int visible = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                ++visible;
                // Magenta is the key colour: Frame() fills with it and keys it out of the artwork,
                // so no visible pixel may have it.
                ASSERT_NE(p & 0xFFFFFF, 0xFF00FFu) << x << "," << y;
            }
        EXPECT_GT(visible, 1000);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        shown->PostMessage(CWaitDlg::kWaitEnd, 0, 0);
    });
    wait.DoModal();
}

TEST_F(WaitDialogTest, WithoutAMessageNoAnimationStarts)
{
    wait.m_pOwnerWnd = &owner;
    wait.m_nMessage = 0;
    uitest::WhileModal([&] {
        uitest::Process();
        // With m_nMessage 0 no kWaitStart is posted, so no timer runs, nothing is handed back and
        // the centre stays transparent.
        uitest::Advance(2000);
        EXPECT_TRUE(owner.handBacks.empty());
        EXPECT_EQ(qAlpha(uitest::Grab(uitest::FindDialog(CWaitDlg::kSeelarTemplate)).pixel(60, 60)), 0);
        uitest::FindDialog(CWaitDlg::kSeelarTemplate)->PostMessage(CWaitDlg::kWaitEnd, 0, 0);
    });
    EXPECT_EQ(wait.DoModal(), 2);
}

// The owner answers each result with the next go at once, as a dialog that starts its next operation from
// the previous one's result does.
class ChainedGoes : public CWaitDlg {
public:
    COperationsWorker* worker = nullptr;
    int wanted = 0;
    int results = 0;

protected:
    // This replaces CWaitDlg's kWaitEnd handler, so the dialog never ends. results counts from 1,
    // and Go is called for results 1 to 299; with the first Go, that makes 300 runs.
    LRESULT OnResult(WPARAM, LPARAM)
    {
        if (++results < wanted)
            worker->Go();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ChainedGoes, CWaitDlg)
ON_MESSAGE(CWaitDlg::kWaitEnd, &ChainedGoes::OnResult)
END_MESSAGE_MAP()

// A go given while the worker is still between posting its result and waiting again must start the next
// run. On one core the worker is often preempted right after posting, which is when a go was lost.
TEST_F(WaitDialogTest, AGoGivenAsTheResultArrivesStartsTheNextRun)
{
    // The old mask is kept so the process's affinity can be restored at the end.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the worker started below inherits it

    ChainedGoes chain;
    chain.worker = &owner.worker;
    chain.wanted = 300;
    ASSERT_TRUE(chain.Create(CWaitDlg::kSeelarTemplate, &owner));
    std::atomic<int> runs{0};
    // Each run returns FALSE and is counted; the count must equal wanted once the worker stops.
    owner.worker.Start(&chain, [&] {
        ++runs;
        return FALSE;
    });
    // The UI thread sleeps until something arrives, as a program's does, so the worker's post wakes it; the
    // timer only lets the loop see a stall.
    QTimer tick;
    tick.start(100);
    owner.worker.Go();
    int seen = 0;
    auto progress = std::chrono::steady_clock::now();
    while (chain.results < chain.wanted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (chain.results != seen) {
            seen = chain.results;
            progress = std::chrono::steady_clock::now();
        }
        // A gap of 20 s between results counts as a lost go.
        ASSERT_LT(std::chrono::steady_clock::now() - progress, std::chrono::seconds(20))
            << "no run after result " << seen << ": its go was lost";
    }
    owner.worker.Stop();
    EXPECT_EQ(runs.load(), chain.wanted);
    chain.DestroyWindow();
    sched_setaffinity(0, sizeof before, &before);
}

}  // namespace
