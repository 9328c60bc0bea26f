/*
 * Replaces the global operator new and delete so that a live AllocationCounter can tally the heap
 * traffic of its own thread. Both forms of new pass through allocate or allocateAligned, and each
 * form of delete through release; these report to AllocationHooks before touching the C heap. The
 * hooks find the counter through a thread-local pointer that its constructor sets and its
 * destructor clears. With no counter on the calling thread, memory is handled the same way but
 * nothing is counted.
 */
#include "tests/platform/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace tavvik {

namespace {
// A plain pointer: no dynamic initialisation, so it is safe inside operator new.
thread_local AllocationCounter* activeCounter = nullptr;
} // namespace

struct AllocationHooks {
    static void allocated()
    {
        if (activeCounter != nullptr) {
            ++activeCounter->allocations_;
        }
    }
    static void freed()
    {
        if (activeCounter != nullptr) {
            ++activeCounter->deallocations_;
        }
    }
};

AllocationCounter::AllocationCounter()
{
    activeCounter = this;
}

AllocationCounter::~AllocationCounter()
{
    activeCounter = nullptr;
}

} // namespace tavvik

namespace {

void* allocate(std::size_t size)
{
    tavvik::AllocationHooks::allocated();
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    tavvik::AllocationHooks::allocated();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at alignment 16
    // become 35 / 16 * 16 = 32.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) {
        return memory;
    }
    throw std::bad_alloc();
}

void release(void* memory) noexcept
{
    // Deleting null is legal and frees nothing, so it must not count as a deallocation.
    if (memory == nullptr) {
        return;
    }
    tavvik::AllocationHooks::freed();
    std::free(memory);
}

} // namespace

// The nothrow forms of libstdc++ call these, so they are counted too.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept
{
    release(memory);
}
void operator delete[](void* memory) noexcept
{
    release(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    release(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    release(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    release(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    release(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    release(memory);
}
