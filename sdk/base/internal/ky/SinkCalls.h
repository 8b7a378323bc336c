// SinkCalls: the SDK's calls of user sinks under way, counted once for the whole process.
//
// Every walk over a list of registered sinks (a snapshot of the list, or one sink read from its
// slot, and the calls made from it) holds a SinkCalls::Walk from before it reads the list until
// its last call returned. A walk may still call a sink that was unregistered after the snapshot
// was taken; so whoever frees sinks once they are unregistered (the Python module frees the
// objects a program dropped) takes a Mark() after the unregistration returned and frees the sink
// once Settled(mark): every walk that could still hold the sink had ended by then. Unregistering
// never waits for that, since a sink may be waiting for a lock of the unregistering thread.
// Programs wait through KySinkCalls (ky/base/KySinkCalls.h).
//
// A walk never allocates and never throws: the walks under way are linked through the Walk
// objects themselves.
//
// Exported from libKyBase (one record per process), not installed: the SDK's libraries and the
// Python module share it, users do not see it.
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <thread>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

class KY_BASE_API SinkCalls
{
public:
    // One walk; held on the stack of the thread that walks (or kept elsewhere for a walk that
    // another thread finishes).
    class KY_BASE_API Walk
    {
    public:
        Walk() noexcept;
        ~Walk();
        Walk(const Walk &) = delete;
        Walk &operator=(const Walk &) = delete;

    private:
        friend class SinkCalls;
        uint64_t mTicket = 0;
        std::thread::id mThread;  // where it began
        Walk *mOlder = nullptr;
        Walk *mNewer = nullptr;
    };

    enum class Wait { Settled, TimedOut, OwnWalk };

    // The number of walks begun so far: a walk begun later cannot see a sink unregistered before.
    static uint64_t Mark();
    // Whether every walk among the first `mark` has ended.
    static bool Settled(uint64_t mark);
    // Waits at most timeoutMs until Settled(mark). OwnWalk, at once, when one of those walks
    // began on the calling thread: it cannot end while its thread waits.
    static Wait WaitSettled(uint64_t mark, uint32_t timeoutMs);
    // Called, on the thread that ended it, each time the oldest walk under way ends (and so a
    // mark may have settled); null for none. It must return quickly and never wait for a lock
    // that a sink may hold: it runs at the end of an SDK thread's walk.
    static void SetSettleHook(void (*hook)());
};

}  // namespace base
}  // namespace ky
