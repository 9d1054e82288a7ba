#pragma once
// The common entry of the fuzz targets: a target defines FuzzOne, and every input it gets is timed. An
// input that costs more than 10 ms of the fuzzing thread's CPU time is a finding like a crash: a camera or
// a server could send it over and over. CPU time, not wall time, so a busy machine does not fail a run.
#include <cstddef>
#include <cstdint>

void FuzzOne(const uint8_t* data, size_t size);

// 10 ms unless a target defines its own, with its reason.
double FuzzBudgetMs();
