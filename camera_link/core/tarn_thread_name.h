#pragma once
// The library's threads carry names that begin with "qlx ", so that a listing of the process (a debugger,
// top -H, the tests) tells them from the caller's own threads.
#include <cstdio>
#include <pthread.h>

inline constexpr char TARN_THREAD_NAME_PREFIX[] = "qlx ";

// Names the thread "qlx <name>", cut to the 15 characters the system keeps.
inline void tarn_name_thread(pthread_t thread, const char* name)
{
    char full[16];
    std::snprintf(full, sizeof full, "%s%s", TARN_THREAD_NAME_PREFIX, name);
    pthread_setname_np(thread, full);
}
