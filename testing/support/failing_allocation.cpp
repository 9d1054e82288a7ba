/*
 * Replaces the global operator new and delete with malloc and free. While t_failing is set, each
 * allocation on the thread uses up one of t_granted. Once none remain, the throwing forms throw
 * std::bad_alloc and the nothrow forms return null.
 */
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_failing = false;
thread_local int t_granted = 0;

void* allocate(std::size_t size) noexcept
{
    // With granted 2, the counts 2 and 1 pass and the third allocation finds 0 and fails.
    if (t_failing && t_granted-- <= 0)
        return nullptr;
    // A zero-byte request asks malloc for one byte.
    return std::malloc(size ? size : 1);
}

void* allocate_or_throw(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

namespace suite {

FailingAllocations::FailingAllocations(int granted)
{
    t_granted = granted;
    t_failing = true;
}

FailingAllocations::~FailingAllocations() { t_failing = false; }

}  // namespace suite

// Every form that allocates or frees, so each pair meets the same allocator.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
