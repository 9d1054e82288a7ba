#pragma once
// The common entry of the fuzz targets: a target defines FuzzOne, and every input it gets is timed against
// the target's budget (fuzz_budget.cpp). An input that costs far more of the fuzzing thread's CPU time than
// any input the target was written for is a finding like a crash: a camera or a server could send it over
// and over. CPU time, not wall time, so that a machine's other work counts as little as it can.
#include <cstddef>
#include <cstdint>

void FuzzOne(const uint8_t* data, size_t size);
