#pragma once
// Memory that runs out on demand, for tests of what a library does when an allocation fails inside it.
// A test program that links suite_failing_allocation has its operator new replaced (and with it that of
// every library the program loads): while a FailingAllocations object lives, every operator new on its
// thread after the first `granted` throws std::bad_alloc and the nothrow forms answer NULL.
namespace suite {

class FailingAllocations {
public:
    explicit FailingAllocations(int granted = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace suite
