#include "camera_sim_process.h"
#include "detection_codec.h"
#include "qlx_api.h"
#include "scene.h"
#include "tcp_shape.h"
#include "vision_unit.h"
#include "vision_transport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int32_t allFlags[TavikW_FlagCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// 100 bodies (35 kept), 35 hands, 35 faces and 10 pets with every part: a detection result of 2,510
// bytes, which the vision unit sends in three blocks.
const camera_sim::vision::Scene& BusyScene()
{
    static const auto scene = camera_sim::vision::RandomScene(5, 100, 35, 35, 10);
    return scene;
}

void BM_ParseDetectionReply(benchmark::State& state)
{
    const auto data = camera_sim::vision::EncodeDetection(BusyScene(), 0x07FF);
    TavikW_DetectionResult result;
    for (auto _ : state) {
        tavikw::ParseDetectionReply(data.data(), static_cast<int32_t>(data.size()), allFlags, &result);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ParseDetectionReply);

// One detection is four exchanges with the vision unit, each a request, the camera's acknowledgement
// and the unit's reply in a notification frame: the header (14 bytes, 35 framed) that announces the
// blocks, then the three blocks (1,030 + 1,030 + 468 bytes; 1,051 + 1,051 + 489 framed). Counted here
// from the replies queued: `exchanges` and `reply_bytes` (the unit's bytes, without the frames).
struct Exchange {
    size_t replies = 0;
    size_t replyBytes = 0;
};

// Queues in camera_sim the vision unit's replies to one detection.
Exchange QueueDetection(camera_sim::vision::Engine& engine, camera_sim::Control& control)
{
    using camera_sim::vision::Bytes;
    Exchange exchange;
    auto queue = [&](const Bytes& reply) {
        control.queueVisionReply(reply);
        ++exchange.replies;
        exchange.replyBytes += reply.size();
    };
    const Bytes request = {0x7E, 0x00, 7, 0, 0, 0, 0xFE, 0x04, 3, 0, 0xFF, 0x07, 0};
    const Bytes header = engine.handle(request).data;
    queue(header);
    for (uint8_t block = 0; block < header[10]; ++block)
        queue(engine.handle({0x7E, 0xFF, 5, 0, 0, 0, 0x00, block, 0, 0, 0}).data);
    return exchange;
}

// The baseline of one detection: the same four exchanges as bare TCP frames of the library's sizes (the
// request framed with the transfer command; the camera's acknowledgement, 11 bytes, and the notification
// with the reply written apart), answered by the peer's reading thread itself: three thread hand-offs.
bench::TcpShape DetectionShape(camera_sim::vision::Engine& engine)
{
    constexpr size_t framing = 21, acknowledgement = 11;
    std::vector<bench::TcpShape::Exchange> exchanges;
    const auto header = engine.handle({0x7E, 0x00, 7, 0, 0, 0, 0xFE, 0x04, 3, 0, 0xFF, 0x07, 0}).data;
    exchanges.push_back({13 + framing, {acknowledgement, header.size() + framing}});
    for (uint8_t block = 0; block < header[10]; ++block)
        exchanges.push_back(
            {11 + framing,
             {acknowledgement, engine.handle({0x7E, 0xFF, 5, 0, 0, 0, 0x00, block, 0, 0, 0}).data.size() + framing}});
    return bench::TcpShape(std::move(exchanges), false);
}

void BM_DetectionExchange(benchmark::State& state)
{
    camera_sim::Process cam;
    camera_sim::vision::Engine engine;
    engine.addScene(BusyScene());
    QLX_LocalInitialize();
    QLX_CameraHandle camera = QLX_LocalConnect(cam.options().address.c_str(), cam.options().password.c_str());
    TavikW_Handle* handle = TavikW_CreateHandle();
    TavikW_AttachCamera(handle, camera);
    bench::TcpShape baseline = DetectionShape(engine);
    if (!camera || !baseline.ok()) {
        state.SkipWithError("no camera connection");
        return;
    }
    bench::Interleaved rounds(40);
    TavikW_DetectionResult result;
    uint8_t status = 0;
    Exchange exchange;
    for (auto _ : state) {
        state.PauseTiming();
        exchange = QueueDetection(engine, cam.control());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (TavikW_ExecuteDetection(handle, allFlags, &result, &status) != 1 || status != 0) {
            state.SkipWithError("detection failed");
            break;
        }
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        rounds.add(micros, [&] { return baseline.runOnce(); });
        state.ResumeTiming();
    }
    bench::Report(state, rounds, "tcp_shape");
    state.counters["exchanges"] = double(exchange.replies);
    state.counters["reply_bytes"] = double(exchange.replyBytes);
    TavikW_DeleteHandle(handle);
    QLX_LocalDisconnect(camera);
    QLX_LocalFinalize();
}
BENCHMARK(BM_DetectionExchange)->Unit(benchmark::kMicrosecond)->Iterations(360);

}  // namespace

BENCHMARK_MAIN();
