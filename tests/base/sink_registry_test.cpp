// ky::base::SinkRegistry and SinkCalls: a sink unregistered while a walk is under way on another
// thread is skipped if its turn has not come, and whoever frees unregistered sinks can tell (or
// wait, through KySinkCalls) when no walk begun before the unregistration may still reach them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ky/SinkCalls.h"
#include "ky/base/KySinkCalls.h"
#include "ky/SinkRegistry.h"

namespace {

using ky::base::SinkCalls;
using ky::base::SinkRegistry;

struct Sink
{
    int id;
    std::vector<int> *calls;
};

// A gate the walking thread waits at inside the first sink's call.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;

    void Enter()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

std::atomic<int> gSettleCalls{0};
void CountSettle() { ++gSettleCalls; }

TEST(SinkRegistry, ASinkUnregisteredDuringAWalkIsSkippedAndSettlesWhenTheWalkEnds)
{
    std::vector<int> calls;
    Sink first{1, &calls}, second{2, &calls};
    SinkRegistry<Sink> registry;
    ASSERT_EQ(registry.Add(&first), SinkRegistry<Sink>::Change::Done);
    ASSERT_EQ(registry.Add(&second), SinkRegistry<Sink>::Change::Done);
    Gate gate;
    std::thread walker([&] {
        registry.ForEach([&](Sink &sink) {
            sink.calls->push_back(sink.id);
            if (sink.id == 1)
                gate.Enter();
        });
    });
    gate.WaitEntered();
    ASSERT_EQ(registry.Remove(&second), SinkRegistry<Sink>::Change::Done);
    const uint64_t mark = SinkCalls::Mark();
    EXPECT_FALSE(SinkCalls::Settled(mark));  // the walk holding `second` in its snapshot goes on
    // A walk begun after the unregistration does not count against it.
    {
        const SinkCalls::Walk later;
        EXPECT_FALSE(SinkCalls::Settled(mark));
    }
    SinkCalls::SetSettleHook(&CountSettle);
    gSettleCalls = 0;
    gate.Open();
    walker.join();
    SinkCalls::SetSettleHook(nullptr);
    EXPECT_TRUE(SinkCalls::Settled(mark));
    EXPECT_GE(gSettleCalls.load(), 1);
    EXPECT_EQ(calls, std::vector<int>({1}));  // `second`'s turn had not come: skipped
}

TEST(SinkCalls, AMarkSettlesOnlyOnceEveryOlderWalkEnded)
{
    auto older = std::make_unique<SinkCalls::Walk>();
    auto newer = std::make_unique<SinkCalls::Walk>();
    const uint64_t mark = SinkCalls::Mark();
    SinkCalls::SetSettleHook(&CountSettle);
    gSettleCalls = 0;
    newer.reset();  // not the oldest: nothing settles yet
    EXPECT_EQ(gSettleCalls.load(), 0);
    EXPECT_FALSE(SinkCalls::Settled(mark));
    const SinkCalls::Walk afterMark;
    older.reset();  // the oldest: the hook is told, and the mark settled though a newer walk runs
    EXPECT_EQ(gSettleCalls.load(), 1);
    EXPECT_TRUE(SinkCalls::Settled(mark));
    EXPECT_FALSE(SinkCalls::Settled(SinkCalls::Mark()));
    SinkCalls::SetSettleHook(nullptr);
}

// A program frees an unregistered sink once KySinkCalls says no round of calls begun before may
// still reach it.
TEST(KySinkCalls, WaitsForTheRoundsUnderWayAndRefusesInsideOne)
{
    EXPECT_EQ(KySinkCalls::WaitForCallsInProgress(0).GetCode(), KY_OK) << "no round under way";
    {
        const SinkCalls::Walk own;
        EXPECT_EQ(KySinkCalls::WaitForCallsInProgress(60000).GetCode(), KY_THREAD_ERROR)
            << "its own round cannot end while it waits";
    }
    Gate gate;
    std::thread walker([&] {
        const SinkCalls::Walk walk;
        gate.Enter();
    });
    gate.WaitEntered();
    EXPECT_EQ(KySinkCalls::WaitForCallsInProgress(1).GetCode(), KY_TIMEOUT);
    auto waited =
        std::async(std::launch::async, [] { return KySinkCalls::WaitForCallsInProgress(60000).GetCode(); });
    gate.Open();
    EXPECT_EQ(waited.get(), KY_OK);
    walker.join();
}

TEST(SinkRegistry, AWalkThatDestroysItsRegistryStops)
{
    std::vector<int> calls;
    Sink first{1, &calls}, second{2, &calls};
    auto registry = std::make_unique<SinkRegistry<Sink>>();
    registry->Add(&first);
    registry->Add(&second);
    const SinkRegistry<Sink> *walked = registry.get();
    const bool whole = walked->ForEach([&](Sink &sink) {
        sink.calls->push_back(sink.id);
        registry.reset();
    });
    EXPECT_FALSE(whole);
    EXPECT_EQ(calls, std::vector<int>({1}));
}

}  // namespace
