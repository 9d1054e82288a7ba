#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "jpeg_converter.h"
#include "measurement_frame.h"
#include "recognition_decision.h"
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

void BM_RecognitionPass(benchmark::State& state)
{
    auto camera = StartCamera();
    for (auto _ : state) {
        MeasuredFrame frame;
        if (MeasureFrame(camera->device, *camera->block, true, &frame) != 0)
            state.SkipWithError("pass failed");
        benchmark::DoNotOptimize(DecideRecognition(SelectFirstFace(frame.faces)));
    }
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

BENCHMARK_MAIN();
