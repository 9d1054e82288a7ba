#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jpeg_converter.h"
#include "measurement_frame.h"
#include "recognition_decision.h"
#include "result_dc.h"
#include "sim_camera.h"

namespace {

// The tests' camera (camera_sim behind the real vision library) with one face in every scene.
class Camera : public camera_test::SimCamera {
public:
    Camera()
    {
        SetUp();
        device.fastDownload = 0;
        engine.addScene(camera_sim::vision::RandomScene(5, 0, 0, 1, 0));
        block = CreateStabilizer(1);
    }
    ~Camera() override
    {
        DeleteStabilizer(block);
        TearDown();
    }
    void TestBody() override {}

    using SimCamera::device;
    StabilizerBlock* block;
};

// camera_sim reports on standard output; started with it pointed at stderr it stays out of the JSON.
std::unique_ptr<Camera> StartCamera()
{
    std::fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    auto camera = std::make_unique<Camera>();
    dup2(out, STDOUT_FILENO);
    close(out);
    return camera;
}

// What the measurement workers ask for: face, face direction, recognition.
const uint8_t* Flags()
{
    static uint8_t flags[TavikW_FlagCount] = {};
    flags[TavikW_Flag_Face] = flags[TavikW_Flag_FaceDirection] = flags[TavikW_Flag_Recognition] = 1;
    return flags;
}

// One pass of the recognition worker, step by step as the loop runs it, with each step's share of the
// pass: detection (with its image), JPEG decode, stabilisation, decision, drawing into the view's image.
void BM_RecognitionPass(benchmark::State& state)
{
    auto camera = StartCamera();
    CTavikResultDC view;
    view.Create(nullptr, 1024, 576);
    view.SetScale(0.8);
    using Clock = std::chrono::steady_clock;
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
    for (auto _ : state) {
        CDetectionResult detection;
        ImageBytes image;
        if (camera->device.ExecuteDetection(Flags(), 0, &detection, &image) != 1)
            state.SkipWithError("detection");
        delete[] image.bytes;
    }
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

// The view's image draws its text and lines through Qt, which needs an application of its own.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
