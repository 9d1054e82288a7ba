// The main dialog against the real libraries: a camera_sim process reached through P2P after the camera-id
// check at a portal_sim server, the hand-off block in real shared memory, the program's files in a
// folder of the test's own. Headless, on the virtual clock of the window layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <QTimer>
#include <functional>
#include <thread>

#include "camera_sim_process.h"
#include "code_page.h"
#include "native_path.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "measure_main_dlg.h"
#include "measure_messages.h"
#include "seelar_dlg.h"
#include "regist_model.h"
#include "seelar_resources.h"
#include "settings_store.h"
#include "shared_memory.h"
#include "temp_dir.h"
#include "ui_driver.h"
#include "user_database_paths.h"
#include "working_folder.h"

namespace {

using namespace std::chrono_literals;

// The same token is written into the hand-off block and given to the portal as its answer for this
// camera id, so the token the dialog reads is the one the portal accepts.
constexpr const char* kToken = "token-of-the-user";

// Turns each byte into two lowercase hex digits, so {0x7e, 0x40} gives "7e40"; two holds the two
// digits and the terminator that snprintf writes.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Outcome holds what Run takes from the dialog; result stays -1 until DoModal returns, and buttons
// holds the register, start and live-view buttons in that order, in client coordinates.
struct Outcome {
    INT_PTR result = -1;
    std::vector<ui::MessageBoxRequest> messages;
    CString title;
    CRect window, buttons[3];
    bool startEnabled = false;
    bool openAfterKeys = false;
};

class SeelarDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    // The registry folder goes into the environment before any camera or dialog exists; the
    // hand-off name and camera id carry the process id, so pid 4242 gives "SEELARTEST1000004242"
    // and test processes running side by side do not share names.
    SeelarDialogTest()
    {
        setenv("P2P_REGISTRY_DIR", registry_.path().c_str(), 1);
        handoffName_ = "SEELAR_TEST_" + std::to_string(getpid());
        uid_ = "SEELARTEST" + std::to_string(1000000000 + getpid());
    }

    // The simulated camera registers under the same folder as P2P_REGISTRY_DIR, and the portal
    // answers this camera id with kToken and status 200.
    void StartCamera()
    {
        camera_sim::Options options;
        options.uid = uid_;
        options.registryDir = registry_.path();
        camera_ = std::make_unique<camera_sim::Process>(options);
        portal_.cameraIds().answer(uid_, kToken, 200);
    }

    // The launcher's block: token, lifetime, camera id, window size, running byte 1.
    void WriteHandoff(int32_t width, int32_t height)
    {
        block_.reset();  // the old block's end would remove the name of the new one
        block_ = win::SharedMemory::Create(handoffName_, HandoffBlock::kSize);
        uint8_t* p = block_->data();
        // Writes v as four little-endian bytes at offset at, so the lifetime 3600 (0x0E10) becomes
        // 10 0e 00 00 at offsets 132..135.
        auto put = [&](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i)
                p[at + i] = uint8_t(uint32_t(v) >> (8 * i));
        };
        // Layout: token length (terminator counted) at 0 and its text from 4, lifetime at 132,
        // camera-id length at 136 and its text from 140, width at 268, height at 272, running byte
        // at 276.
        put(0, int32_t(strlen(kToken) + 1));
        std::memcpy(p + 4, kToken, strlen(kToken));
        put(132, 3600);
        put(136, int32_t(uid_.size() + 1));
        std::memcpy(p + 140, uid_.data(), uid_.size());
        put(268, width);
        put(272, height);
        p[276] = 1;
    }

    // Runs the main dialog; once the connection has ended (wait dialog closed) the dialog's state is
    // taken, whileOpen runs, Enter, Escape and F1 are pressed, and the caption's close box ends the
    // dialog when it is still open.
    Outcome Run(
        int32_t mode, const std::string& screenshot,
        const std::function<void(CSeelarDlg&)>& whileOpen = [](CSeelarDlg&) {})
    {
        Outcome out;
        // The dialog gets the mode and the test's working folder, converted to a wide path.
        CSeelarDlg dialog(mode, win::WidePath(folder_.path()));
        dialog.handoffName = handoffName_;
        // Each message box is answered with IDOK and its request recorded, so tests can count and
        // read the messages.
        uitest::AnswerMessageBoxes(IDOK, &out.messages);
        uitest::WhileModal([&] {
            // The library is initialised by now; point its camera-id check at the portal.
            QLX_SetAuthenticationServerDomain(portal_.host().c_str());
            setenv("SUITE_CA_FILE", portal_.caFile().c_str(), 1);  // read by the check when it runs
            // waited turns true only after the wait dialog has opened and closed again.
            bool waited = false;
            // Runs inside the wait dialog, which the posted start of the connection opens.
            uitest::WhileModal([&] {
                const auto giveUp = std::chrono::steady_clock::now() + 120s;  // a safety net only
                // Each turn moves the virtual clock 60 ms, then sleeps 1 ms of real time so the
                // worker can exchange frames with the camera process.
                while (uitest::FindDialog(CWaitDlg::kSeelarTemplate) != nullptr) {
                    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the connection never ended";
                    uitest::Advance(60);
                    std::this_thread::sleep_for(1ms);  // the worker talks to the camera meanwhile
                }
                waited = true;
            });
            // Lets the posted start of the connection run: up to 100 turns of 60 ms of virtual
            // time (6000 ms) for the wait dialog to open and finish.
            for (int turn = 0; !waited && turn < 100; ++turn)
                uitest::Advance(60);
            ASSERT_TRUE(waited) << "the wait dialog never opened";
            dialog.GetWindowText(out.title);
            dialog.GetWindowRect(&out.window);
            // The order of ids fixes the order of Outcome::buttons.
            const int ids[] = {CSeelarDlg::kRegistButton, CSeelarDlg::kStartButton, CSeelarDlg::kLiveViewButton};
            for (int i = 0; i < 3; ++i) {
                dialog.GetDlgItem(ids[i])->GetWindowRect(&out.buttons[i]);
                // Client coordinates make the button rectangles independent of where the window is
                // placed on screen.
                dialog.ScreenToClient(&out.buttons[i]);
            }
            out.startEnabled = uitest::Enabled(dialog.GetDlgItem(CSeelarDlg::kStartButton));
            uitest::Screenshot(&dialog, screenshot);
            whileOpen(dialog);
            // All three keys go to the register button; the tests then expect the dialog to be
            // still visible.
            for (UINT key : {VK_RETURN, VK_ESCAPE, VK_F1})
                uitest::PressKey(dialog.GetDlgItem(CSeelarDlg::kRegistButton), key);
            out.openAfterKeys = dialog.IsWindowVisible() != FALSE;
            // Posted, not sent, so the close runs from the modal loop after this lambda has
            // returned.
            dialog.PostMessage(WM_CLOSE);
        });
        // DoModal blocks; the WhileModal hooks above run inside its loop, and its return value is
        // the dialog's result.
        out.result = dialog.DoModal();
        // Clears the message-box answer, so a later Run does not write into this run's messages
        // vector.
        uitest::ResetMessageBoxes();
        return out;
    }

    // The data of the vision commands the camera received after the connect, as hex.
    std::vector<std::string> VisionCommands()
    {
        std::vector<std::string> out;
        // Only frames with command id 0x10055 count; the tests call clearFrames first, so just the
        // current run's frames are seen.
        for (const camera_sim::ReceivedFrame& f : camera_->control().frames(0x10055))
            out.push_back(Hex(f.data));
        return out;
    }

    // The program's files for the dialog; tests write SettingParam here and CRegistModel works on
    // it.
    WorkingFolder folder_;
    suite::TempDir registry_;
    portal_sim::Server portal_;
    // Null until StartCamera; the test without a camera never calls VisionCommands.
    std::unique_ptr<camera_sim::Process> camera_;
    // Null until WriteHandoff; the tests read the running byte at offset 276 through it after Run.
    std::unique_ptr<win::SharedMemory> block_;
    std::string handoffName_;
    std::string uid_;
};

}  // namespace

// No hand-off block and no camera: a single message, an empty title, a 160x240 window and the
// start button disabled.
TEST_F(SeelarDialogTest, WithoutTheLauncherTheConnectFailsAndTheProgramEnds)
{
    Outcome out = Run(0, "seelar_main_mode_none");
    EXPECT_EQ(out.result, 0);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].text, L"カメラに接続できませんでした。");
    EXPECT_EQ(out.title, CString(L""));
    EXPECT_EQ(out.window.Width(), 160);
    EXPECT_EQ(out.window.Height(), 240);
    // Buttons are 120 wide and 48 apart, centred in the 160-wide window: i = 2 gives (20, 160,
    // 140, 184).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out.buttons[i], CRect(20, 64 + 48 * i, 140, 88 + 48 * i)) << i;
    EXPECT_FALSE(out.startEnabled);
}

// All three modes must end with the same three vision commands when no SettingParam file has been
// written.
TEST_F(SeelarDialogTest, ConnectsAndSendsTheDetectionSettingsOfEachMode)
{
    StartCamera();
    struct Case {
        int32_t mode;
        const wchar_t* title;
        const char* screenshot;
    };
    for (const Case& c : {Case{1, L"個人認証", "seelar_main_mode_1"}, Case{2, L"入退室管理", "seelar_main_mode_2"},
                          Case{7, L"", "seelar_main_mode_7"}}) {
        // A new block each turn, because the previous run cleared its running byte, and cleared
        // frames so VisionCommands sees this run only.
        WriteHandoff(800, 600);
        camera_->control().clearFrames();
        Outcome out = Run(c.mode, c.screenshot);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(out.messages.empty()) << c.mode;
        EXPECT_EQ(out.title, CString(c.title));
        EXPECT_TRUE(out.openAfterKeys) << "Enter, Escape and F1 do nothing";
        // The window takes its size from the block, so the register button sits at 340..460,
        // centred on 400 = 800 / 2.
        EXPECT_EQ(out.window.Width(), 800);
        EXPECT_EQ(out.window.Height(), 600);
        EXPECT_EQ(out.buttons[0], CRect(340, 64, 460, 88));
        EXPECT_EQ(block_->data()[276], 0) << "running byte cleared";
        std::vector<std::string> sent = VisionCommands();
        // At least four commands were sent; only the last three are compared.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
                  (std::vector<std::string>{"7e400a000000f401f401f401f401f401",
                                            "7e4210000000c8000020280000206400002028000020",
                                            "7e44110000000110000001100000011000000110000000"}));
    }
}

TEST_F(SeelarDialogTest, AnEditedSettingsFileIsWhatTheCameraReceives)
{
    StartCamera();
    WriteHandoff(320, 480);
    // The file is written before Run, so the connect sends these values with mode 2.
    folder_.Write("SettingParam", "[AccessMonitoring]\r\nThresholdFR=650\r\nSizeFace=32768060\r\nAngleFace=12291\r\n"
                                  "AngleFaceDir=2\r\n[IndividualRecognition]\r\nThresholdBody=1\r\n");
    Outcome out = Run(2, "seelar_main_edited_settings");
    EXPECT_TRUE(out.messages.empty());
    std::vector<std::string> sent = VisionCommands();
    ASSERT_GE(sent.size(), 3u);
    // Face recognition 650, face 60..500, face angle 0x3003 and face direction 2, where the camera's
    // records keep them.
    EXPECT_EQ(
        std::vector<std::string>(sent.end() - 3, sent.end()),
        (std::vector<std::string>{"7e400a000000f401f401f4018a02f401", "7e4210000000c8000020280000203c00f40128000020",
                                  "7e44110000000110000001100000011000000330000002"}));
}

TEST_F(SeelarDialogTest, RefusedSettingsEndTheProgram)
{
    StartCamera();
    struct Case {
        const char* what;
        const char* cameraFault;  // a vision control line, or none
        const char* settings;     // SettingParam, or none
        size_t visionCommands;    // sent before the refusal ended the connection
    };
    // visionCommands counts the commands the camera received, the refused one included: a refusal
    // at the first step leaves 1, at the angles 4; the library's refusal of option 5 leaves 3,
    // because the angle command is never sent.
    const Case cases[] = {
        {"the camera refuses the device parameter", "vision fault status any header 7", nullptr, 1},
        {"the camera refuses the thresholds", "vision fault status 0x40 header 7", nullptr, 2},
        {"the camera refuses the size ranges", "vision fault status 0x42 header 7", nullptr, 3},
        {"the camera refuses the angles", "vision fault status 0x44 header 7", nullptr, 4},
        {"the library refuses a face-direction option of 5", nullptr, "[IndividualRecognition]\r\nAngleFaceDir=5\r\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHandoff(320, 480);
        camera_->control().clearFrames();
        // The fault line is set before Run, so it is in force at the connect.
        if (c.cameraFault != nullptr)
            camera_->control().command(c.cameraFault);
        // An empty file when a case has no settings, so the previous case's file does not carry
        // over.
        folder_.Write("SettingParam", c.settings != nullptr ? c.settings : "");
        Outcome out = Run(1, "seelar_main_settings_refused");
        EXPECT_EQ(out.result, 0);
        ASSERT_EQ(out.messages.size(), 1u);
        EXPECT_EQ(out.messages[0].text, L"パラメータの設定ができませんでした。");
        // The running byte is cleared even when the program ends on a refusal.
        EXPECT_EQ(block_->data()[276], 0);
        EXPECT_EQ(VisionCommands().size(), c.visionCommands);
    }
}

TEST_F(SeelarDialogTest, StartNeedsARegisteredImageAndAShowStartsOneConnectOnly)
{
    StartCamera();
    WriteHandoff(320, 480);
    {
        // The model is in a scope of its own and is destroyed before the dialog starts; with one
        // user and one image, the start button is expected to be enabled.
        CRegistModel model;
        ASSERT_EQ(model.AddUser(L"a"), 0);
        CImageData face(nullptr, nullptr, nullptr, 64, 64, kImageFormatBgr24, true);
        ASSERT_EQ(model.manager.AddImage(0, 0, face), 0);
    }
    size_t commandsBefore = 0, commandsAfter = 0;
    Outcome out = Run(1, "seelar_main_with_registered_image", [&](CSeelarDlg& dialog) {
        // Hiding and showing the connected dialog must not start a second wait dialog or send
        // further vision commands.
        commandsBefore = VisionCommands().size();
        dialog.ShowWindow(SW_HIDE);
        dialog.ShowWindow(SW_SHOW);
        uitest::Advance(60);
        EXPECT_EQ(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr) << "no second wait dialog";
        commandsAfter = VisionCommands().size();
    });
    EXPECT_TRUE(out.startEnabled);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(commandsAfter, commandsBefore);
}

// The start button opens the measurement dialog of the mode over the connected camera; its stop button
// (0x2500) stops and closes it behind the wait dialog.
TEST_F(SeelarDialogTest, StartOpensTheMeasurementDialogOfTheMode)
{
    StartCamera();
    {
        CRegistModel model;
        ASSERT_EQ(model.AddUser(L"a"), 0);
        CImageData face(nullptr, nullptr, nullptr, 64, 64, kImageFormatBgr24, true);
        ASSERT_EQ(model.manager.AddImage(0, 0, face), 0);
    }
    // The stop's wait dialog runs in a nested loop that Run's own loop cannot reach, so this timer
    // moves the virtual clock every 1 ms whenever a wait dialog is found.
    QTimer driver;  // the stop's wait dialog runs inside the measurement dialog's loop
    QObject::connect(&driver, &QTimer::timeout, [] {
        if (uitest::FindDialog(CWaitDlg::kSeelarTemplate) != nullptr)
            uitest::Advance(60);
    });
    driver.start(1);
    struct Case {
        int32_t mode;
        const wchar_t* title;
        bool runButton;
    };
    for (const Case& c : {Case{1, L"個人認証", true}, Case{2, L"入退室管理", false}, Case{7, L"", true}}) {
        SCOPED_TRACE(c.mode);
        WriteHandoff(320, 480);
        bool opened = false, runButton = false;
        CString title;
        Run(c.mode, "seelar_main_start", [&](CSeelarDlg& dialog) {
            // Registered before the click, so it runs once the measurement dialog's modal loop has
            // started; it records the title and whether the recognition button exists, then posts
            // the stop.
            uitest::WhileModal([&] {
                auto* measure = static_cast<CMeasureMainDlg*>(uitest::FindDialog(CMeasureMainDlg::kTemplate));
                // The assignment inside the condition is meant: opened records whether the
                // measurement dialog was found at all.
                if ((opened = measure != nullptr)) {
                    measure->GetWindowText(title);
                    runButton = measure->ImageView()->GetDlgItem(CMeasureImageView::kRecognitionButton) != nullptr;
                    measure->PostMessage(measure_messages::kStopAndClose);
                }
            });
            uitest::Click(dialog.GetDlgItem(CSeelarDlg::kStartButton));
            // When Click returns, the stop has closed the measurement dialog.
            EXPECT_EQ(uitest::FindDialog(CMeasureMainDlg::kTemplate), nullptr);
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(title, CString(c.title));
        EXPECT_EQ(runButton, c.runButton);
    }
}

TEST(SeelarMode, TheFirstArgumentReadLikeWcstol)
{
    struct Case {
        std::vector<const char*> args;
        int32_t mode;
    };
    // Worked cases: no argument gives 0, later arguments are ignored, leading whitespace is
    // skipped, "x" gives 0, "12ab" stops at 12, and "99999999999" saturates to INT32_MAX.
    const Case cases[] = {{{"Seelar"}, 0},        {{"Seelar", "1"}, 1},     {{"Seelar", "2", "9"}, 2},
                          {{"Seelar", "7"}, 7},   {{"Seelar", "x"}, 0},     {{"Seelar", " \t2"}, 2},
                          {{"Seelar", "-3"}, -3}, {{"Seelar", "12ab"}, 12}, {{"Seelar", "99999999999"}, INT32_MAX}};
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(CSeelarDlg::ModeFromArguments(int(argv.size()), argv.data()), c.mode) << c.args.back();
    }
}
