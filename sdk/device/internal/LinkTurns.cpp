#include "LinkTurns.h"

namespace ky {
namespace device {

LinkTurns::LinkTurns() { (void)mWake.Prepare(); }

KyResult LinkTurns::Take()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return EndedFor(self) || !mTaken; });
    if (EndedFor(self))
        return mCause;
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

bool LinkTurns::Ended(KyResult &cause)
{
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
