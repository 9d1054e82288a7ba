/*
 * Starts pthreads with an optional stack size and a "qlx " name. The joinable flag makes a join
 * happen at most once.
 */
#include "tarn_thread.h"

int tarn_thread_start(tarn_thread& thread, void* (*fn)(void*), void* arg, const char* name, size_t stackSize)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    if (stackSize != 0)
        rc = pthread_attr_setstacksize(&attr, stackSize);
    // If the stack size is refused, no thread is created. The attribute object is destroyed either
    // way.
    if (rc == 0)
        rc = pthread_create(&thread.id, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    // Only a successful create can be joined or named.
    thread.joinable = rc == 0;
    if (rc == 0)
        tarn_name_thread(thread.id, name);
    return rc;
}

int tarn_thread_join(tarn_thread& thread)
{
    if (!thread.joinable)
        return 0;
    thread.joinable = false;
    return pthread_join(thread.id, nullptr);
}
