// Tillwork's main dialog in real windows (a private X server with a window manager), against portal_sim
// and the test child: keys typed into the edits, Enter and clicks through the X server, message boxes
// answered with Enter, the window manager's close, and the launcher as a process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

// Before Qt, whose keyword macros the message bus headers do not survive.
#include "secret_store_session.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "child_process.h"
#include "code_page.h"
#include "credential_bytes.h"
#include "connection.h"
#include "launcher_settings.h"
#include "portal_requests.h"
#include "resources.h"
#include "secret_store.h"
#include "shared_memory.h"
#include "tillwork_dlg.h"
#include "tillwork_folder.h"
#include "ui_driver.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using namespace tillwork;

// A step of a flow that runs inside modal loops the test's own code sits below (the wait dialog, a
// message box, the dummy dialog while a program runs): it is polled from whichever loop turns.
struct Step {
    std::function<bool()> ready;
    std::function<void()> action;
};

// Runs fn unless it would nest in another such run at the same event loop level (events processed while
// it waits for a helper program, say); a modal loop opened inside it is a level of its own, where it runs.
// False when it did not run.
bool RunUnnested(const std::function<void()>& fn)
{
    static int busyLevel = -1;
    const int level = QThread::currentThread()->loopLevel();
    if (level <= busyLevel)
        return false;
    const int outer = std::exchange(busyLevel, level);
    fn();
    busyLevel = outer;
    return true;
}

// Runs the steps in order, each once it is ready; done counts those run. A step not ready within the
// safety bound fails the test and stops the flow.
std::shared_ptr<size_t> RunSteps(std::vector<Step> steps)
{
    auto done = std::make_shared<size_t>(0);
    auto limit = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now() + 60s);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [steps, done, limit, weak = std::weak_ptr<std::function<void()>>(poll)] {
        auto self = weak.lock();
        if (*done == steps.size() || !self)
            return;
        // The next poll is set first: the step may open a modal loop of its own.
        QTimer::singleShot(5, [self] { (*self)(); });
        RunUnnested([&] {
            if (steps[*done].ready()) {
                *limit = std::chrono::steady_clock::now() + 60s;
                steps[(*done)++].action();
            } else if (std::chrono::steady_clock::now() > *limit) {
                ADD_FAILURE() << "step " << *done << " never became ready";
                *done = steps.size();
            }
        });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
    return done;
}

QMessageBox* ActiveBox() { return qobject_cast<QMessageBox*>(QApplication::activeWindow()); }

// A step that answers the message box with Enter through the X server and keeps its text (and a
// screenshot of it, when named).
Step AnswerBox(std::wstring* text, std::string screenshot = {})
{
    return {[] { return ActiveBox() != nullptr; },
            [text, screenshot] {
                *text = ActiveBox()->text().toStdWString();
                if (!screenshot.empty())
                    xtest::ScreenShot(screenshot);
                xtest::Key("Return");
            }};
}

void TypeText(const std::wstring& text)
{
    if (!text.empty())
        xtest::Run("xdotool", {"type", "--clearmodifiers", QString::fromStdWString(text)});
}

QPoint Middle(CWnd* wnd) { return QPoint(wnd->Widget()->width() / 2, wnd->Widget()->height() / 2); }

// The window of a process as the window manager lists it (a program has unmanaged helper windows as
// well); empty when none showed.
QString ManagedWindowOf(pid_t pid)
{
    QString window;
    xtest::WaitUntil([&] {
        for (const QString& line : xtest::Run("wmctrl", {"-lp"}).split('\n')) {
            const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
            if (fields.size() >= 3 && fields[2] == QString::number(pid))
                window = fields[0];
        }
        return !window.isEmpty();
    });
    return window;
}

class TillworkInARealWindow : public TillworkFolder {
protected:
    void SetUp() override
    {
        TillworkFolder::SetUp();
        PlayWaitDialogs();
    }
    void TearDown() override
    {
        *clockRuns_ = false;
        SecretStoreCall::SetWait(5000);
        SetHttpTimeouts({});
        CTillworkDlg::SetIdleWait([](win::StartedProcess& p, int ms) { return p.WaitForInputIdle(ms); }, 30000);
        TillworkFolder::TearDown();
    }

    // The wait dialog animates on the virtual clock: it runs on while one is shown, from whichever modal
    // loop turns.
    void PlayWaitDialogs()
    {
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [runs = clockRuns_, weak = std::weak_ptr<std::function<void()>>(tick)] {
            auto self = weak.lock();
            if (!*runs || !self)
                return;
            QTimer::singleShot(2, [self] { (*self)(); });
            RunUnnested([] {
                if (uitest::FindDialog(CWaitDlg::kTillworkTemplate))
                    uitest::Advance(60);
            });
        };
        QTimer::singleShot(0, [tick] { (*tick)(); });
    }

    // Runs script in the main dialog's modal loop once its window is active; afterwards the dialog is
    // ended unless the script ended it. DoModal's result.
    INT_PTR RunLauncher(CTillworkDlg& dialog, const std::function<void()>& script, bool scriptEndsIt = false)
    {
        uitest::WhileModal([&] {
            if (xtest::Activate(&dialog))
                script();
            else
                ADD_FAILURE() << "the launcher never became the active window";
            if (!scriptEndsIt || HasFailure())
                dialog.EndDialog(0);
        });
        return dialog.DoModal();
    }

    CWnd* Page(UINT templateId) { return uitest::FindDialog(templateId); }
    CButton* PasswordBox() { return static_cast<CButton*>(uitest::Control(Page(IDD_LOGIN), IDC_SAVE_PASSWORD)); }
    CWnd* AppButton(int app) { return uitest::Control(Page(IDD_LUNCHER), IDC_FIRST_APP + app); }

    // Replaces the edit's text through the keyboard. The X server sends keys to the window that has the focus
    // when it takes them: the click must have moved the focus first, and the old text be gone before the new
    // is typed, or on a busy machine the keys land elsewhere and the text is typed after the old.
    static void Retype(CWnd* edit, const std::wstring& text)
    {
        xtest::Click(edit, QPoint(4, 4));
        EXPECT_TRUE(xtest::WaitUntil([&] {
            CWnd* focus = CWnd::GetFocus();
            return focus && focus->GetSafeHwnd() == edit->GetSafeHwnd();
        }));
        xtest::Key("ctrl+a");
        xtest::Key("BackSpace");
        EXPECT_TRUE(xtest::WaitUntil([&] { return uitest::Text(edit).IsEmpty(); }));
        TypeText(text);
    }
    // Types the credentials into the login page and presses Enter in the password edit; returns the
    // message shown (empty: none; the launcher page is then shown). With boxAfterSignIn, a box that comes
    // over the launcher page is waited for as well.
    std::wstring SignInByKeys(const std::wstring& email, const std::wstring& password, bool boxAfterSignIn = false)
    {
        CWnd* page = Page(IDD_LOGIN);
        Retype(uitest::Control(page, IDC_EMAIL), email);
        Retype(uitest::Control(page, IDC_PASSWORD), password);
        auto message = std::make_shared<std::wstring>();
        auto answered = RunSteps({AnswerBox(message.get())});
        xtest::Key("Return");
        EXPECT_TRUE(
            xtest::WaitUntil([&] { return *answered == 1 || (!boxAfterSignIn && Page(IDD_LUNCHER) != nullptr); }));
        if (message->empty())
            *answered = 1;  // no box: the flow ends
        // Whichever ended it, no key sent later may still be on its way to the box.
        xtest::Settle();
        return *message;
    }
    // Signs out with a click on the sign-out button; true when the login page is back.
    bool SignOutByClick()
    {
        xtest::Click(uitest::Control(Page(IDD_LUNCHER), IDC_LOGOUT), QPoint(20, 10));
        return xtest::WaitUntil([&] { return Page(IDD_LOGIN) != nullptr && Page(IDD_LUNCHER) == nullptr; });
    }
    // The settings and file of a sign-in that remembered the address and the password.
    static void RememberedBoth()
    {
        std::ofstream("LuncherParam", std::ios::binary) << credential_bytes::NewForm(kEmail);
        std::ofstream("TillworkApp.ini") << "[AppInfo]\r\nSaveLoginName=1\r\nSavePassword=1\r\n";
    }
    // The login page once the store has given no password for them: the address shown, the password box
    // unticked over an empty field.
    void ExpectOnlyTheAddress()
    {
        CWnd* page = Page(IDD_LOGIN);
        EXPECT_EQ(uitest::Text(uitest::Control(page, IDC_EMAIL)), CString(kEmail));
        EXPECT_TRUE(xtest::WaitUntil([&] { return PasswordBox()->GetCheck() == 0; }));
        EXPECT_EQ(uitest::Text(uitest::Control(page, IDC_PASSWORD)), CString());
    }
    static std::string BlockNow()
    {
        auto block = win::SharedMemory::Open(handoff::BlockName(), handoff::kSize);
        return block ? std::string(reinterpret_cast<const char*>(block->data()), handoff::kSize) : "(none)";
    }

    std::shared_ptr<bool> clockRuns_ = std::make_shared<bool>(true);
    NoSecretStore noStore_;
};

TEST_F(TillworkInARealWindow, SignInOutcomesCameraBoxAndSignOut)
{
    const std::wstring notReachable = ui::FindString(IDS_NOT_REACHABLE), failed = ui::FindString(IDS_LOGIN_FAILED);
    CTillworkDlg dialog;
    RunLauncher(dialog, [&] {
        const struct {
            const char* what;
            const wchar_t* email;
            const wchar_t* password;
            const char* reply;  // canned reply of login.php, or nullptr
            bool portalDown;
            std::wstring message;
            size_t requests;  // sent to login.php
        } cases[] = {
            {"wrong password", kEmail, L"wrong", nullptr, false, failed, 1},
            {"empty e-mail address", L"", kPassword, nullptr, false, notReachable, 0},
            {"reply without a token", kEmail, kPassword, "token-missing", false, notReachable, 1},
            {"null token", kEmail, kPassword, "token-null", false, notReachable, 1},
            {"token with control characters", kEmail, kPassword, "token-control", false, notReachable, 1},
            {"web page", kEmail, kPassword, "html", false, notReachable, 1},
            {"portal down", kEmail, kPassword, nullptr, true, notReachable, 0},
            {"stalled reply", kEmail, kPassword, "hang", false, notReachable, 1},
        };
        const CWideString portalUrl = dialog.m_pCameraManager->portal->baseUrl;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            server_.clearRequests();
            if (c.reply)
                api_.script(portal_sim::loginPath, *portal_sim::CannedReply(c.reply));
            dialog.m_pCameraManager->portal->baseUrl = c.portalDown ? CWideString(L"https://127.0.0.1:1") : portalUrl;
            SetHttpTimeouts({10000, 10000, c.reply && std::string(c.reply) == "hang" ? 500 : 30000});
            EXPECT_EQ(SignInByKeys(c.email, c.password), c.message);
            EXPECT_EQ(server_.requests(portal_sim::loginPath).size(), c.requests);
            // The page stays with the typed texts, and the focus comes back to it from the box.
            CWnd* page = Page(IDD_LOGIN);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(uitest::Text(uitest::Control(page, IDC_EMAIL)), CString(c.email));
            EXPECT_TRUE(xtest::WaitUntil([&] {
                CWnd* focus = CWnd::GetFocus();
                return focus && focus->GetParent() && focus->GetParent()->GetSafeHwnd() == page->GetSafeHwnd();
            }));
            api_.clear(portal_sim::loginPath);
            server_.releaseHung();
        }
        dialog.m_pCameraManager->portal->baseUrl = portalUrl;
        SetHttpTimeouts({});
        server_.clearRequests();
        xtest::ScreenShot("x_tillwork_login_page");

        // Signed in: the cameras sorted, the remembered one selected, its Japanese name intact.
        ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
        CWnd* launcher = Page(IDD_LUNCHER);
        ASSERT_NE(launcher, nullptr);
        EXPECT_EQ(Page(IDD_LOGIN), nullptr);
        auto* box = static_cast<CComboBox*>(uitest::Control(launcher, IDC_CAMERA));
        ASSERT_EQ(box->GetCount(), 2);
        CString first, selected;
        box->GetLBText(0, first);
        box->GetLBText(box->GetCurSel(), selected);
        EXPECT_EQ(first, CString(L"Attic : 66-77-88-99-AA-BB"));
        EXPECT_EQ(selected, CString(L"\u7384\u95A2 : 00-11-22-33-44-55"));
        EXPECT_TRUE(uitest::Enabled(AppButton(kReady)));
        EXPECT_FALSE(uitest::Enabled(AppButton(kMissing)));
        xtest::ScreenShot("x_tillwork_launcher_page");

        // The form's bytes: &, =, + and @ encoded, the zero byte last; the token as a bearer header.
        const auto login = server_.requests(portal_sim::loginPath);
        ASSERT_EQ(login.size(), 1u);
        const std::string deviceId = win::WideToNarrow(GetDeviceId().str());
        EXPECT_EQ(login[0].body, "apiKey=" + std::string(kApiKey) + "&appId=50&osType=0&deviceId=" + deviceId +
                                     "&email=user%2B1%40example.com&password=p%26s%3Dw%2Bd" + std::string(1, '\0'));
        EXPECT_EQ(login[0].header("content-type"), "application/x-www-form-urlencoded");
        const std::string token = api_.lastToken();
        EXPECT_EQ(server_.requests(portal_sim::cameraListPath).at(0).header("Authorization"), "Bearer " + token);

        // Sign-out: the session closed with the same bearer header, the block all zeros, the login page back.
        ASSERT_TRUE(SignOutByClick());
        const auto logout = server_.requests(portal_sim::logoutPath);
        ASSERT_EQ(logout.size(), 1u);
        EXPECT_EQ(logout[0].header("Authorization"), "Bearer " + token);
        EXPECT_TRUE(logout[0].body.empty());
        EXPECT_FALSE(api_.tokenLive(token));
        EXPECT_EQ(BlockNow(), std::string(handoff::kSize, '\0'));
    });
}

TEST_F(TillworkInARealWindow, LaunchesHideTheLauncherUntilTheProgramIsDone)
{
    CTillworkDlg dialog;
    RunLauncher(dialog, [&] {
        ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
        CRect outer;
        dialog.GetWindowRect(&outer);
        std::vector<uint8_t> expected(handoff::kSize);
        ASSERT_TRUE(handoff::Write(expected.data(), {dialog.m_pCameraManager->accessToken, 3600,
                                                     L"CAMERA0UID0000000001", outer.Width(), outer.Height()}));
        const std::string zeros(132, '\0');

        // A program that clears the running byte, and one that crashes without: the launcher hides while
        // it runs and comes back; the token and camera id do not outlive the run.
        for (App app : {kReady, kCrash}) {
            SCOPED_TRACE(app == kReady ? "ready" : "crash");
            ForgetSeen();
            std::string seen, afterRun;
            auto done = RunSteps({
                {[&] { return Seen().size() == handoff::kSize && !dialog.IsWindowVisible(); },
                 [&] {
                     seen = Seen();
                     kill(SeenPid(), SIGUSR1);
                 }},
                {[&] {
                     // The ready one still runs: the wait dialog is up over the launcher until it ends.
                     return dialog.IsWindowVisible() &&
                            (app == kCrash || uitest::FindDialog(CWaitDlg::kTillworkTemplate) != nullptr);
                 },
                 [&] {
                     afterRun = BlockNow();
                     if (app == kReady) {
                         // The launcher is the wait dialog's disabled owner: a click on a button starts nothing.
                         xtest::Click(AppButton(kReady), Middle(AppButton(kReady)));
                         xtest::Settle();
                     }
                     kill(SeenPid(), SIGUSR2);  // the crashed one is gone already
                 }},
            });
            xtest::Click(AppButton(app), Middle(AppButton(app)));
            ASSERT_TRUE(xtest::WaitUntil([&] {
                return *done == 2 && !uitest::FindDialog(CWaitDlg::kTillworkTemplate) &&
                       dialog.Widget()->isActiveWindow();
            }));
            EXPECT_EQ(seen, std::string(expected.begin(), expected.end()));
            EXPECT_EQ(afterRun.substr(handoff::kTokenCount, 132), zeros);
            EXPECT_EQ(afterRun.substr(handoff::kCameraIdCount, 132), zeros);
            ASSERT_TRUE(xtest::Settle());
            EXPECT_TRUE(dialog.IsWindowVisible()) << "started again";
            EXPECT_EQ(Seen(), seen);
        }

        // A program that never gets ready: message 1200 answered with Enter, the launcher usable again,
        // the program reaped when it ends.
        ForgetSeen();
        CTillworkDlg::SetIdleWait([](win::StartedProcess& p, int ms) { return p.WaitForInputIdle(ms); }, 300);
        std::wstring message;
        auto answered = RunSteps({AnswerBox(&message, "x_tillwork_app_broken")});
        xtest::Click(AppButton(kNever), Middle(AppButton(kNever)));
        ASSERT_TRUE(xtest::WaitUntil([&] { return *answered == 1; }));
        xtest::Settle();
        EXPECT_EQ(message, ui::FindString(IDS_APP_BROKEN));
        ASSERT_TRUE(xtest::WaitUntil([&] { return SeenPid() > 0; }));
        const pid_t never = SeenPid();
        EXPECT_TRUE(xtest::WaitUntil([&] { return dialog.Widget()->isActiveWindow() != FALSE; }));
        EXPECT_EQ(BlockNow().substr(handoff::kTokenCount, 132), zeros);
        kill(never, SIGUSR2);
        EXPECT_TRUE(xtest::WaitUntil([&] { return kill(never, 0) != 0; }));  // reaped, not a zombie

        // The missing program's button is disabled: a click on it starts nothing and shows nothing.
        ForgetSeen();
        xtest::Click(AppButton(kMissing), Middle(AppButton(kMissing)));
        ASSERT_TRUE(xtest::Settle());
        EXPECT_EQ(ActiveBox(), nullptr);
        EXPECT_TRUE(dialog.IsWindowVisible());
        xtest::ScreenShot("x_tillwork_after_launches");

        // Message 1200 and no program started: a token longer than its area, and a program file gone since
        // its button was made.
        const CWideString token = dialog.m_pCameraManager->accessToken;
        const struct {
            const char* what;
            std::function<void()> spoil, mend;
        } refusals[] = {
            {"token of 128 bytes", [&] { dialog.m_pCameraManager->accessToken = std::wstring(128, L'T'); },
             [&] { dialog.m_pCameraManager->accessToken = token; }},
            {"program file gone", [] { std::filesystem::rename("child", "child.away"); },
             [] { std::filesystem::rename("child.away", "child"); }},
        };
        for (const auto& r : refusals) {
            SCOPED_TRACE(r.what);
            r.spoil();
            message.clear();
            answered = RunSteps({AnswerBox(&message)});
            xtest::Click(AppButton(kReady), Middle(AppButton(kReady)));
            ASSERT_TRUE(xtest::WaitUntil([&] { return *answered == 1; }));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_EQ(message, ui::FindString(IDS_APP_BROKEN));
            EXPECT_FALSE(std::filesystem::exists("seen.pid"));
            EXPECT_EQ(BlockNow().substr(handoff::kTokenCount, 132), zeros);
            EXPECT_TRUE(dialog.IsWindowVisible());
            r.mend();
        }
    });
}

// Buttons follow the cameras: a sign-in without cameras disables them all (nothing to hand over), a later
// one with cameras makes the usable ones work again.
TEST_F(TillworkInARealWindow, ButtonsFollowTheCamerasOfEachSignIn)
{
    auto account = [&](bool withCameras) {
        portal_sim::PortalAccount a{"user+1@example.com", "p&s=w+d", {}, kApiKey};
        if (withCameras)
            a.cameras = {{"CAMERA0UID0000000001", "Attic", "66-77-88-99-AA-BB", 50, 0, "user+1@example.com"}};
        api_.account(a);
    };
    CTillworkDlg dialog;
    RunLauncher(dialog, [&] {
        for (bool withCameras : {false, true}) {
            SCOPED_TRACE(withCameras ? "cameras" : "none");
            account(withCameras);
            ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
            EXPECT_EQ(static_cast<CComboBox*>(uitest::Control(Page(IDD_LUNCHER), IDC_CAMERA))->GetCount(),
                      withCameras ? 1 : 0);
            for (App app : {kReady, kNever, kCrash})
                EXPECT_EQ(uitest::Enabled(AppButton(app)), withCameras) << app;
            EXPECT_FALSE(uitest::Enabled(AppButton(kMissing)));
            ASSERT_TRUE(SignOutByClick());
        }
    });
}

// A camera id from the portal with a control character is not handed over: the program would read it cut
// at a zero and connect to another camera than the one chosen. Message 1200, nothing started.
TEST_F(TillworkInARealWindow, CameraIdWithControlCharactersStartsNothing)
{
    CTillworkDlg dialog;
    RunLauncher(dialog, [&] {
        for (const std::string& id : {std::string("QLXA\0EVIL", 9), std::string("CAMERA0UID\r\n0000000001")}) {
            SCOPED_TRACE(testing::PrintToString(id));
            api_.account({"user+1@example.com",
                          "p&s=w+d",
                          {{id, "Attic", "00-11-22-33-44-55", 50, 0, "user+1@example.com"}},
                          kApiKey});
            ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
            ForgetSeen();
            std::wstring message;
            auto answered = RunSteps({AnswerBox(&message)});
            xtest::Click(AppButton(kReady), Middle(AppButton(kReady)));
            ASSERT_TRUE(xtest::WaitUntil([&] { return *answered == 1; }));
            ASSERT_TRUE(xtest::Settle());
            EXPECT_EQ(message, ui::FindString(IDS_APP_BROKEN));
            EXPECT_FALSE(std::filesystem::exists("seen.pid"));
            EXPECT_EQ(BlockNow(), std::string(handoff::kSize, '\0'));
            EXPECT_TRUE(dialog.IsWindowVisible());
            ASSERT_TRUE(SignOutByClick());
        }
    });
}

TEST_F(TillworkInARealWindow, WindowManagersCloseWhileSignedInSignsOutAndEnds)
{
    CTillworkDlg dialog;
    const INT_PTR result = RunLauncher(
        dialog,
        [&] {
            EXPECT_FALSE(dialog.Widget()->windowIcon().isNull()) << "the program icon";
            ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
            xtest::CloseByWindowManager(&dialog);
        },
        true);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(server_.requests(portal_sim::logoutPath).size(), 1u);
    EXPECT_FALSE(api_.tokenLive(api_.lastToken()));
    EXPECT_EQ(win::SharedMemory::Open(handoff::BlockName()), nullptr);
}

// Remembered credentials, each combination of the two boxes, with a secret store and without: the file
// never holds the password (length 0), the store does; the fields after a sign-out and at the next start.
// Without a store a password to remember is refused: the user is told once, and the box is unticked.
TEST_F(TillworkInARealWindow, RememberedCredentialsInEveryCombination)
{
    // Without a store first: the process keeps its message bus connection once it has one.
    const struct {
        bool store, email, password;
    } cases[] = {
        {false, true, true}, {true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
    };
    std::optional<SecretStoreSession> store;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "store " << c.store << ", e-mail box " << c.email << ", password box "
                                        << c.password);
        if (c.store && !store) {
            store.emplace();
            ASSERT_TRUE(store->ready());
        }
        for (const wchar_t* key : {L"", kEmail})
            ClearSecret(CredentialPortal(), key);
        std::filesystem::remove("LuncherParam");
        std::ofstream("TillworkApp.ini") << "[AppInfo]\r\n";
        // The fields keep what was remembered, in the run and at the next start.
        const bool refused = c.password && !c.store;
        const std::wstring email = c.email ? kEmail : L"", kept = c.password && c.store ? kPassword : L"";
        auto fieldsAre = [&](const std::wstring& e, const std::wstring& p) {
            CWnd* page = Page(IDD_LOGIN);
            EXPECT_EQ(uitest::Text(uitest::Control(page, IDC_EMAIL)), CString(e.c_str()));
            // A remembered password comes from the store once it has answered.
            EXPECT_TRUE(xtest::WaitUntil(
                [&] { return uitest::Text(uitest::Control(page, IDC_PASSWORD)) == CString(p.c_str()); }));
            EXPECT_EQ(static_cast<CButton*>(uitest::Control(page, IDC_SAVE_EMAIL))->GetCheck(), c.email);
            EXPECT_EQ(static_cast<CButton*>(uitest::Control(page, IDC_SAVE_PASSWORD))->GetCheck(),
                      c.password && !refused);
        };
        {
            CTillworkDlg dialog;
            RunLauncher(dialog, [&] {
                // The boxes by keyboard: Tab from the e-mail edit reaches each box in template order.
                CWnd* page = Page(IDD_LOGIN);
                xtest::Click(uitest::Control(page, IDC_EMAIL), QPoint(4, 4));
                for (bool wanted : {c.email, c.password}) {
                    xtest::Key("Tab");
                    if (wanted)
                        xtest::Key("space");
                    xtest::Key("Tab");
                }
                auto checked = [&](int box) { return static_cast<CButton*>(uitest::Control(page, box))->GetCheck(); };
                ASSERT_TRUE(xtest::WaitUntil(
                    [&] { return checked(IDC_SAVE_EMAIL) == c.email && checked(IDC_SAVE_PASSWORD) == c.password; }));
                EXPECT_EQ(SignInByKeys(kEmail, kPassword, refused),
                          refused ? ui::FindString(IDS_PASSWORD_NOT_KEPT) : L"");
                ASSERT_TRUE(xtest::WaitUntil([&] { return Page(IDD_LUNCHER) != nullptr; }));
                EXPECT_EQ(FileBytes("LuncherParam"), credential_bytes::NewForm(email));
                // The store is asked after the sign-in, off the window's thread.
                EXPECT_TRUE(
                    xtest::WaitUntil([&] { return LookupSecret(CredentialPortal(), email).value_or(L"") == kept; }));
                EXPECT_EQ(LoadSavePassword(), c.password && !refused);
                ASSERT_TRUE(SignOutByClick());
                fieldsAre(email, kept);
            });
        }
        CTillworkDlg restarted;
        RunLauncher(restarted, [&] { fieldsAre(email, kept); });
    }
}

// The password box at start says what the store gave: nothing from no store at all, and nothing from a
// store whose password for the address is longer than any a user could type (several megabytes would
// become a password of millions of characters in the edit).
TEST_F(TillworkInARealWindow, BoxAtStartIsUntickedWhenNoPasswordIsRemembered)
{
    const struct {
        const char* what;
        bool store;
    } cases[] = {{"no store", false}, {"password of 4 MiB in the store", true}};
    std::optional<SecretStoreSession> store;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.store) {
            store.emplace();
            ASSERT_TRUE(store->ready());
            ASSERT_TRUE(StoreSecret(CredentialPortal(), kEmail, std::wstring(4 << 20, L'p')));
        }
        RememberedBoth();
        CTillworkDlg dialog;
        RunLauncher(dialog, [&] {
            ExpectOnlyTheAddress();
            if (!c.store)
                xtest::ScreenShot("x_tillwork_login_without_store");
        });
    }
}

// A secret store that never answers (silent, or its unlock and create prompts never complete) holds no
// window. While it is asked: the address shows at once, keys reach the edits, the sign-in goes on and
// the address is on disk. Once the wait bound has passed: the box unticked at start, which forgets
// nothing at a sign-in; after a sign-in with the box ticked by the user, the user told that the password
// was not kept.
class UnansweringStoreInARealWindow : public TillworkInARealWindow, public testing::WithParamInterface<const char*> {};

TEST_P(UnansweringStoreInARealWindow, HoldsNoWindow)
{
    FakeSecretStore store(GetParam());
    ASSERT_TRUE(store.ready());
    RememberedBoth();
    const std::wstring other = L"other@example.com";
    {
        // A bound longer than these steps take: the store is still being asked all through them.
        SecretStoreCall::SetWait(600000);
        CTillworkDlg dialog;
        RunLauncher(dialog, [&] {
            CWnd* page = Page(IDD_LOGIN);
            CWnd* email = uitest::Control(page, IDC_EMAIL);
            EXPECT_EQ(uitest::Text(email), CString(kEmail));
            ASSERT_TRUE(xtest::WaitUntil([&] { return !store.calls().empty(); }));
            Retype(email, other);
            EXPECT_TRUE(xtest::WaitUntil([&] { return uitest::Text(email) == CString(other.c_str()); }));
            EXPECT_EQ(PasswordBox()->GetCheck(), 1);

            ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
            EXPECT_EQ(FileBytes("LuncherParam"), credential_bytes::NewForm(kEmail));
            EXPECT_EQ(ActiveBox(), nullptr) << "the store's answer came";
        });
    }
    SecretStoreCall::SetWait(300);
    CTillworkDlg restarted;
    RunLauncher(restarted, [&] {
        ExpectOnlyTheAddress();
        xtest::ScreenShot(std::string("x_tillwork_store_") + GetParam());
        // The page unticked the box, not the user: the sign-in leaves the remembered password be.
        EXPECT_EQ(SignInByKeys(kEmail, kPassword), L"");
        EXPECT_EQ(LoadSavePassword(), 1);
        ASSERT_TRUE(SignOutByClick());
        ExpectOnlyTheAddress();
        CButton* box = PasswordBox();
        xtest::Click(box, QPoint(6, box->Widget()->height() / 2));
        ASSERT_TRUE(xtest::WaitUntil([&] { return box->GetCheck() == 1; }));
        EXPECT_EQ(SignInByKeys(kEmail, kPassword, true), ui::FindString(IDS_PASSWORD_NOT_KEPT));
        EXPECT_EQ(FileBytes("LuncherParam"), credential_bytes::NewForm(kEmail));
        EXPECT_EQ(LoadSavePassword(), 0);
        ASSERT_TRUE(SignOutByClick());
        ExpectOnlyTheAddress();
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, UnansweringStoreInARealWindow, testing::Values("silent", "prompt"));

// A store whose unlock prompt takes a person's time (it stays up until the test ends it, long past the
// wait bound) is waited for while the prompt is on the screen, and the prompt is never withdrawn. At start
// the box stays ticked over the empty field, and the remembered password is filled in when it comes; a
// sign-in meanwhile forgets nothing. At a sign-in that remembers the password, no message while the store
// prompts, and the settings say what the store holds once it has answered.
TEST_F(TillworkInARealWindow, StoreThatPromptsIsGivenAPersonsTime)
{
    // Far longer than the store takes to answer or to show its prompt, also on a loaded machine under the
    // sanitizers.
    constexpr auto kBound = 2000ms;
    SecretStoreCall::SetWait(int(kBound.count()));
    FakeSecretStore store("held");
    ASSERT_TRUE(store.ready());
    ASSERT_TRUE(StoreSecret(CredentialPortal(), kEmail, kPassword));
    auto called = [&](const std::string& line) { return store.calls().find(line + "\n") != std::string::npos; };
    auto stored = [&] { return LookupSecret(CredentialPortal(), kEmail) == std::optional<std::wstring>(kPassword); };
    auto filledIn = [&] {
        return uitest::Text(uitest::Control(Page(IDD_LOGIN), IDC_PASSWORD)) == CString(kPassword) &&
               PasswordBox()->GetCheck() == 1;
    };
    // Lets the events turn for two bounds while the prompt is up: a bound that counted through the prompt
    // has passed by then, however long the store took to show it.
    auto outlastTheBound = [&] {
        const auto until = std::chrono::steady_clock::now() + 2 * kBound;
        xtest::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; });
        EXPECT_TRUE(xtest::Settle());
    };
    enum Flow { kStart, kSignInWhileStartPrompts, kRememberAtSignIn };
    const struct {
        const char* what;
        const char* shot;
        Flow flow;
    } cases[] = {
        {"start", "start", kStart},
        {"sign-in while the look-up prompts", "sign_in", kSignInWhileStartPrompts},
        {"remembered at a sign-in", "remember", kRememberAtSignIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.flow == kRememberAtSignIn) {
            ClearSecret(CredentialPortal(), kEmail);
            ASSERT_FALSE(stored());
            std::ofstream("TillworkApp.ini") << "[AppInfo]\r\nSaveLoginName=1\r\nSavePassword=0\r\n";
        } else {
            RememberedBoth();
        }
        ASSERT_TRUE(store.Lock());
        std::ofstream(store.callsFile(), std::ios::trunc);
        CTillworkDlg dialog;
        RunLauncher(dialog, [&] {
            // A message box at any time is answered (and kept), so that the flow goes on to its verdicts.
            auto over = std::make_shared<bool>(false);
            auto message = std::make_shared<std::wstring>();
            auto answered = RunSteps({{[over] { return *over || ActiveBox() != nullptr; },
                                       [over, message] {
                                           if (*over)
                                               return;
                                           *message = ActiveBox()->text().toStdWString();
                                           xtest::Key("Return");
                                       }}});
            if (c.flow == kRememberAtSignIn) {
                CButton* box = PasswordBox();
                xtest::Click(box, QPoint(6, box->Widget()->height() / 2));
                ASSERT_TRUE(xtest::WaitUntil([&] { return box->GetCheck() == 1; }));
                ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
            }
            ASSERT_TRUE(xtest::WaitUntil([&] { return called("Prompt"); }));
            outlastTheBound();
            if (c.flow == kStart) {
                EXPECT_EQ(PasswordBox()->GetCheck(), 1);
                EXPECT_EQ(uitest::Text(uitest::Control(Page(IDD_LOGIN), IDC_PASSWORD)), CString());
            }
            if (c.flow == kSignInWhileStartPrompts) {
                ASSERT_EQ(SignInByKeys(kEmail, kPassword), L"");
                // The save waits behind the look-up; its bound too counts nothing while the look-up prompts.
                outlastTheBound();
            }
            xtest::ScreenShot(std::string("x_tillwork_store_prompting_") + c.shot);
            EXPECT_EQ(*message, L"") << "a message while the store prompts";
            EXPECT_EQ(LoadSavePassword(), 1);
            EXPECT_FALSE(called("Delete"));

            ASSERT_TRUE(store.ReleasePrompt());
            if (c.flow == kStart)
                EXPECT_TRUE(xtest::WaitUntil(filledIn));
            else
                EXPECT_TRUE(xtest::WaitUntil([&] { return called("CreateItem") && stored(); }));
            EXPECT_TRUE(xtest::Settle());
            xtest::ScreenShot(std::string("x_tillwork_store_answered_") + c.shot);
            *over = true;
            EXPECT_TRUE(xtest::WaitUntil([&] { return *answered == 1; }));
            EXPECT_EQ(*message, L"") << "a message, though the store holds the password";
            EXPECT_EQ(LoadSavePassword(), 1);
            if (c.flow != kStart) {
                ASSERT_NE(Page(IDD_LUNCHER), nullptr);
                ASSERT_TRUE(SignOutByClick());
                EXPECT_TRUE(filledIn());
            }
        });
        EXPECT_FALSE(called("Dismiss")) << "the prompt was withdrawn";
        EXPECT_FALSE(called("Delete"));
        // The next start finds the password.
        CTillworkDlg restarted;
        RunLauncher(restarted, [&] { EXPECT_TRUE(xtest::WaitUntil(filledIn)); });
    }
}

// A credential file of the old form is read (the password in the edit) and moved to the store when the
// next sign-in saves the fields.
TEST_F(TillworkInARealWindow, OldFormCredentialsAreReadAndMoved)
{
    SecretStoreSession store;
    ASSERT_TRUE(store.ready());
    std::ofstream("PelanoInfo", std::ios::app) << "CredentialPassphrase=OLD_PHRAS\r\n";
    std::ofstream("LuncherParam", std::ios::binary) << credential_bytes::OldForm(kEmail, kPassword, L"OLD_PHRAS");
    std::ofstream("TillworkApp.ini") << "[AppInfo]\r\nSaveLoginName=1\r\nSavePassword=1\r\n";
    CTillworkDlg dialog;
    RunLauncher(dialog, [&] {
        CWnd* page = Page(IDD_LOGIN);
        EXPECT_EQ(uitest::Text(uitest::Control(page, IDC_PASSWORD)), CString(kPassword));
        xtest::Click(uitest::Control(page, IDC_LOGIN), QPoint(20, 10));
        ASSERT_TRUE(xtest::WaitUntil([&] { return Page(IDD_LUNCHER) != nullptr; }));
        EXPECT_EQ(FileBytes("LuncherParam"), credential_bytes::NewForm(kEmail));
        EXPECT_TRUE(xtest::WaitUntil(
            [&] { return LookupSecret(CredentialPortal(), kEmail) == std::optional<std::wstring>(kPassword); }));
    });
}

// A close that comes once the sign-in has finished at the portal, before the main dialog has taken its
// 0x2401 (a close can overtake a posted message): handled as that message arrives.
class ClosedAsTheSignInLands : public CTillworkDlg {
protected:
    LRESULT OnSignedIn(WPARAM wParam, LPARAM lParam)
    {
        SendMessage(WM_CLOSE, 0, 0);
        return OnLoginSucceeded(wParam, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ClosedAsTheSignInLands, CTillworkDlg)
ON_MESSAGE(WM_LOGGED_IN, &ClosedAsTheSignInLands::OnSignedIn)
END_MESSAGE_MAP()

// The close of a launcher whose sign-in has finished at the portal signs out, also while the page switch
// is still on its way: the token is not left valid.
TEST_F(TillworkInARealWindow, ACloseAsTheSignInLandsSignsOut)
{
    ClosedAsTheSignInLands dialog;
    const INT_PTR result = RunLauncher(
        dialog,
        [&] {
            CWnd* page = Page(IDD_LOGIN);
            Retype(uitest::Control(page, IDC_EMAIL), kEmail);
            Retype(uitest::Control(page, IDC_PASSWORD), kPassword);
            xtest::Key("Return");
            EXPECT_TRUE(xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); })) << "not closed";
        },
        true);
    EXPECT_EQ(result, 1) << "ended by its close";
    const std::string token = api_.lastToken();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(server_.requests(portal_sim::logoutPath).size(), 1u);
    EXPECT_FALSE(api_.tokenLive(token));
}

// The launcher as a process, signed in by keys: one per user (a second one says that one runs already and
// ends, leaving the live block alone); the window manager's close, SIGTERM and SIGINT sign out and end the
// program as its close does, a second signal ends it at once; every way the block is unlinked and nothing
// it wrote holds the password, the token or the API key. The test's own process runs as a script's
// background job, SIGTERM blocked besides: the launcher starts without either.
TEST_F(TillworkInARealWindow, LauncherProcessEndsCleanlyAndKeepsItsSecrets)
{
    const suite::SignalsOfABackgroundJob job;
    std::filesystem::copy_file(TILLWORK_PROGRAM, "Tillwork");
    enum Ending { kWindowManager, kTerm, kInt, kTwice };
    for (const Ending ending : {kWindowManager, kTerm, kInt, kTwice}) {
        const bool byWindowManager = ending == kWindowManager;
        const char* const endings[] = {"window manager's close", "SIGTERM", "SIGINT", "SIGTERM twice"};
        SCOPED_TRACE(endings[ending]);
        server_.clearRequests();
        suite::ChildProcess launcher("/bin/sh", {"-c", "exec ./Tillwork >>output 2>&1"},
                                     {{"SUITE_CA_FILE", server_.caFile()}});
        const QString window = ManagedWindowOf(launcher.pid());
        ASSERT_FALSE(window.isEmpty());
        xtest::Run("xdotool", {"windowactivate", "--sync", window});
        TypeText(kEmail);
        xtest::Key("Tab");
        xtest::Key("Tab");
        TypeText(kPassword);
        xtest::Key("Return");
        ASSERT_TRUE(xtest::WaitUntil([&] { return server_.requests(portal_sim::cameraListPath).size() == 1; }));
        const std::string token = api_.lastToken();
        ASSERT_FALSE(token.empty());

        // A second launcher says that one runs already, then ends; the live block stays.
        std::vector<ui::MessageBoxRequest> boxes;
        uitest::AnswerMessageBoxes(IDOK, &boxes);
        CTillworkDlg second;
        EXPECT_EQ(second.DoModal(), 0);
        uitest::ResetMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, ui::FindString(IDS_ALREADY_RUNNING));
        if (byWindowManager) {
            // As a process of its own: its one window is the box, which Enter answers.
            suite::ChildProcess again("/bin/sh", {"-c", "exec ./Tillwork >>output 2>&1"},
                                      {{"SUITE_CA_FILE", server_.caFile()}});
            const QString box = ManagedWindowOf(again.pid());
            ASSERT_FALSE(box.isEmpty());
            xtest::Run("xdotool", {"windowactivate", "--sync", box});
            xtest::ScreenShot("x_tillwork_already_running");
            xtest::Key("Return");
            EXPECT_EQ(again.wait(60s), 0);
        }
        EXPECT_NE(win::SharedMemory::Open(handoff::BlockName()), nullptr);
        EXPECT_TRUE(launcher.running());

        if (byWindowManager) {
            // The close box does nothing while the sign-in's wait dialog still owns the window, whose end
            // cannot be seen from here: closed again until the program ends, as a user would.
            EXPECT_TRUE(xtest::WaitUntil([&] {
                if (!launcher.running())
                    return true;
                xtest::Run("wmctrl", {"-i", "-c", window});
                return false;
            }));
        } else {
            launcher.kill(ending == kInt ? SIGINT : SIGTERM);
            if (ending == kTwice) {
                ASSERT_TRUE(suite::WaitSignalTaken(launcher.pid(), SIGTERM));
                launcher.kill(SIGTERM);
            }
        }
        EXPECT_EQ(launcher.wait(60s), ending == kTwice ? 128 + SIGTERM : 0);
        if (ending != kTwice) {
            EXPECT_EQ(server_.requests(portal_sim::logoutPath).size(), 1u) << "signed out as the close does";
        }
        EXPECT_EQ(win::SharedMemory::Open(handoff::BlockName()), nullptr);
        for (const auto& file : std::filesystem::directory_iterator(".")) {
            if (file.path().filename() == "Tillwork" || file.path().filename() == "child" ||
                file.path().filename() == "PelanoInfo")
                continue;
            const std::string bytes = FileBytes(file.path().c_str());
            for (const std::string& secret : {win::WideToNarrow(kPassword), token, std::string(kApiKey)})
                EXPECT_EQ(bytes.find(secret), std::string::npos) << file.path() << " holds a secret";
        }
    }
}

}  // namespace
