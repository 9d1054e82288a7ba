#include "sysmsgq.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <time.h>

namespace {

struct Slot {
    Slot* next;
    Slot* lastOfList;  // kept in the first slot of a list, so appending needs no walk
    uint32_t length;
    // the message bytes follow
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct SlotList {
    Slot* first = nullptr;

    void append(Slot* s)
    {
        s->next = nullptr;
        if (!first) {
            s->lastOfList = s;
            first = s;
        } else {
            first->lastOfList->next = s;
            first->lastOfList = s;
        }
    }
    Slot* takeFirst()
    {
        Slot* s = first;
        if (s) {
            first = s->next;
            if (first)
                first->lastOfList = s->lastOfList;
            s->next = nullptr;
        }
        return s;
    }
};

struct Queue {
    uint32_t maxMessages;
    uint32_t maxMessageSize;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t users;
    uint32_t count;
    bool deleted;
    SlotList queued;
    SlotList free;
};

struct Entry {
    uint32_t id;
    Queue* queue;
    int32_t used;
};

// The registry has a lock of its own: queues are created and deleted from the threads of the exports,
// and several storage formats can run at once.
std::mutex g_registryLock;
Entry g_registry[64];

Queue* findLocked(uint32_t id)
{
    for (auto& e : g_registry)
        if (e.used && e.id == id)
            return e.queue;
    return nullptr;
}

void destroyQueue(Queue* q)
{
    pthread_mutex_destroy(&q->mutex);
    pthread_cond_destroy(&q->cond);
    std::free(q);
}

size_t slotStride(uint32_t maxMessageSize)
{
    size_t raw = sizeof(Slot) + maxMessageSize;
    return (raw + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
}

Queue* createQueue(uint32_t maxMessages, uint32_t maxMessageSize)
{
    size_t stride = slotStride(maxMessageSize);
    auto* q = static_cast<Queue*>(std::calloc(1, sizeof(Queue) + stride * maxMessages));
    if (!q)
        return nullptr;
    q->maxMessages = maxMessages;
    q->maxMessageSize = maxMessageSize;
    // Waits measure their deadline on the monotonic clock, so a wall clock set back cannot stretch them.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_mutex_init(&q->mutex, nullptr) == 0;
    if (ok && pthread_cond_init(&q->cond, &attr) != 0) {
        pthread_mutex_destroy(&q->mutex);
        ok = false;
    }
    pthread_condattr_destroy(&attr);
    if (!ok) {
        std::free(q);
        return nullptr;
    }
    auto* base = reinterpret_cast<uint8_t*>(q + 1);
    for (uint32_t i = 0; i < maxMessages; ++i)
        q->free.append(reinterpret_cast<Slot*>(base + stride * i));
    return q;
}

// Leaves the queue as one of its users; the last user of a deleted queue destroys it.
// Called with the queue's mutex held; releases it.
void leave(Queue* q)
{
    q->users--;
    bool destroy = q->deleted && q->users == 0;
    pthread_mutex_unlock(&q->mutex);
    if (destroy)
        destroyQueue(q);
}

// Looks the queue up and enters it (user count up) under the registry lock, so a concurrent delete
// cannot free it between the lookup and the entry.
Queue* enter(uint32_t id)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    Queue* q = findLocked(id);
    if (q) {
        pthread_mutex_lock(&q->mutex);
        q->users++;
    }
    return q;
}

}  // namespace

uint32_t SYSMSGQ_CREATE(uint32_t id, uint32_t maxMessages, uint32_t maxMessageSize, uint32_t* outId)
{
    if (!outId)
        return SYSMSGQ_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (findLocked(id))
        return SYSMSGQ_ID_IN_USE;
    Entry* slot = nullptr;
    for (auto& e : g_registry)
        if (!e.used) {
            slot = &e;
            break;
        }
    if (!slot)
        return SYSMSGQ_FAILURE;
    Queue* q = createQueue(maxMessages, maxMessageSize);
    if (!q)
        return SYSMSGQ_FAILURE;
    *slot = Entry{id, q, 1};
    *outId = id;
    return SYSMSGQ_OK;
}

uint32_t SYSMSGQ_OPEN(uint32_t id, uint32_t* outId)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (!findLocked(id))
        return SYSMSGQ_NO_QUEUE;
    if (outId)
        *outId = id;
    return SYSMSGQ_OK;
}

uint32_t SYSMSGQ_SEND(uint32_t id, const void* data, uint32_t length, uint32_t /*flags*/)
{
    if (length == 0 || length > SYSMSGQ_MAX_MESSAGE || !data)
        return SYSMSGQ_BAD_ARGUMENT;
    Queue* q = enter(id);
    if (!q)
        return SYSMSGQ_BAD_ARGUMENT;
    if (length > q->maxMessageSize || q->deleted) {
        leave(q);
        return SYSMSGQ_FAILURE;
    }
    Slot* s = q->free.takeFirst();
    if (!s) {
        leave(q);
        return SYSMSGQ_FULL;
    }
    s->length = length;
    std::memcpy(s->bytes(), data, length);
    q->queued.append(s);
    q->count++;
    pthread_cond_signal(&q->cond);
    leave(q);
    return SYSMSGQ_OK;
}

uint32_t SYSMSGQ_RECEIVE(uint32_t id, void* buffer, uint32_t bufferSize, uint32_t timeoutMsec, uint32_t* outLength)
{
    if (bufferSize == 0 || bufferSize > SYSMSGQ_MAX_MESSAGE || !buffer)
        return SYSMSGQ_BAD_ARGUMENT;
    Queue* q = enter(id);
    if (!q)
        return SYSMSGQ_BAD_ARGUMENT;

    timespec deadline{};
    if (timeoutMsec != 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMsec / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMsec % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    while (!q->queued.first && !q->deleted) {
        int r = timeoutMsec == 0 ? pthread_cond_wait(&q->cond, &q->mutex)
                                 : pthread_cond_timedwait(&q->cond, &q->mutex, &deadline);
        if (r == ETIMEDOUT && !q->queued.first && !q->deleted) {
            leave(q);
            return SYSMSGQ_TIMEOUT;
        }
    }
    if (q->deleted) {
        leave(q);
        return SYSMSGQ_FAILURE;
    }
    Slot* s = q->queued.takeFirst();
    uint32_t n = s->length < bufferSize ? s->length : bufferSize;
    std::memcpy(buffer, s->bytes(), n);
    if (outLength)
        *outLength = n;
    q->count--;
    q->free.append(s);
    pthread_cond_signal(&q->cond);
    leave(q);
    return SYSMSGQ_OK;
}

uint32_t SYSMSGQ_DELETE(uint32_t id)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    Entry* entry = nullptr;
    for (auto& e : g_registry)
        if (e.used && e.id == id) {
            entry = &e;
            break;
        }
    if (!entry)
        return SYSMSGQ_BAD_ARGUMENT;
    Queue* q = entry->queue;
    *entry = Entry{0xFFFFFFFFu, nullptr, 0};
    pthread_mutex_lock(&q->mutex);
    if (q->users > 0) {
        q->deleted = true;
        pthread_cond_broadcast(&q->cond);
        pthread_mutex_unlock(&q->mutex);
    } else {
        pthread_mutex_unlock(&q->mutex);
        destroyQueue(q);
    }
    return SYSMSGQ_OK;
}

uint32_t sysmsgq_user_count(uint32_t id)
{
    Queue* q = enter(id);
    if (!q)
        return 0;
    uint32_t others = q->users - 1;  // not counting this call
    leave(q);
    return others;
}
