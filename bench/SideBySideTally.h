// The frame count and CPU window both receivers of bench/sidebyside.py keep (ours and aravis's
// driven through its C API), so that their result lines mean the same: a few warm-up frames,
// then the window runs until the frames asked for or the deadline, whichever comes first.
// Frames may be taken on the application's thread or in a callback on the library's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "BenchCpu.h"

namespace ky::bench {

class SideBySideTally
{
public:
    using Clock = std::chrono::steady_clock;

    SideBySideTally(uint64_t frames, double seconds, pid_t sender)
        : mFrames(frames),
          mSender(sender),
          mDeadline(Clock::now() +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
    { }

    // One frame taken (whole or not) with its block id; returns false once the window closed.
    bool Take(bool whole, uint64_t blockId)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mClosed)
            return false;
        if (mWarmUp > 0) {
            // The window opens once the stream runs steadily.
            if (--mWarmUp == 0)
                mStart = Snapshot();
            return true;
        }
        (whole ? mWhole : mIncomplete)++;
        mFirst = mFirst ? mFirst : blockId;
        mLast = blockId;
        if (mWhole + mIncomplete >= mFrames)
            CloseLocked();
        return !mClosed;
    }

    // Whether the window is still open on the application's thread (false past the deadline).
    bool Open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mClosed && Clock::now() >= mDeadline)
            CloseLocked();
        return !mClosed;
    }

    // Waits for a callback to take the last frame, or for the deadline.
    void WaitClosed()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait_until(lock, mDeadline, [this] { return mClosed; });
        if (!mClosed)
            CloseLocked();
    }

    // The result line, the receiver's own fields (path, counters) appended.
    void Print(const std::string &extra)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const bool counted = mWarmUp == 0;
        const uint64_t received = mWhole + mIncomplete;
        // 16-bit block ids skip 0 when they wrap.
        const uint64_t span = mLast >= mFirst ? mLast - mFirst + 1 : mLast + 0xFFFF - mFirst + 1;
        const double window = counted ? std::chrono::duration<double>(mEnd.time - mStart.time).count() : 0;
        std::printf(
            "result frames=%llu incomplete=%llu lost=%llu seconds=%.4f receiver_cpu=%.4f sender_cpu=%.4f "
            "switches=%llu %s\n",
            static_cast<unsigned long long>(mWhole), static_cast<unsigned long long>(mIncomplete),
            static_cast<unsigned long long>(received && span > received ? span - received : 0), window,
            counted ? (mEnd.ownNs - mStart.ownNs) / 1e9 : 0.0,
            counted ? (mEnd.senderNs - mStart.senderNs) / 1e9 : 0.0,
            static_cast<unsigned long long>(counted ? mEnd.switches - mStart.switches : 0), extra.c_str());
        std::fflush(stdout);
    }

private:
    static constexpr int kWarmUpFrames = 20;

    struct Point
    {
        Clock::time_point time;
        uint64_t ownNs = 0, senderNs = 0, switches = 0;
    };

    Point Snapshot() const
    {
        return {Clock::now(), ProcessCpuNs(), mSender ? OtherProcessCpuNs(mSender) : 0,
                ProcessContextSwitches()};
    }

    void CloseLocked()
    {
        mEnd = Snapshot();
        mClosed = true;
        mDone.notify_all();
    }

    const uint64_t mFrames;
    const pid_t mSender;
    const Clock::time_point mDeadline;
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mClosed = false;
    int mWarmUp = kWarmUpFrames;
    uint64_t mWhole = 0, mIncomplete = 0, mFirst = 0, mLast = 0;
    Point mStart, mEnd;
};

}  // namespace ky::bench
