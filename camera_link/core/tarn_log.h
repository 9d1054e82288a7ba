#pragma once
// The one logger of libqlx. Lines at or above the threshold go to the debug output (stderr here);
// the threshold starts at 5, above every level used, so nothing is written until it is lowered.
// Levels: 1 arguments and results of the API, 2 information, 3 warning, 4 error.
#include <cstdint>

void tarn_log_print(int32_t level, const char* module, const char* format, ...) __attribute__((format(printf, 3, 4)));
void tarn_log_set_level(int32_t level);
int32_t tarn_log_get_level();

// Lines begin with the name of the function that writes them: the formats start with "%s ".
#define TARN_LOG(level, format, ...) tarn_log_print(level, "libtarn", format, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define QLX_LOG(level, format, ...) tarn_log_print(level, "libqlx", format, __func__ __VA_OPT__(, ) __VA_ARGS__)
