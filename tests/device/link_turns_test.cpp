// LinkTurns without a link: the calls waiting for the link are served in the order they asked,
// so that a thread that gives the link back and asks again at once does not starve another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "LinkTurns.h"

using ky::device::LinkTurns;

// A tight poller (a status display reading one register after another) and a call that asks
// meanwhile (Disconnect's exchanges): once the call waits, the poller has at most the turn it
// holds before the call is served.
TEST(LinkTurns, ACallWaitingIsServedBeforeAPollerAsksAgain)
{
    constexpr int kRounds = 300;
    LinkTurns turns;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> pollerTurns{0}, turnsWhileOneWaited{0};
    std::thread poller([&] {
        while (!done.load()) {
            ASSERT_TRUE(turns.Take().IsOK());
            ++pollerTurns;
            turnsWhileOneWaited += turns.Waiting() > 0;
            turns.Give();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t seen = pollerTurns.load();  // the poller polls between the calls
        while (pollerTurns.load() == seen)
            std::this_thread::yield();
        ASSERT_TRUE(turns.Take().IsOK());
        turns.Give();
    }
    done = true;
    poller.join();
    EXPECT_LE(turnsWhileOneWaited.load(), static_cast<uint64_t>(kRounds))
        << "the poller took the link again while a call waited for it";
}

// A call that is turned away while it waits (the link's calls ended) leaves the line: the next in
// line is served after it.
TEST(LinkTurns, ACallEndedWhileItWaitsLeavesTheLine)
{
    LinkTurns turns;
    ASSERT_TRUE(turns.Take().IsOK());  // this thread holds the link, and is spared below
    KyResult ended;
    std::thread turnedAway([&] { ended = turns.Take(); });
    while (turns.Waiting() < 1)
        std::this_thread::yield();
    turns.End(KyResult(KY_STATE_ERROR, "closing"), LinkTurns::Spare::Caller);
    turnedAway.join();
    EXPECT_EQ(ended.GetCode(), KY_STATE_ERROR);
    EXPECT_EQ(turns.Waiting(), 0u);
    turns.Give();
    turns.Reset();
    std::atomic<bool> served{false};
    ASSERT_TRUE(turns.Take().IsOK());
    std::thread next([&] {
        EXPECT_TRUE(turns.Take().IsOK());
        served = true;
        turns.Give();
    });
    while (turns.Waiting() < 1)
        std::this_thread::yield();
    turns.Give();
    next.join();
    EXPECT_TRUE(served.load());
}
