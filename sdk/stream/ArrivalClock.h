// ArrivalClock: when datagrams arrived, on the steady clock, from the kernel's receive stamps.
//
// A receive thread kept off the processor reads late what arrived in time. Whatever judges a peer
// by time (a sender silent too long, a frame whose end is overdue) goes by when its packets
// arrived, not by when they were read: a sender whose packets wait in the queue never fell silent.
// The kernel stamps each datagram on CLOCK_REALTIME (SO_TIMESTAMPNS, a packet ring's frame
// header); the stamps of one read are converted against one reading of both clocks, clamped to
// [the last arrival given, the steady now], so that a step of the wall clock moves time neither
// back nor past now. Where nothing waits unread, now itself is the arrival horizon (Horizon).
//
// Not thread-safe: the receive thread owns it. Costs two clock reads per Read.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace ky::stream {

class ArrivalClock
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ArrivalClock(Clock::time_point start = Clock::now()) : mLast(start), mSteadyNow(start) { }

    // Reads both clocks for the stamps of the datagrams just read.
    void Read()
    {
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        Set(Clock::now(),
            static_cast<uint64_t>(wall.tv_sec) * 1000000000u + static_cast<uint64_t>(wall.tv_nsec));
    }
    // The clocks' readings, as Read takes them.
    void Set(Clock::time_point steadyNow, uint64_t wallNowNs)
    {
        mSteadyNow = steadyNow < mLast ? mLast : steadyNow;
        mWallNowNs = wallNowNs;
    }

    // The arrival of a datagram stamped at wallNs (nanoseconds of CLOCK_REALTIME; 0: not stamped,
    // it arrived now), clamped to [Last(), the steady now of the last Read]; it becomes Last().
    Clock::time_point Arrival(uint64_t wallNs)
    {
        Clock::time_point at = mSteadyNow;
        if (wallNs != 0 && wallNs <= mWallNowNs) {
            const uint64_t ago = mWallNowNs - wallNs;
            const uint64_t most = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(mSteadyNow - mLast).count());
            at = mSteadyNow - std::chrono::nanoseconds(ago < most ? ago : most);
        }
        mLast = at;
        return at;
    }

    // Nothing waits unread: time has come to now (the steady now of the last Read); it becomes
    // Last().
    Clock::time_point Horizon()
    {
        mLast = mSteadyNow;
        return mLast;
    }

    // The latest arrival given (or horizon).
    Clock::time_point Last() const { return mLast; }

private:
    Clock::time_point mLast;
    Clock::time_point mSteadyNow;
    uint64_t mWallNowNs = 0;
};

}  // namespace ky::stream
