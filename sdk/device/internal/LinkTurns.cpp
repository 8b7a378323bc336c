/*
 * Turns on one control link go by ticket: Take queues a ticket and waits on mChanged until no turn
 * is held and its ticket leads, or its thread's calls are ended. End stores the first cause and
 * the spared thread, then wakes the waiters and, through mWake, the call in flight. Reset clears
 * all of it.
 */
#include "LinkTurns.h"

#include <algorithm>

namespace ky {
namespace device {

LinkTurns::LinkTurns() { (void)mWake.Prepare(); }

KyResult LinkTurns::Take()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    const uint64_t ticket = mNextTicket++;
    mQueue.push_back(ticket);
    mChanged.wait(lock, [&] { return EndedFor(self) || (!mTaken && mQueue.front() == ticket); });
    // An ended waiter leaves the queue from any place; only when it led must the others be woken,
    // since the front changed.
    const bool first = mQueue.front() == ticket;
    mQueue.erase(std::find(mQueue.begin(), mQueue.end(), ticket));
    if (EndedFor(self)) {
        if (first)
            mChanged.notify_all();  // the next in line may be served
        return mCause;
    }
    mTaken = true;
    if (mEnded)
        mWake.Clear();  // the wake was for the calls that ended, not for the spared one's
    return KyResult();
}

void LinkTurns::Give()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTaken = false;
    }
    mChanged.notify_all();
}

void LinkTurns::End(const KyResult &cause, Spare spare)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mEnded)
            mCause = cause;
        // Caller always takes the spare; CallerUnlessTaken takes it only on the first End.
        if (spare == Spare::Caller || !mEnded)
            mSpared = std::this_thread::get_id();
        mEnded = true;
        mAnyEnded = true;
    }
    mChanged.notify_all();
    mWake.Wake();
}

void LinkTurns::Reset()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = false;
        mAnyEnded = false;
        mCause = KyResult();
        mSpared = std::thread::id();
        mWake.Clear();
    }
    mChanged.notify_all();
}

size_t LinkTurns::Waiting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mQueue.size();
}

bool LinkTurns::Ended(KyResult &cause)
{
    // The atomic skips the lock while nothing was ended.
    if (!mAnyEnded)
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    if (EndedFor(std::this_thread::get_id())) {
        cause = mCause;
        return true;
    }
    mWake.Clear();  // the spared call is in flight: the wake was not for it
    return false;
}

}  // namespace device
}  // namespace ky
