#include "fuzz_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// FUZZ_BUDGET_MS changes it, for profiling a slow input.
const double budgetMs = std::getenv("FUZZ_BUDGET_MS") ? std::atof(std::getenv("FUZZ_BUDGET_MS")) : FuzzBudgetMs();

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

}  // namespace

__attribute__((weak)) double FuzzBudgetMs() { return 10.0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A slow input must be slow three times in a row: the first inputs of a run also pay for the
    // target's start-up and for memory the process touches for the first time, and a neighbour on a busy
    // machine can take the cache away.
    double spent = Spent(data, size);
    for (int again = 0; again < 2 && spent > budgetMs; ++again)
        spent = std::min(spent, Spent(data, size));
    if (spent > budgetMs) {
        std::fprintf(stderr, "==fuzz_budget== slow input: %.1f ms of CPU (budget %.0f ms)\n", spent, budgetMs);
        std::abort();
    }
    return 0;
}
