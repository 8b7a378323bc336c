// ArrivalClock: a datagram's kernel stamp (wall clock) to the steady clock, clamped to the last
// arrival given and to now, so that a step of the wall clock moves time neither back nor past now.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ArrivalClock.h"

namespace {

using ky::stream::ArrivalClock;
using Ms = std::chrono::milliseconds;

constexpr uint64_t kWallNow = 1700000000ull * 1000000000ull;  // nanoseconds of the wall clock
constexpr int64_t kMs = 1000000;                              // nanoseconds

TEST(ArrivalClock, ConvertsAStampAndClampsItBetweenTheLastArrivalAndNow)
{
    const struct
    {
        const char *name;
        int64_t stampAgoMs;  // before the wall clock's now; negative: after it
        bool stamped;
        int64_t expectedAgoMs;  // before the steady now
    } rows[] = {
        {"stamped 5 ms ago: 5 ms ago", 5, true, 5},
        {"stamped 999 ms ago, the last arrival 1000 ms ago: 999 ms ago", 999, true, 999},
        {"stamped just at now: now", 0, true, 0},
        {"stamped after now (the wall clock stepped back): now", -3000, true, 0},
        {"stamped before the last arrival (the wall clock stepped ahead): the last arrival", 5000, true,
         1000},
        {"stamped 1001 ms ago, one past the last arrival: the last arrival", 1001, true, 1000},
        {"not stamped: now", 0, false, 0},
    };
    const auto start = ArrivalClock::Clock::now();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ArrivalClock clock(start);  // the last arrival: 1000 ms before now
        const auto now = start + Ms(1000);
        clock.Set(now, kWallNow);
        const uint64_t stamp = row.stamped ? kWallNow - static_cast<uint64_t>(row.stampAgoMs * kMs) : 0;
        const auto at = clock.Arrival(stamp);
        EXPECT_EQ(std::chrono::duration_cast<Ms>(now - at).count(), row.expectedAgoMs);
        EXPECT_EQ(clock.Last(), at);
    }
}

TEST(ArrivalClock, NeverGoesBackNorBeforeTheHorizon)
{
    const auto start = ArrivalClock::Clock::now();
    ArrivalClock clock(start);
    clock.Set(start + Ms(100), kWallNow);
    EXPECT_EQ(clock.Arrival(kWallNow - 40 * kMs), start + Ms(60));
    EXPECT_EQ(clock.Arrival(kWallNow - 80 * kMs), start + Ms(60)) << "a datagram stamped earlier";
    EXPECT_EQ(clock.Horizon(), start + Ms(100)) << "nothing waits: now";
    clock.Set(start + Ms(200), kWallNow + 100 * kMs);
    EXPECT_EQ(clock.Arrival(kWallNow - 10 * kMs), start + Ms(100)) << "stamped before the horizon";
    // A steady reading behind the last arrival (the readings of another thread) is the last arrival.
    clock.Set(start + Ms(50), kWallNow + 100 * kMs);
    EXPECT_EQ(clock.Arrival(0), start + Ms(100));
    EXPECT_EQ(clock.Horizon(), start + Ms(100));
}

}  // namespace
