// The measurement dialogs in real windows over the real vision library, a camera_sim process and its
// vision unit, with the stabilizer stand-in's output scripted: clicks go through the X server, the
// wait dialog's animation runs on the window layer's clock, moved on whenever a wait dialog shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "measure_messages.h"
#include "native_path.h"
#include "measurement_fixture.h"
#include "monitoring_main_dlg.h"
#include "presence_files.h"
#include "recognition_main_dlg.h"
#include "result_dc.h"
#include "seelar_resources.h"
#include "setting_dlg.h"
#include "settings_store.h"
#include "temp_dir.h"
#include "ui_driver.h"
#include "utf16.h"
#include "x_session.h"

namespace {

using Frames = std::vector<std::vector<Olvo_FaceResult>>;

Frames Repeat(const std::vector<Olvo_FaceResult>& faces, size_t count = 20000) { return Frames(count, faces); }

// A face of the scripted scene at another place of the camera's frame.
Olvo_FaceResult At(Olvo_FaceResult face, int32_t x, int32_t y)
{
    face.element[2] = x;
    face.element[3] = y;
    return face;
}

// A log time as the presence log writes it, in the local time zone.
std::wstring Stamp(time_t t)
{
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&t));
    return std::wstring(text, text + 14);
}

std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// With images off the view draws faces at 0.8 x 2/3 of their detection coordinates on black.
constexpr double kViewScale = 0.8 * 2.0 / 3.0;

// The frame's top-left corner of a face in the view.
QPoint FrameCorner(const Olvo_FaceResult& face)
{
    const int32_t x = face.element[2], y = face.element[3], size = face.element[4];
    return QPoint(int(kViewScale * (x - size / 2)), int(kViewScale * (y - size / 2)));
}

struct LabelLine {
    std::wstring text;
    COLORREF colour;
};

// Whether the view shows the face's label: its lines one below the other, each as the window layer
// writes that text in its colour on black, the last one ending 4 pixels above the face's frame, and
// nothing else in the label's box.
bool LabelShown(CWnd* view, const Olvo_FaceResult& face, const std::vector<LabelLine>& lines)
{
    CClientDC client(view);
    CResultDC expected;
    int lineHeight = 0, width = 0;
    for (const LabelLine& line : lines) {
        SIZE extent{};
        client.GetTextExtentPoint32(line.text.c_str(), int(line.text.size()), &extent);
        lineHeight = std::max(lineHeight, int(extent.cy));
        width = std::max(width, int(extent.cx));
    }
    const int height = lineHeight * int(lines.size());
    if (expected.Create(&client, width, height) != 1)
        return false;
    expected.FillSolidRect(0, 0, width, height, RGB(0, 0, 0));
    expected.SetBkMode(TRANSPARENT);
    for (size_t i = 0; i < lines.size(); ++i) {
        CRect box(0, lineHeight * int(i), width, lineHeight * int(i + 1));
        expected.SetTextColor(lines[i].colour);
        expected.DrawText(CString(lines[i].text), &box, DT_VCENTER);
    }
    const QPoint corner = FrameCorner(face) - QPoint(0, height + 4);
    const QImage shown = uitest::Grab(view);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = shown.pixel(corner + QPoint(x, y));
            if (RGB(qRed(p), qGreen(p), qBlue(p)) != expected.GetPixel(x, y))
                return false;
        }
    return true;
}

// Olvo_Execute calls so far: the worker's frames.
long FramesMeasured()
{
    const std::vector<olvo_hook::Call> calls = olvo_hook::Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const olvo_hook::Call& call) { return call.name == "Olvo_Execute"; });
}

// The bound of a whole test. The test's own waits run inside the dialogs' modal loops (the stop's wait
// dialog runs inside the wait for the dialog to close), where their bounds cannot act while an inner loop
// waits for the worker. Past this bound, below the suite's time-out, the process ends saying what the
// test was waiting for and how many frames the worker had measured by then, and ends the processes it
// started (the X server, the window manager, camera_sim), which would otherwise outlive it.
class TestBound {
public:
    explicit TestBound(std::chrono::seconds bound) : watch_([this, bound] { Watch(bound); }) {}
    ~TestBound()
    {
        {
            std::lock_guard hold(lock_);
            over_ = true;
        }
        changed_.notify_all();
        watch_.join();
    }
    void Waiting(const std::string& what)
    {
        std::lock_guard hold(lock_);
        what_ = what;
    }

private:
    void Watch(std::chrono::seconds bound)
    {
        std::unique_lock hold(lock_);
        if (changed_.wait_for(hold, bound, [this] { return over_; }))
            return;
        std::fprintf(stderr, "gave up after %lld s waiting for %s; the worker had measured %ld frames\n",
                     static_cast<long long>(bound.count()), what_.c_str(), FramesMeasured());
        std::fflush(stderr);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string state;
            pid_t parent = 0;
            // The name is in parentheses and may hold spaces: the fields after its last ')' are read.
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
                continue;
            std::istringstream(line.substr(line.rfind(')') + 1)) >> state >> parent;
            if (parent == getpid())
                kill(std::stoi(entry.path().filename().string()), SIGTERM);
        }
        std::_Exit(1);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool over_ = false;
    std::string what_ = "the test to begin";
    std::thread watch_;
};

class MeasureDialogInARealWindow : public MeasurementFrameTest {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    void SetUp() override
    {
        MeasurementFrameTest::SetUp();
        // The spare in the user's data folder is shared by every program of the user, and locked while
        // one recovers or appends to it: each test has one of its own, never the user's.
        setenv("XDG_DATA_HOME", userData.path().c_str(), 1);
        uitest::AnswerMessageBoxes(IDOK, &messages);
        // The wait dialog's animation moves on only with the layer's clock. Its modal loop runs inside the
        // test's own waits, so what a test does while it shows, it does here.
        // Moving the clock may open the next wait dialog inside this very call, so that part nests.
        QObject::connect(&driver, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeWindow()); box != nullptr && onMessageBox)
                onMessageBox(box);
            CWnd* settings = uitest::FindDialog(CSettingDlg::kTemplate);
            if (settings != nullptr && onSettings) {
                const auto act = std::move(onSettings);
                onSettings = nullptr;
                // Clicked once the window manager has placed it and it is the active window, not before.
                EXPECT_TRUE(xtest::Activate(settings)) << "the settings dialog never became active";
                act(settings);
            } else if (uitest::FindDialog(CWaitDlg::kSeelarTemplate) != nullptr) {
                if (whileWaiting)
                    whileWaiting();
                uitest::Advance(60);
            }
        });
        driver.start(1);
    }
    void TearDown() override
    {
        driver.stop();
        uitest::ResetMessageBoxes();
        unsetenv("XDG_DATA_HOME");
        MeasurementFrameTest::TearDown();
    }

    // Runs the dialog; script acts on it once it is shown and must end it.
    void Run(CMeasureMainDlg& dialog, const std::function<void(CMeasureMainDlg&)>& script)
    {
        dialog.m_pCameraManager = &manager;
        uitest::WhileModal([&] {
            bound.Waiting("the dialog to become the active window");
            if (!xtest::Activate(&dialog)) {
                ADD_FAILURE() << "the dialog never became active";
                dialog.EndDialog(0);
                return;
            }
            ASSERT_TRUE(xtest::Settle());
            bound.Waiting("the script's steps");
            script(dialog);
            bound.Waiting("the dialog to close (a stop waits for the worker to become idle)");
            if (!xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); })) {
                ADD_FAILURE() << "the dialog stayed open";
                xtest::ScreenShot("x_measure_stayed_open");
                dialog.EndDialog(0);
            }
        });
        EXPECT_EQ(dialog.DoModal(), 0);
    }

    // Two presses in a row never aim at the same pixel: a pointer move to where the pointer already is
    // would wait for ever for its motion event.
    static void Press(CWnd* page, int id)
    {
        static int press = 0;
        CWnd* control = uitest::Control(page, id);
        ASSERT_TRUE(xtest::ClickReached(control, QPoint(8 + press++ % 2, 8)));
    }
    // The stop button ends the dialog: no input can be seen arriving after it.
    static void PressStop(CMeasureMainDlg& d)
    {
        xtest::Click(uitest::Control(d.MenuDlg(), CMeasureMenuDlg::kStopButton), QPoint(8, 8));
    }
    // Waits until what was posted to the UI thread so far has been handled.
    static bool DrainPosted()
    {
        bool ran = false;
        uitest::WhileModal([&] { ran = true; });
        return xtest::WaitUntil([&] { return ran; });
    }
    static CString Result(CMeasureMainDlg& d) { return uitest::Text(uitest::Control(d.MenuDlg(), 1038)); }
    static CString ButtonText(CMeasureMainDlg& d)
    {
        return uitest::Text(uitest::Control(d.ImageView(), CMeasureImageView::kRecognitionButton));
    }
    static bool WaitShown(CMeasureMainDlg& d, const wchar_t* text)
    {
        return xtest::WaitUntil([&] { return Result(d) == CString(text); });
    }
    // No wait dialog, the loop stopped: what a stop ends in.
    static bool WaitStopped(CMeasureMainDlg& d)
    {
        return xtest::WaitUntil(
            [&] { return uitest::FindDialog(CWaitDlg::kSeelarTemplate) == nullptr && !d.LoopRunning(); });
    }
    // The button and the loop agree: "認証ストップ" exactly while a run is active.
    static void ExpectConsistent(CMeasureMainDlg& d)
    {
        EXPECT_EQ(d.ImageView()->RecognitionRunning(), d.LoopRunning());
        EXPECT_EQ(ButtonText(d), CString(d.LoopRunning() ? L"認証ストップ" : L"認証スタート"));
    }

    QTimer driver;
    TestBound bound{std::chrono::seconds(240)};
    suite::TempDir userData;
    std::function<void()> whileWaiting;
    // Runs once on the settings dialog when it shows (its modal loop, too, runs inside the test's waits).
    std::function<void(CWnd*)> onSettings;
    // Runs on a real message box that has the focus, each time the driver turns while it shows.
    std::function<void(QMessageBox*)> onMessageBox;
    std::vector<ui::MessageBoxRequest> messages;
    // Each real box that shows: its text noted, a screen shot named after it, answered with Enter.
    void AnswerBoxes(std::vector<std::wstring>& boxes, const std::string& shot)
    {
        onMessageBox = [this, &boxes, shot](QMessageBox* box) {
            if (box == answered)
                return;
            answered = box;
            boxes.push_back(box->text().toStdWString());
            xtest::ScreenShot(shot + "_" + std::to_string(boxes.size()));
            xtest::Key("Return");
        };
    }
    QPointer<QMessageBox> answered;
};

}  // namespace

TEST_F(MeasureDialogInARealWindow, ARunShowsQuestionMarksThenItsVerdictAndEndsByItself)
{
    struct Case {
        const char* what;
        Olvo_FaceResult face;
        const wchar_t* text;
        COLORREF colour;
    };
    const Case cases[] = {
        {"registered", Tracked(4, 1, 0), L"OK", RGB(0, 0, 255)},
        {"unknown", Tracked(4, 1, -1), L"NG", RGB(255, 0, 0)},
        {"status 2 decides like 1", Tracked(4, 2, 7), L"OK", RGB(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecognitionMainDlg dialog(1);
        Run(dialog, [&](CMeasureMainDlg& d) {
            EXPECT_FALSE(d.LoopRunning()) << "individual recognition starts stopped";
            EXPECT_EQ(Result(d), CString(L""));
            // Undecided faces (none, status 0, status 3) keep "?" for as long as they last.
            Frames undecided = {{}, {Tracked(4, 0, 0)}, {Tracked(4, 3, 0)}};
            for (int i = 0; i < 3000; ++i)
                undecided.push_back(undecided[size_t(i % 3)]);
            olvo_hook::ScriptFaces(undecided);
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitShown(d, L"?"));
            EXPECT_TRUE(d.LoopRunning());
            EXPECT_EQ(ButtonText(d), CString(L"認証ストップ"));
            xtest::ScreenShot(std::string("x_recognition_undecided_") + (c.text[0] == L'O' ? "ok" : "ng"));
            olvo_hook::ScriptFaces(Repeat({c.face}));
            ASSERT_TRUE(WaitShown(d, c.text));
            ASSERT_TRUE(WaitStopped(d)) << "the run ends by itself";
            EXPECT_EQ(d.MenuDlg()->ResultColour(), c.colour);
            EXPECT_EQ(Result(d), CString(c.text)) << "the verdict stays";
            ExpectConsistent(d);
            xtest::ScreenShot(std::string("x_recognition_") + (c.text[0] == L'O' ? "ok" : "ng"));
            PressStop(d);
        });
    }
}

// The user's stop, a close while its wait dialog shows, the settings with no run active and a close
// during a run.
TEST_F(MeasureDialogInARealWindow, StopsCloseAndSettingsLeaveTheLoopAsTheUserLeftIt)
{
    CRecognitionMainDlg dialog(1);
    int waitsSeen = 0;
    bool closedBehindTheStop = false;
    Run(dialog, [&](CMeasureMainDlg& d) {
        olvo_hook::ScriptFaces(Repeat({Tracked(4, 3, 0)}));
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(WaitShown(d, L"?"));
        whileWaiting = [&] {
            if (waitsSeen++ == 0)
                d.PostMessage(WM_CLOSE);  // ignored while the wait dialog shows
        };
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(WaitStopped(d));
        EXPECT_GT(waitsSeen, 0) << "the stop waited behind the wait dialog";
        EXPECT_TRUE(d.IsWindowVisible());
        EXPECT_EQ(Result(d), CString(L"?")) << "the last result stays";
        ExpectConsistent(d);
        xtest::ScreenShot("x_recognition_stopped");

        // Settings closed while no run is active: the loop stays stopped.
        onSettings = [](CWnd* settings) {
            xtest::Click(uitest::Control(settings, CSettingDlg::kCancelButton), QPoint(10, 5));
        };
        Press(d.MenuDlg(), CMeasureMenuDlg::kSettingsButton);
        ASSERT_TRUE(
            xtest::WaitUntil([&] { return !onSettings && uitest::FindDialog(CSettingDlg::kTemplate) == nullptr; }));
        ASSERT_TRUE(WaitStopped(d));
        ExpectConsistent(d);
        EXPECT_FALSE(d.LoopRunning());

        // The dialog offers no close to the window manager; a WM_CLOSE during a run stops the loop before
        // the dialog ends.
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(xtest::WaitUntil([&] { return d.LoopRunning(); }));
        xtest::CloseByWindowManager(&d);
        ASSERT_TRUE(xtest::Settle());
        EXPECT_TRUE(d.IsWindowVisible());
        EXPECT_TRUE(d.LoopRunning());
        whileWaiting = [&] { closedBehindTheStop |= d.IsWindowVisible() && !d.LoopRunning(); };
        d.PostMessage(WM_CLOSE);
    });
    whileWaiting = nullptr;
    EXPECT_TRUE(closedBehindTheStop);
}

// The user presses stop at the moment the run decides: whichever comes first, the button and the loop
// agree afterwards and the next start is taken.
TEST_F(MeasureDialogInARealWindow, AStopAtTheMomentOfDecisionLeavesButtonAndLoopConsistent)
{
    CRecognitionMainDlg dialog(1);
    Run(dialog, [&](CMeasureMainDlg& d) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            Frames frames(size_t(round), {Tracked(1, 0, 0)});
            frames.resize(20000, {Tracked(1, 1, 0)});
            olvo_hook::ScriptFaces(frames);
            d.MenuDlg()->SetResult(CMeasureMenuDlg::kResultEmpty);
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitShown(d, L"OK"));
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitStopped(d));
            ExpectConsistent(d);
            if (d.LoopRunning())  // the press came after the decision and started the next run
                Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitStopped(d));
        }
        PressStop(d);
    });
}

// The worker's decision reaches the dialog after the user's stop: while the stop waits for the loop, or
// once it has stopped. Either way the late decision starts nothing (no run, no wait dialog, no detection),
// the button keeps "認証スタート", and the next press starts a run.
TEST_F(MeasureDialogInARealWindow, AStopRacingTheDecisionLeavesTheLoopStopped)
{
    CRecognitionMainDlg dialog(1);
    Run(dialog, [&](CMeasureMainDlg& d) {
        for (const bool duringTheStop : {true, false}) {
            SCOPED_TRACE(duringTheStop ? "during the stop" : "after the stop");
            olvo_hook::ScriptFaces(Repeat({Tracked(4, 0, 0)}));  // undecided: the run goes on until stopped
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitShown(d, L"?"));
            bool posted = false;
            whileWaiting = [&] {
                if (duringTheStop && !posted)
                    posted = d.PostMessage(measure_messages::kDecided, 0, 0);
            };
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitStopped(d));
            whileWaiting = nullptr;
            if (!duringTheStop)
                d.PostMessage(measure_messages::kDecided, 0, 0);
            // What the decision's handler posted in turn has been handled too.
            ASSERT_TRUE(DrainPosted());
            ASSERT_TRUE(DrainPosted());
            forget();
            EXPECT_FALSE(d.LoopRunning());
            EXPECT_EQ(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr);
            EXPECT_EQ(ButtonText(d), CString(L"認証スタート"));
            ExpectConsistent(d);
        }
        EXPECT_TRUE(codes().empty()) << "no detection after the stop";
        olvo_hook::ScriptFaces(Repeat({Tracked(4, 1, 0)}));
        d.MenuDlg()->SetResult(CMeasureMenuDlg::kResultEmpty);
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(WaitShown(d, L"OK"));
        ASSERT_TRUE(WaitStopped(d));
        ExpectConsistent(d);
        PressStop(d);
    });
}

TEST_F(MeasureDialogInARealWindow, WithImagesOffOnlyTheFrameIsDrawnUntilTheButtonTurnsThemOn)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    CRecognitionMainDlg dialog(1);
    Run(dialog, [&](CMeasureMainDlg& d) {
        olvo_hook::ScriptFaces(Repeat({Tracked(4, 1, 0)}));
        forget();
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(WaitShown(d, L"OK"));
        ASSERT_TRUE(WaitStopped(d));
        xtest::ScreenShot("x_recognition_images_off");
        // Face at (200, 200), side 120, drawn at 0.8 x 2/3: its left edge at x 74 from y 74 to 138.
        EXPECT_EQ(uitest::PixelShown(d.ImageView(), 74, 100), RGB(0, 0, 255));
        EXPECT_EQ(uitest::PixelShown(d.ImageView(), 300, 300), RGB(0, 0, 0));
        const std::vector<uint8_t> off = codes();
        EXPECT_EQ(std::count(off.begin(), off.end(), uint8_t(0x61)), 0) << "no detection image fetched";

        Press(d.ImageView(), CMeasureImageView::kImageButton);
        EXPECT_TRUE(ReadImageFlag());
        forget();
        d.MenuDlg()->SetResult(CMeasureMenuDlg::kResultEmpty);
        Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
        ASSERT_TRUE(WaitShown(d, L"OK"));
        ASSERT_TRUE(WaitStopped(d));
        const std::vector<uint8_t> on = codes();
        EXPECT_GT(std::count(on.begin(), on.end(), uint8_t(0x61)), 0) << "the image fetched again";
        EXPECT_NE(uitest::PixelShown(d.ImageView(), 300, 300), RGB(0, 0, 0));
        xtest::ScreenShot("x_recognition_images_on");
        PressStop(d);
    });
}

// Every mode but access monitoring opens the recognition dialog with its button; its title and what it
// draws keep the mode: individual recognition the deciding face's frame in the verdict's colour, any other
// mode the face's green frame with its label.
TEST_F(MeasureDialogInARealWindow, EveryRecognitionModeHasTheRunButton)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    const Olvo_FaceResult face = Tracked(4, 1, 0);
    const QPoint corner = FrameCorner(face);
    struct Case {
        int32_t mode;
        const wchar_t* title;
        COLORREF frame;
        bool labelled;
    };
    for (const Case& c : {Case{1, L"個人認証", RGB(0, 0, 255), false}, Case{7, L"", RGB(0, 255, 0), true}}) {
        SCOPED_TRACE(c.mode);
        CRecognitionMainDlg dialog(c.mode);
        dialog.SetUserList({{0, L"Ann"}});
        Run(dialog, [&](CMeasureMainDlg& d) {
            CString title;
            d.GetWindowText(title);
            EXPECT_EQ(title, CString(c.title));
            olvo_hook::ScriptFaces(Repeat({face}));
            Press(d.ImageView(), CMeasureImageView::kRecognitionButton);
            ASSERT_TRUE(WaitShown(d, L"OK"));
            ASSERT_TRUE(WaitStopped(d));
            ASSERT_TRUE(xtest::WaitUntil(
                [&] { return uitest::PixelShown(d.ImageView(), corner.x(), corner.y() + 10) == c.frame; }));
            const bool labelled =
                LabelShown(d.ImageView(), face, {{L"ID=4", RGB(255, 255, 255)}, {L"Ann", RGB(255, 204, 0)}});
            EXPECT_EQ(labelled, c.labelled);
            // Above the frame of individual recognition nothing is drawn.
            const QImage shown = uitest::Grab(d.ImageView());
            for (int y = 0; y < corner.y() && !c.labelled; ++y)
                ASSERT_EQ(shown.pixel(corner.x() + 8, y) & 0xFFFFFF, 0u) << y;
            xtest::ScreenShot("x_recognition_mode_" + std::to_string(c.mode));
            PressStop(d);
        });
    }
}

// Each step refused in turn: 1101 shows, the file holds exactly the steps before the refused one, the
// loop stays as it was, and the dialog's record (what the next settings dialog shows) is what the file
// holds: an edited value of a step after the refusal never took effect.
TEST_F(MeasureDialogInARealWindow, SettingsAreAppliedStepByStepUpToARefusal)
{
    using namespace setting_param;
    const SettingRecord defaults = ReadSettingRecord(1);
    SettingRecord record = defaults;
    record.detection.thresholds[kFaceIndex] = 555;
    record.stabilizer.ratio = 77;
    const std::function<void()> steps[] = {
        [&] { WriteThresholds(record.detection.thresholds, 1); },
        [&] { WriteSizeRanges(record.detection.sizeRanges, 1); },
        [&] { WriteInt(1, kRetryCount, record.detection.retryCount); },
        [&] {
            WriteInt(1, kFrFrameCount, record.stabilizer.frameCount);
            WriteInt(1, kFrRatio, record.stabilizer.ratio);
            WriteFrUDAngle(record.stabilizer.upDownAngle, 1);
            WriteFrLRAngle(record.stabilizer.leftRightAngle, 1);
            WriteInt(1, kFrConfidence, record.stabilizer.confidence);
        },
    };
    struct Case {
        size_t refused;  // 4: none
        std::function<void(camera_sim::vision::Engine&)> refuse;
    };
    using camera_sim::vision::Fault;
    using camera_sim::vision::FaultKind;
    const Case cases[] = {
        {0,
         [](auto& e) {
             e.addFault(Fault{FaultKind::Status, 0x40, -1, 7});
         }},
        {1,
         [](auto& e) {
             e.addFault(Fault{FaultKind::Status, 0x42, -1, 7});
         }},
        {2, [](auto&) { olvo_hook::ForceResult("Olvo_SetTrackingParameters", -2); }},
        {3, [](auto&) { olvo_hook::ForceResult("Olvo_SetFrRatio", -2); }},
        {4, [](auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        std::filesystem::remove(folder.path() + "/SettingParam");
        for (size_t s = 0; s < c.refused; ++s)
            steps[s]();
        const std::string expected = folder.Bytes("SettingParam");
        std::filesystem::remove(folder.path() + "/SettingParam");
        messages.clear();
        CRecognitionMainDlg dialog(1);
        Run(dialog, [&](CMeasureMainDlg& d) {
            olvo_hook::Reset();
            c.refuse(engine);
            // A threshold edited on the first page (the first step) and a ratio on the second (the last).
            onSettings = [](CWnd* settings) {
                uitest::Control(uitest::FindDialog(CFenroParamSettingDlg::kTemplate), 1132)->SetWindowText(L"555");
                auto* bar = static_cast<QTabBar*>(uitest::Control(settings, CSettingDlg::kTab)->Widget());
                xtest::Click(uitest::Control(settings, CSettingDlg::kTab), bar->tabRect(1).center());
                ASSERT_TRUE(xtest::Settle());
                CWnd* stabilizer = uitest::FindDialog(CStabiLizerSettingDlg::kTemplate);
                ASSERT_NE(stabilizer, nullptr);
                uitest::Control(stabilizer, 1131)->SetWindowText(L"77");
                xtest::Click(uitest::Control(settings, CSettingDlg::kOkButton), QPoint(10, 5));
            };
            Press(d.MenuDlg(), CMeasureMenuDlg::kSettingsButton);
            ASSERT_TRUE(
                xtest::WaitUntil([&] { return !onSettings && uitest::FindDialog(CSettingDlg::kTemplate) == nullptr; }));
            ASSERT_TRUE(WaitStopped(d));
            EXPECT_EQ(d.Settings().detection.thresholds[kFaceIndex],
                      c.refused > 0 ? 555 : defaults.detection.thresholds[kFaceIndex]);
            EXPECT_EQ(d.Settings().stabilizer.ratio, c.refused > 3 ? 77 : defaults.stabilizer.ratio);
            EXPECT_EQ(d.Settings().detection.retryCount, defaults.detection.retryCount);
            PressStop(d);
        });
        EXPECT_EQ(folder.Bytes("SettingParam"), expected);
        if (c.refused < 4) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, L"パラメータの設定ができませんでした。");
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

// Arrivals and departures on a scripted scene, every face labelled where it is with its tracking id and
// its user; the stop button closes the log.
TEST_F(MeasureDialogInARealWindow, MonitoringLabelsEveryFaceAndKeepsThePresenceLog)
{
    ASSERT_EQ(WriteImageFlag(false), 0);  // the labels on black, as the layer writes their texts
    const time_t start = 1714554000, end = 1714584605;
    std::atomic<time_t> now = start;
    CMonitoringMainDlg dialog(2);
    dialog.clock = [&now] { return now.load(); };
    dialog.SetUserList({{0, L"Ann"}, {1, L"Bo, C"}});
    // 9, unknown, stays to the end; 7 and 3 leave in one frame, once their labels have been seen.
    const Olvo_FaceResult seven = At(Tracked(7, 1, 1), 300, 500), three = At(Tracked(3, 1, 0), 900, 500),
                          stays = At(Tracked(9, 1, -1), 1500, 500);
    olvo_hook::ScriptFaces(Repeat({seven, three, stays}));
    Run(dialog, [&](CMeasureMainDlg& d) {
        EXPECT_TRUE(d.LoopRunning()) << "monitoring starts on show";
        const COLORREF white = RGB(255, 255, 255), yellow = RGB(255, 204, 0);
        // The worker redraws every frame: each label is looked for until it shows.
        bool sevenShown = false, threeShown = false, staysShown = false;
        bound.Waiting("the labels of the faces 7, 3 and 9");
        EXPECT_TRUE(xtest::WaitUntil([&] {
            sevenShown |= LabelShown(d.ImageView(), seven, {{L"ID=7", white}, {L"Bo, C", yellow}});
            threeShown |= LabelShown(d.ImageView(), three, {{L"ID=3", white}, {L"Ann", yellow}});
            staysShown |= LabelShown(d.ImageView(), stays, {{L"ID=9", white}, {L"未登録者", yellow}});
            return sevenShown && threeShown && staysShown;
        })) << sevenShown
            << threeShown << staysShown;
        EXPECT_FALSE(LabelShown(d.ImageView(), seven, {{L"ID=3", white}, {L"Ann", yellow}}))
            << "a label of another face";
        xtest::ScreenShot("x_monitoring_labels");
        olvo_hook::ScriptFaces(Repeat({stays}));
        bound.Waiting("the departures of 7 and 3 in Log/TmpLog.csv");
        ASSERT_TRUE(xtest::WaitUntil([&] { return folder.Exists("Log/TmpLog.csv"); }));
        bound.Waiting("a key to reach the dialog");
        ASSERT_TRUE(xtest::Settle());
        d.ShowWindow(SW_HIDE);
        d.ShowWindow(SW_SHOW);  // a second show starts nothing
        bound.Waiting("the dialog to be shown again");
        ASSERT_TRUE(xtest::WaitMapped(d.Widget()->window()));
        now = end;
        bound.Waiting("the stop button's click");
        PressStop(d);
    });
    const std::wstring s = Stamp(start), e = Stamp(end);
    EXPECT_FALSE(folder.Exists("Log/TmpLog.csv"));
    const std::string kept = "Log/AM_" + Narrow(s) + "_" + Narrow(e) + ".csv";
    EXPECT_EQ(folder.Bytes(kept), win::EncodeUtf16Le(L"3," + s + L"," + s + L",0,Ann\r\n7," + s + L"," + s +
                                                     L",1,\"Bo, C\"\r\n9," + s + L"," + e + L",-1,\r\n"));
}

// The logs of programs run beside the holder of the Log folder, relative to the program folder.
std::vector<std::string> OwnLogs(const std::string& root)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Log"))
        if (entry.path().filename().string().rfind("TmpLog_", 0) == 0)
            names.push_back("Log/" + entry.path().filename().string());
    return names;
}

// The running log refused during a run: the user is told at the first refused write, with the log's path,
// while monitoring goes on, and once only. Lines it takes again are written to it; at the close, what it
// still refuses goes beside the Log folder (and into it at the next start) or, with the working folder
// gone, to the user's data folder, and the box names the place; only when nothing takes them are they
// told as lost. Real boxes, answered with Enter through the X server.
TEST_F(MeasureDialogInARealWindow, MonitoringTellsAtOnceWhenThePresenceLogRefusesAndKeepsEveryLine)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    uitest::ResetMessageBoxes();
    const std::string root = std::filesystem::current_path().string();
    const std::wstring opened = win::WidePath(root + "/Log/TmpLog.csv");
    // A file where the Log folder was: nothing can be written in it, even by root.
    const auto takeLogAway = [&] {
        std::filesystem::rename(root + "/Log", root + "/Log.away");
        folder.Write("Log", "");
    };
    const auto bringLogBack = [&] {
        std::filesystem::remove(root + "/Log");
        std::filesystem::rename(root + "/Log.away", root + "/Log");
    };
    enum Place { kRunningLog, kBeside, kDataFolder, kNowhere };
    struct Case {
        const char* what;
        std::function<void()> refuse;
        std::function<void()> allow;  // while the run goes on; none: refused until the close
        bool dataFolderRefuses;
        Place place;
    };
    const Case cases[] = {
        {"log_back", takeLogAway, bringLogBack, false, kRunningLog},
        {"log_refused", takeLogAway, nullptr, false, kBeside},
        {"folder_gone", [&] { std::filesystem::remove_all(root); }, nullptr, false, kDataFolder},
        {"nowhere", [&] { std::filesystem::remove_all(root); }, nullptr, true, kNowhere},
    };
    const std::wstring toldRefused =
        L"入退室ログに書き込めません。\n" + opened + L"\n書き込めるようになるまで記録を保持します。";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        suite::TempDir data;
        std::ofstream(data.file("file")).put('x');
        setenv("XDG_DATA_HOME", (c.dataFolderRefuses ? data.file("file") : data.path()).c_str(), 1);
        ASSERT_EQ(WriteImageFlag(false), 0);
        const time_t start = 1714554000, later = start + 5, end = start + 60;
        std::atomic<time_t> now = start;
        std::vector<std::wstring> boxes;
        QPointer<QMessageBox> answered;
        // Every box: monitoring goes on while it shows; then a screenshot and Enter.
        onMessageBox = [&](QMessageBox* box) {
            if (box == answered)
                return;
            answered = box;
            boxes.push_back(box->text().toStdWString());
            if (boxes.size() == 1) {
                const long frames = FramesMeasured();
                EXPECT_TRUE(xtest::WaitUntil([&] { return FramesMeasured() > frames + 3; }))
                    << "monitoring stopped behind the box";
            }
            xtest::ScreenShot("x_monitoring_" + std::string(c.what) + "_" + std::to_string(boxes.size()));
            xtest::Key("Return");
        };
        olvo_hook::Reset();
        Frames frames = Frames(5, {Tracked(4, 1, 0)});
        frames.resize(20000);
        olvo_hook::ScriptFaces(frames);
        CMonitoringMainDlg dialog(2);
        dialog.clock = [&now] { return now.load(); };
        dialog.SetUserList({{0, L"Ann"}, {1, L"Bo"}});
        Run(dialog, [&](CMeasureMainDlg& d) {
            ASSERT_TRUE(xtest::WaitUntil([&] { return folder.Exists("Log/TmpLog.csv"); }));
            c.refuse();
            frames = Frames(5, {Tracked(5, 1, 1)});
            frames.resize(20000);
            olvo_hook::ScriptFaces(frames);
            ASSERT_TRUE(xtest::WaitUntil([&] { return boxes.size() == 1; }));
            EXPECT_EQ(boxes[0], toldRefused);
            // Tried again and refused again, a second later: no second box.
            now = start + 2;
            const long measured = FramesMeasured();
            ASSERT_TRUE(xtest::WaitUntil([&] { return FramesMeasured() > measured + 20; }));
            ASSERT_TRUE(DrainPosted());
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(d.LoopRunning());
            if (c.allow) {
                c.allow();
                now = later;
                EXPECT_TRUE(xtest::WaitUntil([&] {
                    const std::string bytes = folder.Bytes("Log/TmpLog.csv");
                    return std::count(bytes.begin(), bytes.end(), '\n') == 2;
                })) << "the lines kept for the log were written once it took them";
            }
            now = end;
            PressStop(d);
        });
        onMessageBox = nullptr;
        const std::wstring s = Stamp(start), e = Stamp(end);
        const std::string departed = win::EncodeUtf16Le(L"4," + s + L"," + s + L",0,Ann\r\n"),
                          refused = win::EncodeUtf16Le(L"5," + s + L"," + s + L",1,Bo\r\n");
        switch (c.place) {
        case kRunningLog:
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(folder.Bytes("Log/AM_" + Narrow(s) + "_" + Narrow(e) + ".csv"), departed + refused);
            break;
        case kBeside: {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], L"入退室ログに書き込めなかった行を次のファイルに保存しました。\n" +
                                    win::WidePath(root + "/UnwrittenLog.csv") + L"\n保存した行: 1");
            EXPECT_EQ(folder.Bytes("UnwrittenLog.csv"), refused);
            // The folder back, the next start moves every line into it and tells which files it made; a
            // run without anyone adds nothing.
            bringLogBack();
            olvo_hook::ScriptFaces(Frames(20000));
            CMonitoringMainDlg next(2);
            next.clock = [&now] { return now.load(); };
            onMessageBox = [&](QMessageBox* box) {
                if (box == answered)
                    return;
                answered = box;
                boxes.push_back(box->text().toStdWString());
                xtest::ScreenShot("x_monitoring_recovered");
                xtest::Key("Return");
            };
            Run(next, [&](CMeasureMainDlg& d) {
                EXPECT_TRUE(xtest::WaitUntil([&] { return boxes.size() == 3; })) << "no word of the recovery";
                PressStop(d);
            });
            onMessageBox = nullptr;
            EXPECT_FALSE(folder.Exists("UnwrittenLog.csv"));
            std::vector<std::wstring> names;
            std::vector<std::string> kept;
            for (const auto& entry : std::filesystem::directory_iterator(root + "/Log")) {
                EXPECT_NE(entry.path().filename().string().find("_recovered"), std::string::npos) << entry.path();
                names.push_back(win::WidePath(root + "/Log/" + entry.path().filename().string()));
                kept.push_back(folder.Bytes("Log/" + entry.path().filename().string()));
            }
            std::sort(kept.begin(), kept.end());
            EXPECT_EQ(kept, (std::vector<std::string>{departed, refused}));
            ASSERT_EQ(boxes.size(), 3u);
            ASSERT_EQ(names.size(), 2u);
            // Each file the start made, named in the box once.
            const std::wstring told = L"前回までに保存されなかった入退室ログを次のファイルに復元しました。\n";
            ASSERT_EQ(boxes[2].rfind(told, 0), 0u) << win::NativePath(boxes[2]);
            std::vector<std::wstring> named;
            for (size_t at = told.size(), end; at <= boxes[2].size(); at = end + 1) {
                end = std::min(boxes[2].find(L'\n', at), boxes[2].size());
                named.push_back(boxes[2].substr(at, end - at));
            }
            std::sort(names.begin(), names.end());
            std::sort(named.begin(), named.end());
            EXPECT_EQ(named, names);
            break;
        }
        case kDataFolder: {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], L"入退室ログに書き込めなかった行を次のファイルに保存しました。\n" +
                                    win::WidePath(data.file("Seelar/UnwrittenLog.csv")) + L"\n保存した行: 1");
            std::ifstream kept(data.file("Seelar/UnwrittenLog.csv"), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), refused);
            break;
        }
        case kNowhere:
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], L"入退室ログに書き込めません。\n" + opened + L"\n記録できなかった行: 1");
            break;
        }
        std::filesystem::create_directories(root);
        std::filesystem::current_path(root);
        for (const auto& entry : std::filesystem::directory_iterator(root))
            std::filesystem::remove_all(entry.path());
    }
}

// Another program keeps the presence log of the folder (here a process holding the Log folder's lock, as
// a running program does): the user is told at the start, monitoring goes on, the other's running log is
// neither written, moved nor deleted, and this run's lines go to a file of its own in the folder as they
// come, which the close names. Once the other is gone without closing its log (a crash), the next start
// recovers both and tells which files it made.
TEST_F(MeasureDialogInARealWindow, MonitoringBesideAnotherProgramLeavesItsLogAlone)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    uitest::ResetMessageBoxes();
    const std::string root = std::filesystem::current_path().string();
    const std::string theirs = win::EncodeUtf16Le(L"9,20240501080000,20240501080500,0,Ann\r\n");
    folder.Write("Log/TmpLog.csv", theirs);
    // The shell's descriptor of the folder is locked and handed to sleep, which holds it until it is killed.
    auto other = std::make_unique<suite::ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", "exec 9<\"$0\" && flock -n 9 && exec sleep 600", root + "/Log"});
    ASSERT_TRUE(xtest::WaitUntil([&] {
        CFolderLock probe;
        return probe.TryTake(L"./Log") == CFolderLock::kHeldByAnother;
    }));
    std::vector<std::wstring> boxes;
    AnswerBoxes(boxes, "x_monitoring_beside_another");
    const time_t start = 1714554000, end = start + 60;
    std::atomic<time_t> now = start;
    Frames frames = Frames(5, {Tracked(4, 1, 0)});
    frames.resize(20000);
    olvo_hook::ScriptFaces(frames);
    CMonitoringMainDlg dialog(2);
    dialog.clock = [&now] { return now.load(); };
    dialog.SetUserList({{0, L"Ann"}});
    Run(dialog, [&](CMeasureMainDlg& d) {
        ASSERT_TRUE(xtest::WaitUntil([&] { return boxes.size() == 1; }));
        EXPECT_EQ(boxes[0], L"別のプログラムがこのフォルダーの入退室ログを記録しています。\n" +
                                win::WidePath(root + "/Log/TmpLog.csv") +
                                L"\nそのプログラムが終わるまで記録を保持します。");
        // The person left: the line is on the disk at once, and the frames go on without a word of a
        // refusal.
        now = start + 5;
        ASSERT_TRUE(
            xtest::WaitUntil([&] { return !OwnLogs(root).empty() && !folder.Bytes(OwnLogs(root)[0]).empty(); }));
        const long measured = FramesMeasured();
        ASSERT_TRUE(xtest::WaitUntil([&] { return FramesMeasured() > measured + 20; }));
        ASSERT_TRUE(DrainPosted());
        EXPECT_EQ(boxes.size(), 1u);
        now = end;
        PressStop(d);
    });
    const std::wstring s = Stamp(start);
    const std::string mine = win::EncodeUtf16Le(L"4," + s + L"," + s + L",0,Ann\r\n");
    ASSERT_EQ(boxes.size(), 2u);
    const std::vector<std::string> own = OwnLogs(root);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(boxes[1], L"入退室ログに書き込めなかった行を次のファイルに保存しました。\n" +
                            win::WidePath(root + "/" + own[0]) + L"\n保存した行: 1");
    EXPECT_EQ(folder.Bytes(own[0]), mine);
    EXPECT_EQ(folder.Bytes("Log/TmpLog.csv"), theirs);

    other.reset();  // killed: its lock goes with it
    olvo_hook::ScriptFaces(Frames(20000));
    CMonitoringMainDlg next(2);
    next.clock = [&now] { return now.load(); };
    Run(next, [&](CMeasureMainDlg& d) {
        EXPECT_TRUE(xtest::WaitUntil([&] { return boxes.size() == 3; })) << "no word of the recovery";
        PressStop(d);
    });
    onMessageBox = nullptr;
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Log"))
        kept.push_back(folder.Bytes("Log/" + entry.path().filename().string()));
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> expected{theirs, mine};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(folder.Exists("UnwrittenLog.csv"));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].rfind(L"前回までに保存されなかった入退室ログを次のファイルに復元しました。\n", 0), 0u);
}

// A note beside the spare file naming a file the program did not copy (here one elsewhere, by its path,
// with the spare's own device and inode): the start follows it nowhere, tells the user once where it was
// set aside, and recovers the spare as without it.
TEST_F(MeasureDialogInARealWindow, MonitoringTellsOnceOfANoteItDidNotFollow)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    uitest::ResetMessageBoxes();
    const std::string root = std::filesystem::current_path().string();
    suite::TempDir elsewhere, data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::string theirs = elsewhere.file("theirs.csv");
    std::ofstream(theirs) << "theirs";
    const std::string spareLine = win::EncodeUtf16Le(L"4,20240501080000,20240501080500,0,Ann\r\n");
    folder.Write("UnwrittenLog.csv", spareLine);
    struct stat spare;
    ASSERT_EQ(stat("UnwrittenLog.csv", &spare), 0);
    const std::string note = "presence log copy\n" + theirs + "\n" + std::to_string(spareLine.size()) + " " +
                             std::to_string(spare.st_dev) + " " + std::to_string(spare.st_ino) + "\n";
    folder.Write("UnwrittenLog.csv.moving", note);
    std::vector<std::wstring> boxes;
    AnswerBoxes(boxes, "x_monitoring_note_set_aside");
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start == 1 ? "the start that finds the note" : "the next start");
        olvo_hook::ScriptFaces(Frames(20000));
        CMonitoringMainDlg dialog(2);
        Run(dialog, [&](CMeasureMainDlg& d) {
            if (start == 1) {
                EXPECT_TRUE(xtest::WaitUntil([&] { return boxes.size() == 2; })) << "no word of the note";
            }
            ASSERT_TRUE(DrainPosted());
            PressStop(d);
        });
    }
    onMessageBox = nullptr;
    ASSERT_EQ(boxes.size(), 2u) << "told once";
    EXPECT_EQ(boxes[0].rfind(L"前回までに保存されなかった入退室ログを次のファイルに復元しました。\n", 0), 0u);
    const std::wstring aside = win::WidePath(root + "/UnwrittenLog.csv.moving.untrusted");
    EXPECT_EQ(
        boxes[1],
        L"入退室ログの移動の記録から、このプログラムが作ったコピーを確かめられなかったため、記録に従わずに次の名前で残しました。\n" +
            aside);
    EXPECT_EQ(folder.Bytes("UnwrittenLog.csv.moving.untrusted"), note);
    std::ifstream kept(theirs);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "theirs");
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/Log"))
        logs.push_back(folder.Bytes("Log/" + entry.path().filename().string()));
    EXPECT_EQ(logs, std::vector<std::string>{spareLine});
}

// A spare whose move a crash cut short waits for the folder the move went into (here a note whose Log
// folder lacks the mark the move found there, as a bare mount point with the disk away does): each start
// tells which spare waits for which folder and moves none of it. A spare of 3 GiB is set aside unread and
// told once.
TEST_F(MeasureDialogInARealWindow, MonitoringTellsOfAMoveThatWaitsAndOfASpareTooLarge)
{
    ASSERT_EQ(WriteImageFlag(false), 0);
    uitest::ResetMessageBoxes();
    const std::string root = std::filesystem::current_path().string();
    suite::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::string spareLine = win::EncodeUtf16Le(L"4,20240501080000,20240501080500,0,Ann\r\n");
    folder.Write("UnwrittenLog.csv", spareLine);
    std::filesystem::create_directories(root + "/Log");
    const std::string log = std::filesystem::canonical(root + "/Log").string();
    folder.Write("UnwrittenLog.csv.moving", "presence log copy\nAM_20240501080500_recovered.csv\n" +
                                                std::to_string(spareLine.size()) + "\n" + log +
                                                "\n12345\nabcdefghijklmnop\n");
    std::filesystem::create_directories(data.path() + "/Seelar");
    const std::string huge = data.path() + "/Seelar/UnwrittenLog.csv";
    {
        std::ofstream(huge) << "x";
    }
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0);
    const std::wstring waits =
        L"入退室ログの次のフォルダーへの移動を途中から続けられないため、元のファイルを移動せずに残しました。"
        L"そのフォルダーが使えるようになった後の起動で移動を終えます。\n" +
        win::WidePath(root + "/UnwrittenLog.csv") + L"\n  → " + win::WidePath(log);
    const std::wstring tooLarge =
        L"入退室ログとしては大きすぎるため、読まずに次の名前で残しました。\n" + win::WidePath(huge + ".untrusted");
    std::vector<std::wstring> boxes;
    AnswerBoxes(boxes, "x_monitoring_move_waits");
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start == 1 ? "the start that finds them" : "the next start");
        boxes.clear();
        olvo_hook::ScriptFaces(Frames(20000));
        CMonitoringMainDlg dialog(2);
        Run(dialog, [&](CMeasureMainDlg& d) {
            const size_t expected = start == 1 ? 2 : 1;
            EXPECT_TRUE(xtest::WaitUntil([&] { return boxes.size() == expected; })) << "not told";
            ASSERT_TRUE(DrainPosted());
            PressStop(d);
        });
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0], waits);
        if (start == 1) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], tooLarge);
        } else {
            EXPECT_EQ(boxes.size(), 1u) << "the spare set aside told again";
        }
        EXPECT_EQ(folder.Bytes("UnwrittenLog.csv"), spareLine) << "the waiting spare moved";
    }
    onMessageBox = nullptr;
    EXPECT_EQ(std::filesystem::file_size(huge + ".untrusted"), uintmax_t(3LL << 30));
    std::filesystem::remove(huge + ".untrusted");
}
