#pragma once
// The library's joinable threads: started under their "qlx " name, joined once.
#include "tarn_thread_name.h"

#include <cstddef>
#include <pthread.h>

struct tarn_thread {
    pthread_t id{};
    bool joinable = false;  // started and not yet joined
};

// Runs fn(arg) on a new thread named "qlx <name>", with a stack of stackSize bytes (0: the system's
// default). The error number; 0 when the thread runs.
int tarn_thread_start(tarn_thread& thread, void* (*fn)(void*), void* arg, const char* name, size_t stackSize = 0);
// Waits for a started thread to end; nothing for one never started or already joined. The error number
// of the join; 0 when it succeeded or there was nothing to join.
int tarn_thread_join(tarn_thread& thread);
