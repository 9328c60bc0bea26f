#pragma once

#include <cstddef>

namespace tavvik {

// Counts every global operator new and delete made on the constructing
// thread while it is alive, through the replacements in
// AllocationCounter.cpp. A cheap real-time check: a render that allocates or
// frees shows up here. Use on one thread; counters do not nest.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t allocations() const { return allocations_; }
    std::size_t deallocations() const { return deallocations_; }

private:
    friend struct AllocationHooks;
    std::size_t allocations_ = 0;
    std::size_t deallocations_ = 0;
};

} // namespace tavvik
