#include "tarn_output_list.h"

#include <cerrno>
#include <ctime>

void tarn_output_list_init(tarn_output_list* list)
{
    tarn_list_initialize(&list->list);
    pthread_mutex_init(&list->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&list->cond, &attr);
    pthread_condattr_destroy(&attr);
}

void tarn_output_list_destroy(tarn_output_list* list, void (*freeItem)(void*))
{
    tarn_output_list_drain(list, freeItem);
    tarn_list_finalize(&list->list);
    pthread_cond_destroy(&list->cond);
    pthread_mutex_destroy(&list->mutex);
}

void tarn_output_list_stop(tarn_output_list* list, std::atomic<uint8_t>& running)
{
    pthread_mutex_lock(&list->mutex);
    running = 0;
    pthread_cond_broadcast(&list->cond);
    pthread_mutex_unlock(&list->mutex);
}

namespace {

timespec deadline_after(uint32_t ms)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

}  // namespace

bool tarn_output_list_wait(tarn_output_list* list, const std::atomic<uint8_t>& running, uint32_t ms)
{
    timespec until = deadline_after(ms);
    pthread_mutex_lock(&list->mutex);
    while (running && pthread_cond_timedwait(&list->cond, &list->mutex, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&list->mutex);
    return running != 0;
}

// The item goes in under the mutex, the wake after it: a waiter woken while the appender still held the
// mutex would block on it at once, which on a busy core costs two more switches per picture.
int32_t tarn_output_list_append(tarn_output_list* list, void* item, int32_t max)
{
    pthread_mutex_lock(&list->mutex);
    const int32_t rc = tarn_list_get_count(&list->list) < max && tarn_list_add_item(&list->list, item) == 0 ? 0 : -1;
    pthread_mutex_unlock(&list->mutex);
    if (rc == 0)
        pthread_cond_broadcast(&list->cond);
    return rc;
}

void tarn_output_list_drain(tarn_output_list* list, void (*freeItem)(void*))
{
    pthread_mutex_lock(&list->mutex);
    while (tarn_list_node* node = tarn_list_remove_head(&list->list)) {
        freeItem(node->data);
        delete node;
    }
    pthread_mutex_unlock(&list->mutex);
}
