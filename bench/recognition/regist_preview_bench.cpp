// The program's face registration dialog in a real window (Xvfb with openbox) against camera_sim's vision
// engine, its preview fetching the camera's 1280 x 720 detection image as fast as the camera answers: the
// share of a core the program's process takes (the detection exchange, the decode, the drawing and the
// window; the lateness probe's own thread left out), the previews a second that reach the screen, and how
// late a task posted to the UI thread every 2 ms runs (median, p99, max).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "regist_dlg.h"
#include "ui_driver.h"
#include "ui_lateness.h"
#include "vision_camera.h"
#include "window_load.h"
#include "x_session.h"

namespace {

constexpr int kSpanMs = 10000;

void BM_RegistPreviewWindow(benchmark::State& state)
{
    auto camera = VisionCamera::Start();
    for (auto _ : state) {
        CRegistModel model;
        CRegistDlg dialog(&camera->manager, &model);
        PaintCounter previews;
        double cpu = 0, wall = 0;
        uitest::WhileModal([&] {
            if (!xtest::Activate(&dialog)) {
                state.SkipWithError("the dialog never became active");
                dialog.EndDialog(0);
                return;
            }
            // The preview starts gray; the camera's picture replaces it once the loop runs.
            CWnd* page = dialog.PreviewPage();
            if (!xtest::WaitUntil([&] { return uitest::Grab(page).pixel(256, 143) != qRgb(128, 128, 128); }))
                state.SkipWithError("the preview showed no picture");
            page->Widget()->installEventFilter(&previews);
            UiLateness lateness;
            const double cpuStart = ProcessCpuSeconds();
            QElapsedTimer clock;
            clock.start();
            // A loop of its own, as the dialog's: the test driver's waits sleep between their turns.
            QEventLoop span;
            QTimer::singleShot(kSpanMs, &span, &QEventLoop::quit);
            span.exec();
            lateness.Stop();
            wall = double(clock.nsecsElapsed()) / 1e9;
            cpu = ProcessCpuSeconds() - cpuStart - lateness.CpuSeconds();
            lateness.Report(state);
            page->Widget()->removeEventFilter(&previews);
            dialog.PostMessage(WM_CLOSE, 0, 0);
            xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); });
        });
        dialog.DoModal();
        state.SetIterationTime(wall);
        state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
        state.counters["previews_per_s"] = wall > 0 ? previews.paints / wall : 0;
    }
}
BENCHMARK(BM_RegistPreviewWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
