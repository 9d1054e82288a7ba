#pragma once
// The one place where the live decoders reach the library logger. Formats begin with "%s " (LIVE_LOG
// fills in the function name) and leave the line's end to LIVE_LOG. Levels: 2 information, 3 warning,
// 4 error.
#include "tarn_log.h"

#define LIVE_LOG(level, format, ...)                                                                                   \
    tarn_log_print((level), "libtarn", format "\n", __func__ __VA_OPT__(, ) __VA_ARGS__)
