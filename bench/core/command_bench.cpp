// Round trip of one camera request (the microphone sensitivity, which is never answered from a cache)
// through the exports to camera_sim and back. Over TCP, the same run also measures a bare TCP round trip
// with the same thread hand-offs (the caller writes, a receiving thread reads the reply and wakes the
// caller) against an echoing peer; `ratio_to_raw_tcp` is the library's median over the bare one, a figure
// that means the same on a busy machine.
#include "camera_sim_process.h"
#include "loopback.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "qlx_auth.h"
#include "temp_dir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Report(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

bool Exactly(ssize_t (*io)(int, void*, size_t), int fd, uint8_t* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = io(fd, data + done, size - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
ssize_t Read(int fd, void* data, size_t size) { return ::read(fd, data, size); }
ssize_t Write(int fd, void* data, size_t size) { return ::write(fd, data, size); }

// The median of `trips` bare TCP round trips of a request and a reply the size of the library's (a
// 16-byte frame header and a one-byte value) on loopback, in microseconds; 0 when no socket could be had.
double RawTcpRoundTripMicros(size_t trips)
{
    constexpr size_t kSize = 17;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, suite::LoopbackAddress().c_str(), &at.sin_addr);
    socklen_t atLength = sizeof at;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &atLength) != 0) {
        close(listener);
        return 0;
    }
    std::thread peer([&] {
        const int fd = accept(listener, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        uint8_t frame[kSize];
        while (Exactly(Read, fd, frame, kSize) && Exactly(Write, fd, frame, kSize)) {
        }
        close(fd);
    });
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<double> micros;
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        std::mutex m;
        std::condition_variable replied;
        size_t replies = 0;
        std::thread receiver([&] {
            uint8_t frame[kSize];
            while (Exactly(Read, fd, frame, kSize)) {
                std::lock_guard<std::mutex> lock(m);
                ++replies;
                replied.notify_one();
            }
        });
        uint8_t request[kSize] = {};
        for (size_t i = 0; i < trips; ++i) {
            const auto start = Clock::now();
            if (!Exactly(Write, fd, request, kSize))
                break;
            std::unique_lock<std::mutex> lock(m);
            replied.wait(lock, [&] { return replies > i; });
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        shutdown(fd, SHUT_RDWR);
        receiver.join();
    }
    close(fd);
    shutdown(listener, SHUT_RDWR);
    peer.join();
    close(listener);
    return Median(micros);
}

// The library's round trips; returns their median in microseconds.
double RoundTrips(benchmark::State& state, QLX_CameraHandle handle)
{
    if (!handle) {
        state.SkipWithError("no connection to camera_sim");
        return 0;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        int32_t sensitivity = 0;
        auto start = Clock::now();
        if (QLX_GetMicSensitivity(handle, &sensitivity) != QLX_Result_Success) {
            state.SkipWithError("request failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(state, micros);
    return Median(micros);
}

void BM_CommandRoundTripTcp(benchmark::State& state)
{
    camera_sim::Process cam;
    QLX_LocalInitialize();
    QLX_CameraHandle handle = QLX_LocalConnect(cam.options().address.c_str(), cam.options().password.c_str());
    const double median = RoundTrips(state, handle);
    if (handle)
        QLX_LocalDisconnect(handle);
    QLX_LocalFinalize();
    const double raw = RawTcpRoundTripMicros(size_t(state.iterations()));
    state.counters["raw_tcp_median_us"] = raw;
    state.counters["ratio_to_raw_tcp"] = raw > 0 ? median / raw : 0;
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
    RoundTrips(state, handle);
    if (handle)
        QLX_Disconnect(handle);
    QLX_Finalize();
}

}  // namespace

BENCHMARK(BM_CommandRoundTripTcp)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandRoundTripP2P)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
