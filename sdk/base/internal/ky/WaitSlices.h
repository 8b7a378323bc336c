// WaitSlices: blocking calls of the SDK that a host may interrupt. A host that must act on its
// own events while a program's thread waits in the SDK (the Python module: Ctrl+C raises
// KeyboardInterrupt) installs a check; the SDK's long waits (a retrieve from a stream or a
// pipeline) then wait in slices of kSliceMs and ask the check between slices. A check that answers
// true ends the wait as interrupted (KY_ABORTED), leaving the object as a timeout would. Without a
// check the waits are whole, as before.
//
// Exported from libKyBase (one check per process), not installed: the SDK's libraries and the
// Python module share it, users do not see it.
//
// Threading: the check is called on the waiting thread, with no lock of the SDK held.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

class KY_BASE_API WaitSlices
{
public:
    using Check = bool (*)();
    static constexpr uint32_t kSliceMs = 50;
    static constexpr uint32_t kForever = 0xFFFFFFFFu;

    // Installs the check (null: none).
    static void SetCheck(Check check);
    // Whether a check is installed.
    static bool Sliced();
    // Asks the check; false when none is installed.
    static bool Interrupted();

    // The next slice of a wait of timeoutMs (kForever: no end) of which elapsedMs have passed.
    static uint32_t Slice(uint32_t timeoutMs, uint32_t elapsedMs)
    {
        if (!Sliced())
            return timeoutMs;
        if (timeoutMs == kForever)
            return kSliceMs;
        // By value: std::min would bind a reference to kSliceMs, and each library that inlines
        // this (unoptimised) would then define and export the constant.
        const uint32_t left = timeoutMs - (elapsedMs < timeoutMs ? elapsedMs : timeoutMs);
        return left < kSliceMs ? left : kSliceMs;
    }

    enum class Outcome { Ready, TimedOut, Interrupted };

    // Waits on cv (lock held) until ready(), timeoutMs (kForever: no end) or an interruption;
    // the lock is let go while the check runs.
    template <class Ready>
    static Outcome Wait(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, uint32_t timeoutMs,
                        Ready ready)
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (ready())
                return Outcome::Ready;
            const uint32_t elapsed =
                static_cast<uint32_t>(std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - start)
                                                            .count(),
                                                        kForever - 1));
            if (timeoutMs != kForever && elapsed >= timeoutMs)
                return Outcome::TimedOut;
            const uint32_t slice = Slice(timeoutMs, elapsed);
            if (slice == kForever)
                cv.wait(lock);
            else
                cv.wait_for(lock, std::chrono::milliseconds(slice));
            if (ready())
                return Outcome::Ready;
            if (Sliced()) {
                lock.unlock();
                const bool interrupted = Interrupted();
                lock.lock();
                if (interrupted)
                    return ready() ? Outcome::Ready : Outcome::Interrupted;
            }
        }
    }
};

}  // namespace base
}  // namespace ky
