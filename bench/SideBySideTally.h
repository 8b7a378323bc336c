// The frame count and CPU window both receivers of bench/sidebyside.py keep (ours and aravis's
// driven through its C API), so that their result lines mean the same: a few warm-up frames,
// then the window runs until the frames asked for or the deadline, whichever comes first.
// Frames may be taken on the application's thread or in a callback on the library's thread.
// Each frame's latency is the time from its trailer's arrival at this host (TrailerTap.h) to its
// being taken; the receiver's count of frames dropped for want of a buffer (underruns), where it
// keeps one, is counted over the window too.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BenchCpu.h"
#include "TrailerTap.h"

namespace ky::bench {

class SideBySideTally
{
public:
    using Clock = std::chrono::steady_clock;

    // `underruns` reads the receiver's count of frames it dropped for want of a buffer (none: 0).
    SideBySideTally(uint64_t frames, double seconds, pid_t sender, std::function<uint64_t()> underruns = {})
        : mFrames(frames),
          mSender(sender),
          mDeadline(Clock::now() +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
          mUnderruns(std::move(underruns))
    {
        mTaken.reserve(std::min<uint64_t>(frames, 1 << 20));
    }

    // One frame taken (whole or not) with its block id; returns false once the window closed.
    bool Take(bool whole, uint64_t blockId)
    {
        const int64_t now = RealtimeNs();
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
        mTaken.push_back({blockId, now});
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
            "switches=%llu underruns=%llu%s %s\n",
            static_cast<unsigned long long>(mWhole), static_cast<unsigned long long>(mIncomplete),
            static_cast<unsigned long long>(received && span > received ? span - received : 0), window,
            counted ? (mEnd.ownNs - mStart.ownNs) / 1e9 : 0.0,
            counted ? (mEnd.senderNs - mStart.senderNs) / 1e9 : 0.0,
            static_cast<unsigned long long>(counted ? mEnd.switches - mStart.switches : 0),
            static_cast<unsigned long long>(counted ? mEnd.underruns - mStart.underruns : 0),
            LatencyFields().c_str(), extra.c_str());
        std::fflush(stdout);
    }

    // The tap's packet socket (-1: none), which is not the receiver's.
    int TapDescriptor() const { return mTap.Descriptor(); }

private:
    static constexpr int kWarmUpFrames = 20;

    struct Point
    {
        Clock::time_point time;
        uint64_t ownNs = 0, senderNs = 0, switches = 0, underruns = 0;
    };

    Point Snapshot() const
    {
        return {Clock::now(), ProcessCpuNs(), mSender ? OtherProcessCpuNs(mSender) : 0,
                ProcessContextSwitches(), mUnderruns ? mUnderruns() : 0};
    }

    // " latency_ms=M latency_p99_ms=P latency_frames=N" over the frames taken in the window whose
    // trailer the tap saw arrive before (its last arrival with that block id); empty without any.
    std::string LatencyFields()
    {
        std::unordered_map<uint64_t, std::vector<int64_t>> arrived;
        for (const TrailerTap::Arrival &a : mTap.Drain())
            arrived[a.blockId].push_back(a.ns);
        std::vector<double> latencies;
        for (const TrailerTap::Arrival &taken : mTaken) {
            const auto found = arrived.find(taken.blockId);
            if (found == arrived.end())
                continue;
            int64_t last = -1;
            for (int64_t ns : found->second)
                if (ns <= taken.ns)
                    last = std::max(last, ns);
            if (last >= 0)
                latencies.push_back((taken.ns - last) / 1e6);
        }
        if (latencies.empty())
            return "";
        std::sort(latencies.begin(), latencies.end());
        char text[128];
        std::snprintf(text, sizeof text, " latency_ms=%.4f latency_p99_ms=%.4f latency_frames=%zu",
                      latencies[latencies.size() / 2], latencies[(latencies.size() - 1) * 99 / 100],
                      latencies.size());
        return text;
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
    const std::function<uint64_t()> mUnderruns;
    TrailerTap mTap;
    std::vector<TrailerTap::Arrival> mTaken;  // block id and when it was taken, in the window
};

}  // namespace ky::bench
