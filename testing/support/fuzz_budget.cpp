#include "fuzz_budget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each target's budget is kTimesDearest times what its dearest ordinary input costs, so that only an input
// doing far more work than any the target was written for fails (a loop that runs away, a parse that grows
// faster than its input), and never under kLeastMs, below which a page fault or the sanitizer's allocator
// mapping fresh memory weighs as much as the work. The dearest ordinary input is the dearest of the
// target's kept inputs (seeds and regressions) and of the ten dearest that four minutes of fuzzing found,
// each run alone five times in the fuzz build (the sanitizers on) while other targets fuzzed and other
// builds ran on the machine: the highest of those runs, in ms. The same room for every target: on a
// machine half as fast the dearest ordinary input still costs a fifth of its budget. Such inputs have cost
// up to two and a half times these figures on another machine, and three times as much in one run alone
// as in the next.
constexpr double kTimesDearest = 10, kLeastMs = 10;
struct Dearest {
    std::string_view target;
    double ms;
};
// clang-format off
constexpr Dearest kDearest[] = {
    {"media_header_fuzz",         0.14},
    {"command_frame_fuzz",        4.8},
    {"command_frame_struct_fuzz", 3.6},
    {"vision_reply_fuzz",         1.3},
    {"discovery_reply_fuzz",      0.65},
    {"media_receive_fuzz",        4.8},
    {"text_file_fuzz",            3.1},   // a file written, synced and read back whatever the bytes
    {"image_fuzz",                97.0},  // a 10-scan progressive 1920 x 1080 picture decoded whole and fitted
    {"http_response_fuzz",        3.2},   // a loopback connection per input
    {"olvope_fuzz",               81.0},  // 64 calls with up to a full capacity of faces; 0.24 ms in a plain build
    {"fec_decode_fuzz",           5.5},   // objects of up to 64 KiB encoded, then decoded
    {"launcher_input_fuzz",       1.7},
    {"launcher_handoff_fuzz",     25.0},  // a list of 1,000 cameras, every hand-off written twice
    {"camera_reply_fuzz",         52.0},  // a picture fetched and decoded, a face registered in the database
    {"user_database_fuzz",        27.0},  // a database and its face files written, read and written again
    {"ui_draw_fuzz",              2.1},   // up to eight drawing calls on surfaces of at most 24 x 24
    {"time_line_fuzz",            75.0},  // 2,000 blocks of a scripted stream, floods and minutes of pauses polled
};
// clang-format on

double TargetBudgetMs()
{
    // FUZZ_BUDGET_MS overrides it, for profiling a slow input or showing the fuzz step fail on one.
    if (const char* ms = std::getenv("FUZZ_BUDGET_MS"))
        return std::atof(ms);
    for (const Dearest& d : kDearest)
        if (d.target == FUZZ_TARGET)
            return std::max(kLeastMs, kTimesDearest * d.ms);
    std::fprintf(stderr, "==fuzz_budget== no budget for %s: measure its inputs and add it\n", FUZZ_TARGET);
    std::abort();
}

const double budgetMs = TargetBudgetMs();

// Set by the fuzz step (scripts/fuzz): an input over its budget is written there and the fuzzing goes on.
// A thread's CPU time on a shared machine grows with what runs beside it, so the step runs each kept input
// again alone once the target's run has ended, and only one that is over budget there too is a finding.
// Unset, an input over its budget fails like a crash.
const char* const keepDir = std::getenv("FUZZ_OVER_BUDGET_DIR");

// Set by the step's runs alone: every input's cost is printed, a slow one's marked, and none fails; the step
// judges.
const bool printCost = std::getenv("FUZZ_PRINT_COST") != nullptr;

// Enough to judge a run in which every input was slow (a budget set far below the target's cost) without
// filling the disk. Once that many are kept, a dearer input takes the place of the cheapest: an input that
// is truly slow must reach the runs alone however many inputs went over budget before it only because the
// machine was busy.
constexpr size_t kMaxKept = 10;
struct KeptInput {
    std::string path;
    double ms;
};
std::vector<KeptInput> kept;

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

void Keep(const uint8_t* data, size_t size, double spent)
{
    auto cheapest =
        std::min_element(kept.begin(), kept.end(), [](const KeptInput& a, const KeptInput& b) { return a.ms < b.ms; });
    if (kept.size() == kMaxKept && cheapest->ms >= spent) {
        std::fprintf(stderr,
                     "==fuzz_budget== slow input: %.2f ms of CPU (budget %g ms), not kept: the %zu kept are dearer\n",
                     spent, budgetMs, kMaxKept);
        return;
    }
    // Named after its bytes, so an input the fuzzer runs twice is kept, and reported, once.
    const size_t hash = std::hash<std::string_view>{}({reinterpret_cast<const char*>(data), size});
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%016zx", keepDir, hash);
    FILE* f = std::fopen(path, "wbx");
    if (f == nullptr && errno == EEXIST)
        return;
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::fprintf(stderr, "==fuzz_budget== slow input: %.2f ms of CPU (budget %g ms), cannot be kept in %s\n", spent,
                     budgetMs, path);
        std::abort();
    }
    if (kept.size() == kMaxKept) {
        std::remove(cheapest->path.c_str());
        std::fprintf(stderr, "==fuzz_budget== slow input of %.2f ms in %s not kept: a dearer one takes its place\n",
                     cheapest->ms, cheapest->path.c_str());
        *cheapest = {path, spent};
    } else {
        kept.push_back({path, spent});
    }
    std::fprintf(stderr, "==fuzz_budget== slow input: %.2f ms of CPU (budget %g ms), kept in %s\n", spent, budgetMs,
                 path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A slow input must be slow three times in a row: the first inputs of a run also pay for the
    // target's start-up and for memory the process touches for the first time.
    double spent = Spent(data, size);
    for (int again = 0; again < 2 && spent > budgetMs; ++again)
        spent = std::min(spent, Spent(data, size));
    const bool slow = spent > budgetMs;
    if (printCost) {
        std::fprintf(stderr, "==fuzz_budget== %s%.2f ms of CPU (budget %g ms)\n", slow ? "slow input: " : "", spent,
                     budgetMs);
    } else if (slow && keepDir != nullptr) {
        Keep(data, size, spent);
    } else if (slow) {
        std::fprintf(stderr, "==fuzz_budget== slow input: %.2f ms of CPU (budget %g ms)\n", spent, budgetMs);
        std::abort();
    }
    return 0;
}
