#pragma once
#include <cstddef>
#include <string>

namespace suite {

// The threads of this process whose name begins with `prefix`. A test that checks for threads left
// behind counts a library's own threads by name: the test framework and the sanitizers start threads
// of their own at times of their choosing.
size_t ThreadsNamed(const std::string& prefix);

}  // namespace suite
