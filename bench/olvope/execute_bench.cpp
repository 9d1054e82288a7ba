// One stabilisation step at full load: 35 tracked faces, every property on, 20 frames of history.
#include "olvope.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A face looking at the camera with every property available; values vary a little between faces.
OlvoPe_FaceInput Face(int32_t trackingId)
{
    const int32_t v = trackingId % 7;
    return OlvoPe_FaceInput{
        trackingId, trackingId, v, v, v, 800, 30 + v, 600, -1, v % 2, 700, -1, v, -v, 500, 400, {10, 20 + v, 30, 5, 0},
        10};
}

void BM_ExecuteFullHistory(benchmark::State& state)
{
    const int32_t config[OLVOPE_CONFIG_ENTRIES] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
    OlvoPe_Handle handle = OlvoPe_CreateHandle(config, OLVOPE_MAX_CAPACITY);
    std::vector<OlvoPe_FaceInput> faces;
    for (int32_t k = 0; k < OLVOPE_MAX_CAPACITY; ++k)
        faces.push_back(Face(k));
    OlvoPe_FaceList list{};
    list.count = OLVOPE_MAX_CAPACITY;
    list.inputs = faces.data();
    if (handle == nullptr || OlvoPe_SetFrameResult(handle, &list) != OLVOPE_OK) {
        state.SkipWithError("stabilizer refused the frame");
        OlvoPe_DeleteHandle(handle);
        return;
    }
    // Fill the history; the pending frame is entered again by every step, as a steady stream of the same
    // faces would be: every face has a candidate row in all 20 frames, its age and gender settled and held.
    for (int i = 0; i < OLVOPE_HISTORY_FRAMES; ++i)
        OlvoPe_Execute(handle);

    for (auto _ : state)
        benchmark::DoNotOptimize(OlvoPe_Execute(handle));
    state.SetItemsProcessed(state.iterations() * OLVOPE_MAX_CAPACITY);
    state.SetLabel("35 faces, all properties, 20 frames");
    OlvoPe_DeleteHandle(handle);
}
BENCHMARK(BM_ExecuteFullHistory);

}  // namespace

BENCHMARK_MAIN();
