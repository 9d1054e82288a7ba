// Tillwork's main dialog headless, against portal_sim over real TLS and with the test child as the listed
// program: sign-in outcomes and their messages, the camera box, the launch with its hand-off, a program
// that never gets ready, a missing program. The wait dialog runs on the virtual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "code_page.h"
#include "connection.h"
#include "handoff_block.h"
#include "native_path.h"
#include "portal_api.h"
#include "resources.h"
#include "secret_store_session.h"
#include "tillwork_folder.h"
#include "tillwork_dlg.h"
#include "tillwork_resources.h"
#include "ui_driver.h"
#include "winhttp.h"

namespace {

using namespace std::chrono_literals;
using namespace tillwork;

// Runs script on the UI thread once a dialog of the template is shown (re-posting itself until then, for
// a minute at most).
void WhenShown(UINT templateId, std::function<void()> script,
               std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::now() + 60s)
{
    uitest::WhileModal([=] {
        if (uitest::FindDialog(templateId))
            script();
        else if (std::chrono::steady_clock::now() < limit)
            WhenShown(templateId, script, limit);
        else
            ADD_FAILURE() << "dialog " << templateId << " never shown";
    });
}

// Runs the test's script inside the dialog's modal loop; the dialog ends afterwards even when a fatal
// assertion cut the script short.
void RunModal(CTillworkDlg& dialog, std::function<void()> script)
{
    uitest::WhileModal([&dialog, script] {
        script();
        if (dialog.GetSafeHwnd())
            dialog.EndDialog(0);
    });
    dialog.DoModal();
}

// Plays the shown wait dialog through (the worker runs for real meanwhile) until it has ended.
void PlayWaitDialog()
{
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (uitest::FindDialog(CWaitDlg::kTillworkTemplate) && std::chrono::steady_clock::now() < limit) {
        uitest::Advance(60);
        uitest::Process();
        std::this_thread::sleep_for(1ms);
    }
}

class TillworkDialog : public TillworkFolder {
protected:
    void SetUp() override
    {
        TillworkFolder::SetUp();
        uitest::AnswerMessageBoxes(IDOK, &messages_);
    }
    void TearDown() override
    {
        uitest::ResetMessageBoxes();
        TillworkFolder::TearDown();
    }

    CWnd* Page(UINT templateId) { return uitest::FindDialog(templateId); }
    // Types the credentials and signs in; returns the message shown (empty: none).
    std::wstring SignIn(const std::wstring& email, const std::wstring& password)
    {
        CWnd* page = Page(IDD_LOGIN);
        uitest::Control(page, IDC_EMAIL)->SetWindowText(email.c_str());
        uitest::Control(page, IDC_PASSWORD)->SetWindowText(password.c_str());
        messages_.clear();
        WhenShown(CWaitDlg::kTillworkTemplate, PlayWaitDialog);
        uitest::Click(uitest::Control(page, IDC_LOGIN));
        uitest::Process();
        return messages_.empty() ? L"" : messages_.back().text;
    }

    NoSecretStore noStore_;
    std::vector<ui::MessageBoxRequest> messages_;
};

TEST_F(TillworkDialog, SignInOutcomes)
{
    const std::wstring notReachable = ui::FindString(IDS_NOT_REACHABLE), failed = ui::FindString(IDS_LOGIN_FAILED);
    CTillworkDlg dialog;
    RunModal(dialog, [&] {
        const struct {
            const wchar_t* email;
            const char* reply;  // canned reply of login.php, or nullptr
            std::wstring message;
            size_t requests;  // sent to login.php
        } cases[] = {
            {kEmail, "http401", failed, 1},          {L"", nullptr, notReachable, 0},
            {kEmail, "token-null", notReachable, 1}, {kEmail, "token-control", notReachable, 1},
            {kEmail, "html", notReachable, 1},       {kEmail, "hang", notReachable, 1},
        };
        for (const auto& c : cases) {
            server_.clearRequests();
            if (c.reply)
                api_.script(portal_sim::loginPath, *portal_sim::CannedReply(c.reply));
            SetHttpTimeouts({10000, 10000, std::strcmp(c.reply ? c.reply : "", "hang") == 0 ? 500 : 30000});
            EXPECT_EQ(SignIn(c.email, kPassword), c.message) << (c.reply ? c.reply : "(no request)");
            EXPECT_EQ(server_.requests(portal_sim::loginPath).size(), c.requests);
            EXPECT_NE(Page(IDD_LOGIN), nullptr);
            api_.clear(portal_sim::loginPath);
        }
        SetHttpTimeouts({});
        EXPECT_EQ(SignIn(kEmail, kPassword), L"");
        CWnd* launcher = Page(IDD_LUNCHER);
        ASSERT_NE(launcher, nullptr);
        EXPECT_EQ(Page(IDD_LOGIN), nullptr);
        CWnd* box = uitest::Control(launcher, IDC_CAMERA);
        auto* combo = static_cast<CComboBox*>(box);
        ASSERT_EQ(combo->GetCount(), 2);
        CString first, selected;
        combo->GetLBText(0, first);
        combo->GetLBText(combo->GetCurSel(), selected);
        EXPECT_EQ(first, CString(L"Attic : 66-77-88-99-AA-BB"));
        EXPECT_EQ(selected, CString(L"\u7384\u95A2 : 00-11-22-33-44-55"));
        uitest::Screenshot(dialog.m_pLuncherDlg, "tillwork_launcher_page");
        uitest::Screenshot(dialog.m_pLoginDlg, "tillwork_login_page");
        WhenShown(CWaitDlg::kTillworkTemplate, PlayWaitDialog);
        dialog.SendMessage(WM_CLOSE);
    });
    // Closing while signed in signed out first; the block went with the dialog.
    EXPECT_EQ(server_.requests(portal_sim::logoutPath).size(), 1u);
    EXPECT_FALSE(api_.tokenLive(api_.lastToken()));
    EXPECT_EQ(win::SharedMemory::Open(handoff::BlockName()), nullptr);
}

TEST_F(TillworkDialog, LaunchHandsOverAndComesBack)
{
    CTillworkDlg dialog;
    RunModal(dialog, [&] {
        ASSERT_EQ(SignIn(kEmail, kPassword), L"");
        CWnd* launcher = Page(IDD_LUNCHER);
        ASSERT_NE(launcher, nullptr);
        CRect outer;
        dialog.GetWindowRect(&outer);

        // The program runs: the launcher hides until it clears the running byte, then waits for its end.
        WhenShown(IDD_DUMMY, [&] {
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while ((Seen().size() != handoff::kSize || dialog.IsWindowVisible()) &&
                   std::chrono::steady_clock::now() < limit) {
                uitest::Process();
                std::this_thread::sleep_for(1ms);
            }
            std::vector<uint8_t> expected(handoff::kSize);
            handoff::Write(expected.data(), {dialog.m_pCameraManager->accessToken, 3600, L"CAMERA0UID0000000001",
                                             outer.Width(), outer.Height()});
            EXPECT_EQ(Seen(), std::string(expected.begin(), expected.end()));
            EXPECT_FALSE(dialog.IsWindowVisible());
            kill(SeenPid(), SIGUSR1);
            WhenShown(CWaitDlg::kTillworkTemplate, [&] {
                EXPECT_TRUE(dialog.IsWindowVisible());
                auto block = win::SharedMemory::Open(handoff::BlockName(), handoff::kSize);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(block->data()), 132), std::string(132, '\0'));
                kill(SeenPid(), SIGUSR2);
                PlayWaitDialog();
            });
        });
        uitest::Click(uitest::Control(launcher, IDC_FIRST_APP + kReady));
        uitest::Process();
        EXPECT_TRUE(messages_.empty());
        EXPECT_TRUE(dialog.IsWindowVisible());

        // A program that never gets ready: message 1200, the launcher usable, the program reaped at its end.
        ForgetSeen();
        CTillworkDlg::SetIdleWait([](win::StartedProcess& p, int ms) { return p.WaitForInputIdle(ms); }, 200);
        uitest::Click(uitest::Control(launcher, IDC_FIRST_APP + kNever));
        uitest::Process();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, ui::FindString(IDS_APP_BROKEN));
        ASSERT_TRUE(suite::WaitFor([&] { return std::filesystem::exists("seen"); }, 30s));
        const pid_t silent = SeenPid();
        ASSERT_GT(silent, 0);
        kill(silent, SIGUSR2);
        EXPECT_TRUE(suite::WaitFor([&] { return kill(silent, 0) != 0; }, 30s));  // reaped, not a zombie

        // A listed program that is missing: message 1200 and nothing started.
        EXPECT_FALSE(uitest::Enabled(uitest::Control(launcher, IDC_FIRST_APP + kMissing)));
        dialog.SendMessage(WM_LAUNCH_APP, 0, kMissing);
        EXPECT_EQ(messages_.size(), 2u);
    });
    CTillworkDlg::SetIdleWait([](win::StartedProcess& p, int ms) { return p.WaitForInputIdle(ms); }, 30000);
}

}  // namespace
