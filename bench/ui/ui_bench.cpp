/*
 * Measures how long a combo box takes to fill with shuffled camera entries, at 1,000, 4,000 and
 * 16,000 entries, once with the sorting style and once without. CameraItems builds the texts once,
 * outside the timed loop. Fill creates, fills, counts and destroys a fresh box in each iteration,
 * so every iteration starts from empty. main moves Qt to its offscreen platform and creates the
 * application before any benchmark runs.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "controls.h"

namespace {

// Camera items as the launcher page shows them ("name : MAC address"), in a shuffled order.
std::vector<std::wstring> CameraItems(size_t count)
{
    std::vector<std::wstring> items;
    for (size_t i = 0; i < count; ++i) {
        wchar_t text[64];
        // Example: i = 300 gives "Camera 00300 : 00-11-22-2C-01-06" (300 % 256 = 0x2C, 300 / 256 =
        // 1, 300 % 7 = 6).
        std::swprintf(text, std::size(text), L"Camera %05zu : 00-11-22-%02zX-%02zX-%02zX", i, i % 256, i / 256 % 256,
                      i % 7);
        items.push_back(text);
    }
    // The fixed seed gives every run the same order. That order is not sorted, so the sorted box
    // has to place each insert instead of appending it.
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    return items;
}

void Fill(benchmark::State& state, DWORD sortStyle)
{
    const std::vector<std::wstring> items = CameraItems(size_t(state.range(0)));
    for (auto _ : state) {
        CComboBox box;
        box.Create(CBS_DROPDOWNLIST | WS_VSCROLL | sortStyle, CRect(0, 0, 200, 300), nullptr, 1008);
        for (size_t i = 0; i < items.size(); ++i)
            box.SetItemData(box.AddString(items[i].c_str()), i);
        benchmark::DoNotOptimize(box.GetCount());
        box.DestroyWindow();
    }
    // Reports items per second as iterations × entry count.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SortedCameraBox(benchmark::State& state) { Fill(state, CBS_SORT); }
void BM_AppendedCameraBox(benchmark::State& state) { Fill(state, 0); }
BENCHMARK(BM_SortedCameraBox)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendedCameraBox)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The variable must be set before QApplication is constructed, because the platform is chosen
    // then. The third argument replaces any value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
