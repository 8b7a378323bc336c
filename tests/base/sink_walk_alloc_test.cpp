// A walk over registered sinks runs on SDK threads, where a thrown std::bad_alloc would escape
// into the thread: neither counting the walk (SinkCalls::Walk) nor its snapshot of the list
// (SinkRegistry::ForEach) may allocate. This program replaces the global operator new so that a
// thread can make every allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "ky/SinkCalls.h"
#include "ky/SinkRegistry.h"

namespace {

thread_local bool tAllocationsFail = false;

// Every allocation of this thread fails while one is alive.
struct FailingAllocations
{
    FailingAllocations() { tAllocationsFail = true; }
    ~FailingAllocations() { tAllocationsFail = false; }
};

void *Allocate(std::size_t size)
{
    if (tAllocationsFail)
        throw std::bad_alloc();
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return tAllocationsFail ? nullptr : std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return tAllocationsFail ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

using ky::base::SinkCalls;
using ky::base::SinkRegistry;

struct Sink
{
    int calls = 0;
};

TEST(SinkWalk, WalksBeginAndEndWhileAllocationsFail)
{
    // Enough walks under way at once that a list of them would have to grow.
    constexpr size_t WALKS = 300;
    auto walks = std::make_unique<std::optional<SinkCalls::Walk>[]>(WALKS);
    bool threw = false;
    {
        FailingAllocations failing;
        try {
            for (size_t i = 0; i < WALKS; ++i)
                walks[i].emplace();
            for (size_t i = WALKS; i-- > 0;)
                walks[i].reset();
        } catch (const std::bad_alloc &) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(SinkCalls::Settled(SinkCalls::Mark()));
}

TEST(SinkWalk, ARegistryCallsEverySinkWhileAllocationsFail)
{
    Sink sinks[3];
    SinkRegistry<Sink> registry;
    for (Sink &sink : sinks)
        ASSERT_EQ(registry.Add(&sink), SinkRegistry<Sink>::Change::Done);
    bool threw = false, whole = false;
    {
        FailingAllocations failing;
        try {
            whole = registry.ForEach([](Sink &sink) { ++sink.calls; });
        } catch (const std::bad_alloc &) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(whole);
    for (const Sink &sink : sinks)
        EXPECT_EQ(sink.calls, 1);
}

}  // namespace
