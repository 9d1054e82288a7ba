// Round trip of one camera request (the microphone sensitivity, which is never answered from a cache)
// through the exports to camera_sim and back. Over TCP, the same run also measures, in alternating rounds,
// a bare TCP round trip with the same thread hand-offs; `ratio_to_raw_tcp` is the median of the rounds'
// ratios, a figure that means the same on a busy machine.
#include "camera_sim_process.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "qlx_auth.h"
#include "tcp_shape.h"
#include "temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Report(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One request and its reply through the library; the time in microseconds, 0 on failure.
double RoundTrip(QLX_CameraHandle handle)
{
    int32_t sensitivity = 0;
    const auto start = Clock::now();
    if (QLX_GetMicSensitivity(handle, &sensitivity) != QLX_Result_Success)
        return 0;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Over TCP the library's round trips alternate, round by round, with bare TCP round trips of a 17-byte
// request and reply (a frame header and one byte) with the same four thread hand-offs: the caller writes,
// the peer's reader hands the request to its writer thread, the receiving thread reads the reply and
// wakes the caller.
void BM_CommandRoundTripTcp(benchmark::State& state)
{
    camera_sim::Process cam;
    QLX_LocalInitialize();
    QLX_CameraHandle handle = QLX_LocalConnect(cam.options().address.c_str(), cam.options().password.c_str());
    bench::TcpShape baseline({{17, {17}}}, true);
    if (!handle || !baseline.ok()) {
        state.SkipWithError("no connection to camera_sim");
        return;
    }
    bench::Interleaved rounds(200);
    for (auto _ : state) {
        const double micros = RoundTrip(handle);
        if (micros == 0) {
            state.SkipWithError("request failed");
            break;
        }
        state.PauseTiming();
        rounds.add(micros, [&] { return baseline.runOnce(); });
        state.ResumeTiming();
    }
    bench::Report(state, rounds, "raw_tcp");
    QLX_LocalDisconnect(handle);
    QLX_LocalFinalize();
}

void BM_CommandRoundTripP2P(benchmark::State& state)
{
    suite::TempDir registry;
    setenv("P2P_REGISTRY_DIR", registry.path().c_str(), 1);
    camera_sim::Options options;
    options.uid = "BENCHCAMERA000000000000001";
    options.registryDir = registry.path();
    camera_sim::Process cam(options);
    portal_sim::Server portal;
    portal.cameraIds().answerOthers(200);
    QLX_Initialize();
    QLX_SetAuthenticationServerDomain(portal.host().c_str());
    qlx_set_auth_ca_file(portal.caFile().c_str());
    QLX_CameraHandle handle = QLX_Connect(options.uid.c_str(), "bench-token");
    std::vector<double> micros;
    for (auto _ : state) {
        const double m = handle ? RoundTrip(handle) : 0;
        if (m == 0) {
            state.SkipWithError("request failed");
            break;
        }
        micros.push_back(m);
    }
    Report(state, micros);
    if (handle)
        QLX_Disconnect(handle);
    QLX_Finalize();
}

}  // namespace

BENCHMARK(BM_CommandRoundTripTcp)->Iterations(1800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandRoundTripP2P)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
