// CountingAllocator: replaces the global operator new and delete of the test program that includes
// it, so that a test can count the allocations of one thread or of every thread, note the largest
// one, or make one thread's allocations fail. Include it in one source file of a program only: a
// replacement is defined once per program.
//
// Every replacement allocates with malloc and frees with free; a failing thread's allocation
// throws std::bad_alloc (or gives null, for the nothrow forms) without allocating.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <unistd.h>

namespace counting_allocator {

inline thread_local bool tFail = false;
inline thread_local bool tCounting = false;
inline thread_local std::size_t tAllocations = 0;
// Every thread's allocations, but those of a thread that stepped aside (tAside).
inline std::atomic<bool> gCountingAll{false};
inline std::atomic<std::size_t> gAllocations{0};
inline thread_local bool tAside = false;
// The largest allocation since the test last set it to zero.
inline std::atomic<std::size_t> gLargest{0};
// Set: every counted allocation writes its thread's stack to stderr, so that a test that counts
// one names where it came from.
inline std::atomic<bool> gShowStacks{false};
inline thread_local bool tShowing = false;

// Writes the calling thread's stack to stderr without allocating (backtrace is called once
// beforehand, from Prime, so that its first call's loading is not counted).
inline void ShowStack() noexcept
{
    if (tShowing)
        return;
    tShowing = true;
    void *frames[48];
    const int depth = backtrace(frames, 48);
    static const char line[] = "counting_allocator: an allocation was counted here:\n";
    (void)!write(2, line, sizeof line - 1);
    backtrace_symbols_fd(frames, depth, 2);
    tShowing = false;
}

// Loads what backtrace needs before anything is counted.
inline void Prime() noexcept
{
    void *frames[4];
    (void)backtrace(frames, 4);
}

// Notes an allocation of `size` bytes; false when this thread's allocations fail.
inline bool Note(std::size_t size) noexcept
{
    if (tFail)
        return false;
    if (tCounting)
        ++tAllocations;
    const bool counted = tCounting || (gCountingAll.load(std::memory_order_relaxed) && !tAside);
    if (gCountingAll.load(std::memory_order_relaxed) && !tAside)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (counted && gShowStacks.load(std::memory_order_relaxed))
        ShowStack();
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return true;
}

inline void *AllocateOrNull(std::size_t size) noexcept
{
    return Note(size) ? std::malloc(size ? size : 1) : nullptr;
}

inline void *Allocate(std::size_t size)
{
    if (void *memory = AllocateOrNull(size))
        return memory;
    throw std::bad_alloc();
}

// The allocations of this thread while one is alive.
struct CountAllocations
{
    CountAllocations()
    {
        tAllocations = 0;
        tCounting = true;
    }
    ~CountAllocations() { tCounting = false; }
    CountAllocations(const CountAllocations &) = delete;
    CountAllocations &operator=(const CountAllocations &) = delete;
    std::size_t Count() const { return tAllocations; }
};

// Every allocation of this thread fails while one is alive.
struct FailingAllocations
{
    FailingAllocations() { tFail = true; }
    ~FailingAllocations() { tFail = false; }
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;
};

}  // namespace counting_allocator

// The replacements allocate with malloc and free with free, in pairs.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size) { return counting_allocator::Allocate(size); }
void *operator new[](std::size_t size) { return counting_allocator::Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return counting_allocator::AllocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return counting_allocator::AllocateOrNull(size);
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
