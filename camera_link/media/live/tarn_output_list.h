#pragma once
// The decoder's output lists: a FIFO of decoded items between a decode thread and its list thread, with
// the list's mutex and condition (monotonic clock).
#include "tarn_list.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

// An output list: FIFO of items, its mutex and condition (monotonic clock).
struct tarn_output_list {
    tarn_list list{};
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

void tarn_output_list_init(tarn_output_list* list);
// Frees what is still queued (a decode thread may queue after its list thread ended), then the list.
void tarn_output_list_destroy(tarn_output_list* list, void (*freeItem)(void*));
// Waits up to ms on the list's condition, returning early when *running is cleared; false when it was.
bool tarn_output_list_wait(tarn_output_list* list, const std::atomic<uint8_t>& running, uint32_t ms);
// Appends under the list's mutex, unless the list holds `max` items already, then wakes its waiters: 0,
// else -1.
int32_t tarn_output_list_append(tarn_output_list* list, void* item, int32_t max);
// Frees every queued item with freeItem.
void tarn_output_list_drain(tarn_output_list* list, void (*freeItem)(void*));
// Clears a list thread's running flag under the list's mutex and wakes the thread.
void tarn_output_list_stop(tarn_output_list* list, std::atomic<uint8_t>& running);
