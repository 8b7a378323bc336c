/*
 * Tracks every live Walk in a doubly linked list ordered by ticket, under one lock held in static
 * storage. Mark reads the last ticket issued, and Settled or WaitSettled tell whether every walk
 * with a ticket up to that mark has ended, waking each time the oldest walk ends. A walk that ends
 * as the oldest also runs the optional settle hook, outside the lock. WaitForCallsInProgress maps
 * these outcomes to results.
 */
#include "ky/SinkCalls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "ky/base/KySinkCalls.h"

namespace ky {
namespace base {

namespace {

// The walks under way, oldest first (tickets are handed out under the same lock, so appending
// keeps the order), linked through themselves. Never destroyed: SDK threads may still walk while
// the process exits.
struct Record
{
    std::mutex mutex;
    std::condition_variable oldestEnded;
    uint64_t issued = 0;
    SinkCalls::Walk *oldest = nullptr;
    SinkCalls::Walk *newest = nullptr;
};

// Made in static storage, not on the heap, so that even the process's first walk allocates nothing.
Record &TheRecord()
{
    alignas(Record) static unsigned char storage[sizeof(Record)];
    static Record *record = new (storage) Record;
    return *record;
}

std::atomic<void (*)()> gSettleHook{nullptr};

}  // namespace

SinkCalls::Walk::Walk() noexcept : mThread(std::this_thread::get_id())
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    // Tickets start at 1, so a mark of 0 taken before any walk began is already settled.
    mTicket = ++record.issued;
    mOlder = record.newest;
    (mOlder ? mOlder->mNewer : record.oldest) = this;
    record.newest = this;
}

SinkCalls::Walk::~Walk()
{
    Record &record = TheRecord();
    // Only the end of the oldest walk can move the settled point, so only it notifies the waiters.
    const bool oldest = [&] {
        std::lock_guard<std::mutex> lock(record.mutex);
        const bool wasOldest = record.oldest == this;
        (mOlder ? mOlder->mNewer : record.oldest) = mNewer;
        (mNewer ? mNewer->mOlder : record.newest) = mOlder;
        if (wasOldest)
            record.oldestEnded.notify_all();
        return wasOldest;
    }();
    if (oldest) {
        // The hook runs after the lock is released, so it may call Mark or Settled without
        // deadlocking on the mutex.
        if (void (*hook)() = gSettleHook.load(std::memory_order_acquire))
            hook();
    }
}

uint64_t SinkCalls::Mark()
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.issued;
}

bool SinkCalls::Settled(uint64_t mark)
{
    Record &record = TheRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.oldest == nullptr || record.oldest->mTicket > mark;
}

SinkCalls::Wait SinkCalls::WaitSettled(uint64_t mark, uint32_t timeoutMs)
{
    Record &record = TheRecord();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(record.mutex);
    // A caller that itself holds a walk within the mark would wait on its own end, so it is turned
    // away instead of timing out.
    for (const Walk *walk = record.oldest; walk != nullptr && walk->mTicket <= mark; walk = walk->mNewer) {
        if (walk->mThread == self)
            return Wait::OwnWalk;
    }
    const bool settled = record.oldestEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return record.oldest == nullptr || record.oldest->mTicket > mark;
    });
    return settled ? Wait::Settled : Wait::TimedOut;
}

void SinkCalls::SetSettleHook(void (*hook)()) { gSettleHook.store(hook, std::memory_order_release); }

}  // namespace base
}  // namespace ky

KyResult KySinkCalls::WaitForCallsInProgress(uint32_t aTimeoutMs)
{
    using ky::base::SinkCalls;
    // The mark is taken first, so walks begun after this call are not waited for.
    switch (SinkCalls::WaitSettled(SinkCalls::Mark(), aTimeoutMs)) {
    case SinkCalls::Wait::Settled:
        return KyResult(KY_OK);
    case SinkCalls::Wait::OwnWalk:
        return KyResult(KY_THREAD_ERROR, "called inside a sink call, whose round cannot end while it waits");
    case SinkCalls::Wait::TimedOut:
        break;
    }
    return KyResult(KY_TIMEOUT, "sink calls were still running");
}
