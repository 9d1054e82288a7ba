#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "jpeg_converter.h"
#include "measurement_frame.h"
#include "monitoring_main_dlg.h"
#include "olvo_hook.h"
#include "recognition_decision.h"
#include "recognition_main_dlg.h"
#include "result_dc.h"
#include "seelar_resources.h"
#include "ui_lateness.h"
#include "ui_driver.h"
#include "vision_camera.h"
#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long each side of a comparison runs: the dialog's loop, then the detection exchange alone.
constexpr auto kSpan = 8s;

using Camera = VisionCamera;

std::unique_ptr<Camera> StartCamera() { return VisionCamera::Start(); }

// What the measurement workers ask for: face, face direction, recognition.
const uint8_t* Flags()
{
    static uint8_t flags[TavikW_FlagCount] = {};
    flags[TavikW_Flag_Face] = flags[TavikW_Flag_FaceDirection] = flags[TavikW_Flag_Recognition] = 1;
    return flags;
}

bool Detect(CVisionDevice& device)
{
    CDetectionResult detection;
    ImageBytes image;
    const bool done = device.ExecuteDetection(Flags(), 0, &detection, &image) == 1;
    delete[] image.bytes;
    return done;
}

// Detections per second of the exchange alone (with its image) on the camera's connection.
double DetectionsPerSecond(CVisionDevice& device)
{
    const Clock::time_point start = Clock::now();
    long count = 0;
    while (Clock::now() - start < kSpan && Detect(device))
        ++count;
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// The loop's passes so far: one stabilisation per pass.
long Passes()
{
    const std::vector<olvo_hook::Call> calls = olvo_hook::Calls();
    return std::count_if(calls.begin(), calls.end(), [](const olvo_hook::Call& c) { return c.name == "Olvo_Execute"; });
}

// A face the stabilizer keeps undecided, so individual recognition runs on without a verdict.
std::vector<std::vector<Olvo_FaceResult>> Faces(int32_t status)
{
    Olvo_FaceResult face{};
    face.element[1] = 4;
    face.element[2] = face.element[3] = 600;
    face.element[4] = 240;
    face.element[27] = status;
    face.element[29] = 0;
    return std::vector<std::vector<Olvo_FaceResult>>(200000, {face});
}

void Click(CWnd* page, int id)
{
    xtest::Click(uitest::Control(page, id), QPoint(8, 8));
    xtest::Settle();
}

// Passes of the dialog's loop per second over kSpan with the UI thread's lateness meanwhile, then the
// detection exchange alone on the same connection, and the ratio of the two.
void Measure(benchmark::State& state, CMeasureMainDlg& dialog, Camera& camera, bool monitoring)
{
    dialog.m_pCameraManager = &camera.manager;
    uitest::AnswerMessageBoxes(IDOK);
    double passesPerSecond = 0;
    uitest::WhileModal([&] {
        if (!xtest::Activate(&dialog) || !xtest::Settle()) {
            state.SkipWithError("the dialog never became active");
            dialog.EndDialog(0);
            return;
        }
        if (!monitoring)
            Click(dialog.ImageView(), CMeasureImageView::kRecognitionButton);
        if (!xtest::WaitUntil([&] { return dialog.LoopRunning() && Passes() > 0; })) {
            state.SkipWithError("the loop never ran");
            dialog.EndDialog(0);
            return;
        }
        UiLateness lateness;
        const long before = Passes();
        const Clock::time_point start = Clock::now();
        // An event loop of its own, as the dialog's: the test driver's waits sleep between their turns.
        QEventLoop span;
        QTimer::singleShot(kSpan, &span, &QEventLoop::quit);
        span.exec();
        passesPerSecond = (Passes() - before) / std::chrono::duration<double>(Clock::now() - start).count();
        lateness.Stop();
        QCoreApplication::processEvents();
        lateness.Report(state);
        // The window as the loop left it, to look at: the picture whole, upright and in place under its marks.
        xtest::ScreenShot(monitoring ? "bench_monitoring_dialog" : "bench_recognition_dialog");
        if (!monitoring) {
            Click(dialog.ImageView(), CMeasureImageView::kRecognitionButton);
            xtest::WaitUntil([&] { return !dialog.LoopRunning(); });
        }
        xtest::Click(uitest::Control(dialog.MenuDlg(), CMeasureMenuDlg::kStopButton), QPoint(8, 8));
        xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); });
    });
    dialog.DoModal();
    uitest::ResetMessageBoxes();
    const double alone = DetectionsPerSecond(camera.device);
    state.counters["passes_per_s"] = passesPerSecond;
    state.counters["detections_alone_per_s"] = alone;
    state.counters["ratio_to_alone"] = alone > 0 ? passesPerSecond / alone : 0;
}

// Individual recognition as the user runs it: the program's dialog in a window, the run started with its
// button, the stabilizer keeping the face undecided so the run goes on.
void BM_RecognitionDialog(benchmark::State& state)
{
    auto camera = StartCamera();
    for (auto _ : state) {
        olvo_hook::Reset();
        olvo_hook::ScriptFaces(Faces(3));
        CRecognitionMainDlg dialog(1);
        Measure(state, dialog, *camera, false);
    }
    olvo_hook::Reset();
}
BENCHMARK(BM_RecognitionDialog)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Access monitoring, which starts on show, with one recognised face labelled on every frame.
void BM_MonitoringDialog(benchmark::State& state)
{
    auto camera = StartCamera();
    for (auto _ : state) {
        olvo_hook::Reset();
        olvo_hook::ScriptFaces(Faces(1));
        CMonitoringMainDlg dialog(2);
        dialog.SetUserList({{0, L"Ann"}});
        Measure(state, dialog, *camera, true);
    }
    olvo_hook::Reset();
}
BENCHMARK(BM_MonitoringDialog)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The worker's pass step by step without a window, with each step's share of the pass: detection (with
// its image), JPEG decode, stabilisation, decision, drawing into the view's image.
void BM_RecognitionPass(benchmark::State& state)
{
    auto camera = StartCamera();
    CTavikResultDC view;
    view.Create(nullptr, 1024, 576);
    view.SetScale(0.8);
    Clock::duration spent[5] = {};
    const char* names[5] = {"detection", "decode", "stabilize", "decide", "draw"};
    for (auto _ : state) {
        Clock::time_point t[6];
        t[0] = Clock::now();
        CDetectionResult detection;
        ImageBytes image;
        if (camera->device.ExecuteDetection(Flags(), 0, &detection, &image) != 1)
            state.SkipWithError("detection");
        t[1] = Clock::now();
        CImageData decoded;
        CJpegConverter::Decode(image.size, image.bytes, &decoded);
        delete[] image.bytes;
        t[2] = Clock::now();
        std::vector<StabilizedFace> faces;
        if (StabilizeFrame(*camera->block, detection, &faces, nullptr) != 0)
            state.SkipWithError("stabilizer");
        t[3] = Clock::now();
        const std::vector<StabilizedFace> first = SelectFirstFace(faces);
        benchmark::DoNotOptimize(DecideRecognition(first));
        t[4] = Clock::now();
        view.FillSolidRect(0, 0, 1024, 576, RGB(0, 0, 0));
        view.DrawImage(decoded);
        view.DrawResultFrames(2.0 / 3.0, &first);
        t[5] = Clock::now();
        for (int i = 0; i < 5; ++i)
            spent[i] += t[i + 1] - t[i];
    }
    Clock::duration total{};
    for (const auto& d : spent)
        total += d;
    for (int i = 0; i < 5; ++i)
        state.counters[std::string(names[i]) + "_share"] =
            total.count() > 0 ? double(spent[i].count()) / total.count() : 0;
    state.counters["passes_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    view.Release();
}
BENCHMARK(BM_RecognitionPass)->UseRealTime();

void BM_DetectionStep(benchmark::State& state)
{
    auto camera = StartCamera();
    for (auto _ : state)
        if (!Detect(camera->device))
            state.SkipWithError("detection");
}
BENCHMARK(BM_DetectionStep)->UseRealTime();

void BM_DecodeAndStabilizeSteps(benchmark::State& state)
{
    auto camera = StartCamera();
    CDetectionResult detection;
    ImageBytes image;
    if (camera->device.ExecuteDetection(Flags(), 0, &detection, &image) != 1)
        state.SkipWithError("detection");
    std::unique_ptr<uint8_t[]> owned(image.bytes);
    for (auto _ : state) {
        CImageData decoded;
        CJpegConverter::Decode(image.size, image.bytes, &decoded);
        std::vector<StabilizedFace> faces;
        StabilizeFrame(*camera->block, detection, &faces, nullptr);
        benchmark::DoNotOptimize(DecideRecognition(SelectFirstFace(faces)));
    }
}
BENCHMARK(BM_DecodeAndStabilizeSteps);

}  // namespace

// The dialogs run in real windows: a private X server with a window manager, Qt on it.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!xtest::StartSession()) {
        std::fprintf(stderr, "no X server with a window manager (Xvfb, openbox, wmctrl installed?)\n");
        xtest::StopSession();
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        QApplication application(argc, argv);
        seelar::RegisterResources();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    xtest::StopSession();
    return 0;
}
