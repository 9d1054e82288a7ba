#include "fuzz_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr double budgetMs = 10.0;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Spent(const uint8_t* data, size_t size)
{
    const double start = ThreadCpuMs();
    FuzzOne(data, size);
    return ThreadCpuMs() - start;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first input also pays for the target's start-up. A slow input must be slow twice, so that a
    // cache or a neighbour on the machine does not fail a run.
    static bool first = true;
    double spent = Spent(data, size);
    if (first || spent <= budgetMs) {
        first = false;
        return 0;
    }
    spent = std::min(spent, Spent(data, size));
    if (spent > budgetMs) {
        std::fprintf(stderr, "==fuzz_budget== slow input: %.1f ms of CPU (budget %.0f ms)\n", spent, budgetMs);
        std::abort();
    }
    return 0;
}
