// The live view in a real window against a camera_sim process reached through P2P after the camera-id check
// at a portal_sim server: the clip camera_sim streams, decoded by the real library, on the screen.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <QEvent>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "camera_sim_process.h"
#include "live_view_dlg.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "seelar_resources.h"
#include "temp_dir.h"
#include "ui_driver.h"
#include "x_session.h"

namespace {

constexpr const char* kToken = "token-of-the-user";

struct Rgb {
    int r, g, b;
};

std::vector<uint8_t> ReadMedia(const std::string& name)
{
    std::ifstream in(std::string(SUITE_MEDIA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pixel of each of a clip's pictures as ffmpeg decodes them, turned into RGB the way a picture in a
// window is (BT.601, limited range). The point lies inside a colour bar, away from the edges that scaling
// blends.
std::vector<Rgb> ClipPixels(int width, int height, QPoint at)
{
    const std::string base = "clip_" + std::to_string(width) + "x" + std::to_string(height);
    const std::vector<uint8_t> stream = ReadMedia(base + ".h264"), sizes = ReadMedia(base + ".au");
    std::istringstream units(std::string(sizes.begin(), sizes.end()));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<Rgb> out;
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            const int x = at.x(), y = at.y();
            const int c = 298 * (frame->data[0][y * frame->linesize[0] + x] - 16);
            const int d = frame->data[1][y / 2 * frame->linesize[1] + x / 2] - 128;
            const int e = frame->data[2][y / 2 * frame->linesize[2] + x / 2] - 128;
            auto clamp = [](int v) { return std::clamp((v + 128) >> 8, 0, 255); };
            out.push_back({clamp(c + 409 * e), clamp(c - 100 * d - 208 * e), clamp(c + 516 * d)});
        }
    };
    if (avcodec_open2(context, codec, nullptr) == 0) {
        size_t at = 0;
        for (size_t size; units >> size && size <= stream.size() - at; at += size) {
            if (av_new_packet(packet, int(size)) != 0)
                break;
            std::copy_n(stream.data() + at, size, packet->data);
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            take();
        }
        avcodec_send_packet(context, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

// The picture is scaled on its way to the window; a few steps of rounding are allowed.
bool Near(QRgb shown, const Rgb& expected)
{
    return std::abs(qRed(shown) - expected.r) <= 12 && std::abs(qGreen(shown) - expected.g) <= 12 &&
           std::abs(qBlue(shown) - expected.b) <= 12;
}

// Whether the pixel is the clip's pixel in one of its pictures.
bool OfClip(QRgb shown, const std::vector<Rgb>& clip)
{
    return std::any_of(clip.begin(), clip.end(), [&](const Rgb& c) { return Near(shown, c); });
}

bool Black(QRgb shown) { return qRed(shown) == 0 && qGreen(shown) == 0 && qBlue(shown) == 0; }

// The names of the process's threads, sorted.
std::vector<std::string> Threads()
{
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(tasks);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += n + " ";
    return out;
}

// Counts the events of one type a watched object receives.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int* count) : type_(type), count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            ++*count_;
        return false;
    }

private:
    QEvent::Type type_;
    int* count_;
};

class LiveViewInARealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { seelar::RegisterResources(); }

    void SetUp() override
    {
        setenv("P2P_REGISTRY_DIR", registry_.path().c_str(), 1);
        uid_ = "SEELARLIVE" + std::to_string(1000000000 + getpid());
        StartCamera();
        portal_.cameraIds().answer(uid_, kToken, 200);
        const TavikW_Result init = TavikW_Initialize();
        ASSERT_TRUE(init == 1 || init == 4) << init;
        QLX_SetAuthenticationServerDomain(portal_.host().c_str());
        setenv("SUITE_CA_FILE", portal_.caFile().c_str(), 1);
        manager_ = std::make_unique<CCameraManager>();
        ASSERT_EQ(manager_->device->Connect(uid_.c_str(), kToken), 1);
    }
    void TearDown() override
    {
        uitest::ResetMessageBoxes();
        manager_.reset();
        TavikW_Finalize();
    }

    // Starts camera_sim, or starts it again after it was stopped: the same device at the same UID.
    void StartCamera()
    {
        camera_sim::Options options;
        options.uid = uid_;
        options.registryDir = registry_.path();
        camera_ = std::make_unique<camera_sim::Process>(options);
        camera_->control().setMediaStartDelay(std::chrono::milliseconds(0));
    }

    // Whether the view shows a picture of the stream (it is black until the first frame), above the middle,
    // where a text over the view would cover it.
    static bool ShowsAPicture(CLiveViewDlg& dialog)
    {
        return !Black(uitest::Grab(&dialog).pixel(CLiveViewDlg::kWidth / 2, CLiveViewDlg::kHeight / 4));
    }

    // The text over the view that says the stream has stopped; empty while it is not shown.
    static std::wstring Notice(CLiveViewDlg& dialog)
    {
        CWnd* notice = dialog.GetDlgItem(CLiveViewDlg::kNoticeText);
        if (notice == nullptr || !notice->IsWindowVisible())
            return {};
        CString text;
        notice->GetWindowText(text);
        return text;
    }

    // Runs the live view: duringStart while the start's wait dialog shows, whileLive once the start has
    // ended (the wait dialog gone), then the close box. The wait dialog turns on the virtual clock, which is
    // moved on while it shows.
    INT_PTR Run(const std::function<void(CLiveViewDlg&)>& whileLive,
                const std::function<void(CLiveViewDlg&)>& duringStart = nullptr)
    {
        CLiveViewDlg dialog;
        dialog.m_pCameraManager = manager_.get();
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [] {
            if (uitest::FindDialog(CWaitDlg::kSeelarTemplate) != nullptr)
                uitest::Advance(60);
        });
        clock.start(1);
        uitest::WhileModal([&] {
            // Managed by the window manager and above the rest: its close and the screenshots reach it.
            ASSERT_TRUE(xtest::Activate(&dialog));
            dialog.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // the whole view on the screen
            // The start comes a second after the window shows and runs inside the wait dialog's own loop, where
            // duringStart is polled for.
            std::function<void()> whenWaiting = [&] {
                if (uitest::FindDialog(CWaitDlg::kSeelarTemplate) == nullptr)
                    QTimer::singleShot(10, whenWaiting);
                else
                    duringStart(dialog);
            };
            if (duringStart)
                QTimer::singleShot(0, whenWaiting);
            uitest::Advance(CLiveViewDlg::kStartDelayMs);
            ASSERT_TRUE(xtest::WaitUntil([] { return uitest::FindDialog(CWaitDlg::kSeelarTemplate) == nullptr; }));
            whileLive(dialog);
            xtest::CloseByWindowManager(&dialog);
            ASSERT_TRUE(xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); })) << "the live view stayed open";
        });
        return dialog.DoModal();
    }

    // Whether the screen shows, at that point of the view, what done looks for, within the safety bound. The
    // picture moves on meanwhile, and one taken on an edge is a blend of two: screenshots are taken until
    // one shows it.
    static bool ShownOnScreen(CLiveViewDlg& dialog, QPoint at, const std::function<bool(QRgb)>& done)
    {
        // A name of this process's own: two copies of the suite may run at once.
        const std::string probe = "x_live_view_probe_" + std::to_string(getpid());
        const bool shown = xtest::WaitUntil([&] {
            const std::string path = xtest::ScreenShot(probe);
            const QImage screen(QString::fromStdString(path));
            std::remove(path.c_str());
            return done(screen.pixel(dialog.Widget()->mapToGlobal(at)));
        });
        xtest::ScreenShot("x_live_view");
        return shown;
    }

    suite::TempDir registry_;
    portal_sim::Server portal_;
    std::unique_ptr<camera_sim::Process> camera_;
    std::unique_ptr<CCameraManager> manager_;
    std::string uid_;
};

}  // namespace

TEST_F(LiveViewInARealWindow, ShowsTheClipAndAPictureOfAnotherSizeFittedAndCentred)
{
    // camera_sim streams a start with resolution 1 as its 640 x 360 clip, scaled by 2 into the view; its
    // 176 x 144 clip is scaled by 5 and starts 200 pixels in.
    const QPoint large(160, 180), small(60, 72);
    const std::vector<Rgb> largeClip = ClipPixels(640, 360, large), smallClip = ClipPixels(176, 144, small);
    ASSERT_FALSE(largeClip.empty());
    ASSERT_FALSE(smallClip.empty());
    std::vector<ui::MessageBoxRequest> messages;
    uitest::AnswerMessageBoxes(IDOK, &messages);
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                  EXPECT_TRUE(ShownOnScreen(dialog, large * 2 + QPoint(1, 1),
                                            [&](QRgb p) { return OfClip(p, largeClip) && !Black(p); }));

                  // 176 x 144 fills the height: 880 x 720 in the middle, the sides black.
                  camera_->control().changeResolution(2);
                  EXPECT_TRUE(ShownOnScreen(dialog, QPoint(100, CLiveViewDlg::kHeight / 2), Black));
                  EXPECT_TRUE(ShownOnScreen(dialog, QPoint(200, 0) + small * 5 + QPoint(2, 2),
                                            [&](QRgb p) { return OfClip(p, smallClip) && !Black(p); }));
                  EXPECT_TRUE(
                      ShownOnScreen(dialog, QPoint(CLiveViewDlg::kWidth - 100, CLiveViewDlg::kHeight / 2), Black));
                  EXPECT_EQ(Notice(dialog), L"") << "a new resolution is no stop";
              }),
              0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(camera_->control().waitFrame(0x10006, std::chrono::seconds(30)).has_value()) << "live stop";
}

// The picture changes size back and forth while the UI thread paints the view over and over: every paint
// shows a whole frame, the smaller picture with both its black margins, the larger one edge to edge.
TEST_F(LiveViewInARealWindow, APaintRacingFramesOfAnotherSizeNeverShowsOneWithoutItsMargins)
{
    // The 176 x 144 picture fills 200..1080 across; the points either side lie in its margins and inside
    // the 640 x 360 picture, the middle one inside both, where the two pictures differ.
    const QPoint left(100, CLiveViewDlg::kHeight / 2), right(CLiveViewDlg::kWidth - 100, CLiveViewDlg::kHeight / 2);
    const QPoint small(3, 72), middle = QPoint(200, 0) + small * 5 + QPoint(2, 2);
    const std::vector<Rgb> smallMiddle = ClipPixels(176, 144, small), largeMiddle = ClipPixels(640, 360, middle / 2);
    ASSERT_FALSE(smallMiddle.empty());
    ASSERT_FALSE(largeMiddle.empty());
    for (const Rgb& c : smallMiddle)
        ASSERT_FALSE(OfClip(qRgb(c.r, c.g, c.b), largeMiddle)) << "the middle point tells the pictures apart";
    std::vector<ui::MessageBoxRequest> messages;
    uitest::AnswerMessageBoxes(IDOK, &messages);
    int paints = 0;
    std::vector<std::string> torn;
    // One paint of the view: false once it shows a frame that lacks a margin its picture leaves.
    auto whole = [&](CLiveViewDlg& dialog) {
        const QImage shown = uitest::Grab(&dialog);
        ++paints;
        const QRgb l = shown.pixel(left), r = shown.pixel(right), m = shown.pixel(middle);
        const bool smallWithoutMargin = OfClip(m, smallMiddle) && !OfClip(m, largeMiddle) && !Black(l);
        if (Black(l) != Black(r) || smallWithoutMargin) {
            torn.push_back(std::to_string(paints));
            xtest::ScreenShot("x_live_view_torn");
        }
        return shown;
    };
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                  for (int round = 0; round < 3; ++round) {
                      camera_->control().changeResolution(2);
                      EXPECT_TRUE(xtest::WaitUntil([&] { return Black(whole(dialog).pixel(left)); })) << round;
                      camera_->control().changeResolution(1);
                      EXPECT_TRUE(xtest::WaitUntil([&] { return !Black(whole(dialog).pixel(left)); })) << round;
                  }
              }),
              0);
    EXPECT_TRUE(torn.empty()) << torn.size() << " of " << paints << " paints showed a frame without its margins";
    EXPECT_TRUE(messages.empty());
}

TEST_F(LiveViewInARealWindow, RefusedStartShowsTheMessageAndTheWindowStillCloses)
{
    camera_->control().setResult(0x10005, 3);
    std::vector<ui::MessageBoxRequest> messages;
    uitest::AnswerMessageBoxes(IDOK, &messages);
    std::wstring notice;
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                  ASSERT_TRUE(xtest::WaitUntil([&] { return !messages.empty(); }));
                  notice = Notice(dialog);
              }),
              0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, L"ライブビューの開始ができませんでした。");
    EXPECT_EQ(notice, L"") << "a stream that never ran is not told as stopped";
    EXPECT_TRUE(camera_->control().waitFrame(0x10006, std::chrono::seconds(30)).has_value()) << "stop still sent";
}

// The clip shows before the start has its answer (the library takes the first pictures at once). The view
// stays open meanwhile: a close then would skip the stop and leave a later refusal's message owned by a
// window already gone.
TEST_F(LiveViewInARealWindow, TheWindowManagersCloseWaitsForTheStartsAnswer)
{
    // Held back nearly as long as the library waits for it (7 s), so that the close lands inside the start
    // even when a loaded machine's window manager is slow to pass it on.
    camera_->control().delayReplies(std::chrono::milliseconds(6000), 0x10005);
    std::vector<ui::MessageBoxRequest> messages;
    uitest::AnswerMessageBoxes(IDOK, &messages);
    int closes = 0;
    EventCounter closeRequests(QEvent::Close, &closes);
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) { EXPECT_TRUE(dialog.IsWindowVisible()); },
                  [&](CLiveViewDlg& dialog) {
                      EXPECT_FALSE(dialog.IsWindowEnabled());
                      dialog.Widget()->installEventFilter(&closeRequests);
                      xtest::CloseByWindowManager(&dialog);
                      ASSERT_TRUE(xtest::WaitUntil([&] { return closes > 0; }));
                      ASSERT_NE(uitest::FindDialog(CWaitDlg::kSeelarTemplate), nullptr)
                          << "the start had its answer before the close came: the test shows nothing";
                      EXPECT_TRUE(dialog.IsWindowVisible());
                  }),
              0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(camera_->control().waitFrame(0x10006, std::chrono::seconds(30)).has_value()) << "live stop";
}

TEST_F(LiveViewInARealWindow, TwentyOpenAndCloseCyclesLeaveNoThreadBehind)
{
    // Counted after the first cycle, which also starts what the window layer keeps for the process.
    std::vector<std::string> before;
    for (int cycle = 0; cycle < 20; ++cycle) {
        camera_->control().clearFrames();
        EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                      EXPECT_TRUE(xtest::WaitUntil([&] { return ShowsAPicture(dialog); })) << cycle;
                  }),
                  0);
        ASSERT_TRUE(camera_->control().waitFrame(0x10006, std::chrono::seconds(30)).has_value()) << cycle;
        if (cycle == 0)
            before = Threads();
    }
    EXPECT_TRUE(xtest::WaitUntil([&] { return Threads().size() <= before.size(); }))
        << "before: " << Joined(before) << "\nafter: " << Joined(Threads());
}

// The camera goes away while the view shows its video: the held picture gets the text that says the stream
// stopped, once, and keeps it when the camera comes back and the library makes the session again, since
// nothing starts the stream again by itself. Closing and opening the view starts it again. (The library
// finds the loss at once, by the failed read; its reconnection waits for its retry period of 15 s, which a
// program of the library's users cannot shorten.)
TEST_F(LiveViewInARealWindow, ACameraLostDuringTheLiveViewIsToldOverTheHeldPictureUntilTheViewIsOpenedAgain)
{
    std::vector<ui::MessageBoxRequest> messages;
    uitest::AnswerMessageBoxes(IDOK, &messages);
    static std::atomic<int> reconnections{0};
    reconnections = 0;
    ASSERT_EQ(TavikW_EnableEventMonitor(manager_->Handle(), nullptr,
                                        [](int32_t event, void*, void*) {
                                            reconnections += event == QLX_ChangeEvent_Reconnected;
                                            return 0;
                                        }),
              TavikW_Result_Success);
    const std::wstring lost = L"ライブ映像が停止しました。ライブビューを閉じて、開き直してください。";
    int shows = 0;
    EventCounter noticeShows(QEvent::Show, &shows);
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                  ASSERT_TRUE(xtest::WaitUntil([&] { return ShowsAPicture(dialog); }));
                  EXPECT_EQ(Notice(dialog), L"");
                  if (CWnd* notice = dialog.GetDlgItem(CLiveViewDlg::kNoticeText))
                      notice->Widget()->installEventFilter(&noticeShows);

                  camera_->stop();
                  ASSERT_TRUE(xtest::WaitUntil([&] { return !Notice(dialog).empty(); })) << "the loss went untold";
                  EXPECT_EQ(Notice(dialog), lost);
                  EXPECT_TRUE(ShowsAPicture(dialog)) << "the last picture stays under the text";
                  xtest::ScreenShot("x_live_view_lost");

                  StartCamera();
                  ASSERT_TRUE(xtest::WaitUntil([&] { return reconnections > 0; })) << "no reconnection";
                  int32_t volume = -1;
                  EXPECT_EQ(TavikW_GetSpeakerVolume(manager_->Handle(), &volume), TavikW_Result_Success);
                  EXPECT_EQ(Notice(dialog), lost);
                  EXPECT_TRUE(camera_->control().frames(0x10005).empty()) << "the stream was started again unasked";
                  xtest::ScreenShot("x_live_view_lost_reconnected");
              }),
              0);
    EXPECT_EQ(shows, 1) << "the text is shown once";
    ASSERT_TRUE(camera_->running()) << "the view was closed before camera_sim was back";

    shows = 0;
    EXPECT_EQ(Run([&](CLiveViewDlg& dialog) {
                  EXPECT_TRUE(xtest::WaitUntil([&] { return ShowsAPicture(dialog); })) << "no video after reopening";
                  EXPECT_EQ(Notice(dialog), L"");
                  if (CWnd* notice = dialog.GetDlgItem(CLiveViewDlg::kNoticeText))
                      notice->Widget()->installEventFilter(&noticeShows);
              }),
              0);
    EXPECT_EQ(shows, 0) << "the close's own stop was told as a loss";
    EXPECT_EQ(camera_->control().frames(0x10005).size(), 1u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TavikW_DisableEventMonitor(manager_->Handle()), TavikW_Result_Success);
}
