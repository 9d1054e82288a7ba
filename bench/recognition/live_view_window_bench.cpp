// The program's live view in a real window (Xvfb with openbox) against a camera_sim process reached
// through P2P after the camera-id check at a portal_sim server, the camera sending its 1280 x 720 clip (or
// the 640 x 360 one the program's start asks for) at the clip's rate: the share of a core the program's process takes (this process: the live library, the
// decode, the drawing and the window; the lateness probe's own thread left out), how many paints a second reach the view, and how late a task
// posted to the UI thread every 2 ms runs (median, p99, max). The run lasts LIVE_VIEW_BENCH_SECONDS
// (default 20).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "camera_sim_process.h"
#include "live_view_dlg.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "seelar_resources.h"
#include "temp_dir.h"
#include "ui_lateness.h"
#include "ui_driver.h"
#include "window_load.h"
#include "x_session.h"

namespace {

constexpr const char* kToken = "token-of-the-user";

// camera_sim streams the program's own start (resolution 1) as its 640 x 360 clip, drawn at twice its size;
// asked for resolution 0 it sends its 1280 x 720 clip, drawn 1:1.
void LiveViewWindow(benchmark::State& state, bool fullSize)
{
    const char* seconds = std::getenv("LIVE_VIEW_BENCH_SECONDS");
    const int runMs = (seconds != nullptr ? std::max(1, std::atoi(seconds)) : 20) * 1000;
    suite::TempDir registry;
    setenv("P2P_REGISTRY_DIR", registry.path().c_str(), 1);
    const std::string uid = "SEELARBENCH" + std::to_string(1000000000 + getpid());
    camera_sim::Options options;
    options.uid = uid;
    options.registryDir = registry.path();
    camera_sim::Process camera(options);
    camera.control().setMediaStartDelay(std::chrono::milliseconds(0));
    portal_sim::Server portal;
    portal.cameraIds().answer(uid, kToken, 200);
    TavikW_Initialize();
    QLX_SetAuthenticationServerDomain(portal.host().c_str());
    setenv("SUITE_CA_FILE", portal.caFile().c_str(), 1);
    CCameraManager manager;
    if (manager.device->Connect(uid.c_str(), kToken) != 1) {
        state.SkipWithError("no connection to the camera");
        return;
    }
    for (auto _ : state) {
        CLiveViewDlg dialog;
        dialog.m_pCameraManager = &manager;
        PaintCounter counter;
        double cpu = 0, wall = 0;
        bool shown = false;
        uitest::WhileModal([&] {
            xtest::Activate(&dialog);
            dialog.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            // The start comes a second after the window shows, behind the wait dialog.
            shown = xtest::WaitUntil([&] {
                return uitest::FindDialog(CWaitDlg::kSeelarTemplate) == nullptr &&
                       uitest::Grab(&dialog).pixel(CLiveViewDlg::kWidth / 2, CLiveViewDlg::kHeight / 2) !=
                           qRgb(0, 0, 0);
            });
            if (!shown)
                state.SkipWithError("the live view showed no picture");
            if (fullSize)
                camera.control().changeResolution(0);
            // Settled: the decoder restarts on a change.
            QElapsedTimer settle;
            settle.start();
            xtest::WaitUntil([&] { return settle.elapsed() >= 3000; });
            dialog.Widget()->installEventFilter(&counter);
            QElapsedTimer clock;
            UiLateness lateness;
            const double cpuStart = ProcessCpuSeconds();
            clock.start();
            // A loop of its own: the tests' wait sleeps between its polls, which would show as lateness.
            QEventLoop run;
            QTimer::singleShot(runMs, &run, &QEventLoop::quit);
            run.exec();
            lateness.Stop();
            lateness.Report(state);
            wall = double(clock.nsecsElapsed()) / 1e9;
            cpu = ProcessCpuSeconds() - cpuStart - lateness.CpuSeconds();
            dialog.Widget()->removeEventFilter(&counter);
            xtest::CloseByWindowManager(&dialog);
            xtest::WaitUntil([&] { return !dialog.IsWindowVisible(); });
        });
        dialog.DoModal();
        state.SetIterationTime(wall);
        state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
        state.counters["paints_per_s"] = wall > 0 ? counter.paints / wall : 0;
    }
    TavikW_Finalize();
}
void BM_LiveViewWindow720p(benchmark::State& state) { LiveViewWindow(state, true); }
void BM_LiveViewWindow360p(benchmark::State& state) { LiveViewWindow(state, false); }
BENCHMARK(BM_LiveViewWindow720p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveViewWindow360p)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
