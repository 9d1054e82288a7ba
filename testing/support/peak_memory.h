#pragma once
// The most memory this process has held resident so far, in KiB. A test that compares it before and after
// a step sees a large allocation the step made and cleared, even when it was freed again.
#include <sys/resource.h>

namespace suite {

inline long PeakResidentKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace suite
