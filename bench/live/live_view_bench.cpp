// Live end to end through libqlx against a camera_sim process on loopback: time to the first picture,
// latency from the camera's send to the picture callback with and without the configured buffering, A/V
// skew at the picture callback, the process's CPU share, and the growth of resident memory over the run
// (it must stay flat). The run lasts LIVE_BENCH_SECONDS (default 60) per resolution; the memory figure
// wants several minutes (LIVE_BENCH_SECONDS=300).
#include "camera_sim_process.h"
#include "qlx_api.h"

#include "avt_transport.h"
#include "loopback.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Video and audio buffering of the packet managers, set for the run (the library's default).
constexpr uint32_t kBufferingMs = 1200;

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Values kept in storage made resident before the run, so that keeping them does not show in the
// process's resident memory, which is then the live pipeline's alone; values past the capacity are
// not kept.
class Samples {
public:
    explicit Samples(size_t capacity) : values_(capacity, 0.0) {}
    void add(double value)
    {
        if (count_ < values_.size())
            values_[count_++] = value;
    }
    size_t size() const { return count_; }
    double percentile(double share) const
    {
        return Percentile({values_.begin(), values_.begin() + std::ptrdiff_t(count_)}, share);
    }

private:
    std::vector<double> values_;
    size_t count_ = 0;
};

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The camera's first timestamp. Its timestamps run on its media clock from the first packet, which leaves
// as its live start reply goes out (no start delay), so a picture left `stamp - kOrigin` milliseconds
// after the live start returned.
constexpr uint32_t kOrigin = 100000;

// What the callbacks saw.
struct Probe {
    explicit Probe(size_t capacity) : latency(capacity), skew(capacity) {}
    std::mutex m;
    Clock::time_point start;  // the live start was asked for
    Clock::time_point sent;   // it returned: the camera's first packet left
    bool havePicture = false;
    Clock::time_point firstPicture;
    Samples latency, skew;
    bool haveAudio = false;
    uint32_t audioStamp = 0;
    Clock::time_point audioAt;

    static int32_t Data(int32_t isVideo, void* self, void* data, int32_t, uint32_t stamp)
    {
        auto* p = static_cast<Probe*>(self);
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(p->m);
        if (isVideo) {
            if (!p->havePicture) {
                p->havePicture = true;
                p->firstPicture = now;
            }
            p->latency.add(Ms(now - p->sent) - double(stamp - kOrigin));
            if (p->haveAudio) {
                // Audio buffers play 150 ms after their place on the time line.
                const double audioPosition = double(p->audioStamp) - 150 + Ms(now - p->audioAt);
                p->skew.add(std::abs(double(stamp) - audioPosition));
            }
            QLX_FreeDecodedVideoBuffer(static_cast<QLX_DecodedVideoFrame*>(data));
        } else {
            p->haveAudio = true;
            p->audioStamp = stamp;
            p->audioAt = now;
            QLX_FreeDecodedAudioBuffer(data);
        }
        return 0;
    }
    static int32_t Info(int32_t, void*, int32_t*) { return 0; }
};

void LiveView(benchmark::State& state)
{
    const int resolution = int(state.range(0));
    const char* env = std::getenv("LIVE_BENCH_SECONDS");
    const auto duration = std::chrono::seconds(env ? std::max(10, std::atoi(env)) : 60);
    avt_set_local_bind_addr_for_test(suite::LoopbackAddress().c_str());
    camera_sim::Process camera;
    camera.control().setMediaAddress(suite::LoopbackAddress());
    camera.control().setMediaStartDelay(std::chrono::milliseconds(0));
    camera.control().setMediaOrigin(kOrigin, 0);
    QLX_LocalInitialize();
    QLX_SetLiveBufferingTime(kBufferingMs, kBufferingMs);
    QLX_CameraHandle handle = QLX_LocalConnect(camera.options().address.c_str(), camera.options().password.c_str());
    if (!handle) {
        state.SkipWithError("no connection to camera_sim");
        QLX_LocalFinalize();
        return;
    }
    for (auto _ : state) {
        // Room for every picture of the run at up to 40 a second.
        Probe probe(size_t(duration.count()) * 40);
        probe.start = Clock::now();
        const double cpuStart = CpuSeconds();
        if (QLX_StartLive(handle, &probe, resolution, Probe::Data, Probe::Info) != QLX_Result_Success) {
            state.SkipWithError("live start refused");
            break;
        }
        {
            std::lock_guard<std::mutex> lock(probe.m);
            probe.sent = Clock::now();
        }
        // Resident memory once a second after the pipeline has filled. A single reading swings by the
        // pictures in flight at that instant (1.4 MB each at 720p), so the medians of the first and the
        // last fifth of the run are compared.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::vector<double> rss;
        while (Clock::now() - probe.start < duration) {
            rss.push_back(double(ResidentKb()));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const size_t fifth = std::max<size_t>(1, rss.size() / 5);
        const double rssStart = Percentile({rss.begin(), rss.begin() + std::ptrdiff_t(fifth)}, 0.5);
        const double rssEnd = Percentile({rss.end() - std::ptrdiff_t(fifth), rss.end()}, 0.5);
        QLX_StopLive(handle);
        const double wall = Ms(Clock::now() - probe.start) / 1000;
        state.SetIterationTime(wall);
        std::lock_guard<std::mutex> lock(probe.m);
        state.counters["first_picture_ms"] = probe.havePicture ? Ms(probe.firstPicture - probe.start) : -1;
        state.counters["buffering_ms"] = kBufferingMs;
        state.counters["latency_ms_median"] = probe.latency.percentile(0.5);
        state.counters["latency_ms_p95"] = probe.latency.percentile(0.95);
        // What the pipeline adds on top of the buffering it was told to keep.
        state.counters["latency_over_buffering_ms_median"] = probe.latency.percentile(0.5) - kBufferingMs;
        state.counters["latency_over_buffering_ms_p95"] = probe.latency.percentile(0.95) - kBufferingMs;
        state.counters["av_skew_ms_median"] = probe.skew.percentile(0.5);
        state.counters["av_skew_ms_p95"] = probe.skew.percentile(0.95);
        state.counters["pictures"] = double(probe.latency.size());
        state.counters["cpu_share"] = (CpuSeconds() - cpuStart) / wall;
        state.counters["rss_kb_start"] = rssStart;
        state.counters["rss_kb_end"] = rssEnd;
        state.counters["rss_kb_growth"] = rssEnd - rssStart;
    }
    QLX_LocalDisconnect(handle);
    QLX_LocalFinalize();
}

}  // namespace

// Resolution index 0 is 1280x720, 1 is 640x360.
BENCHMARK(LiveView)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
