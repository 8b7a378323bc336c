// A walk over registered sinks runs on SDK threads, where a thrown std::bad_alloc would escape
// into the thread: neither counting the walk (SinkCalls::Walk) nor its snapshot of the list
// (SinkRegistry::ForEach) may allocate. This program replaces the global operator new so that a
// thread can make every allocation fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "CountingAllocator.h"
#include "ky/SinkCalls.h"
#include "ky/SinkRegistry.h"

namespace {

using counting_allocator::FailingAllocations;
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
