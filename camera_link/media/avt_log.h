#pragma once
// The one place where the media pipeline reaches the library logger. Formats begin with "%s-%d " and
// AVT_LOG fills them with the function name and the source line.
#include "tarn_log.h"

#define AVT_LOG(level, format, ...)                                                                                    \
    tarn_log_print((level), "libtarn", format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
