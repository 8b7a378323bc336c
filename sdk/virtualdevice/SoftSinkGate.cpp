#include "SoftSinkGate.h"

#include "SoftLog.h"

namespace ky::soft {

namespace {

// The innermost sink call of this thread, of any device; each links to the one it is nested in.
thread_local const SoftSinkGate::Call *tInnermost = nullptr;

}  // namespace

SoftSinkGate::Call::Call(SoftSinkGate &gate) : mGate(gate), mOuter(tInnermost)
{
    std::lock_guard<std::mutex> lock(gate.mMutex);
    if (gate.mClosed) {
        return;
    }
    ++gate.mInFlight;
    mEntered = true;
    tInnermost = this;
}

SoftSinkGate::Call::~Call()
{
    if (!mEntered) {
        return;
    }
    tInnermost = mOuter;
    // Notified under the lock: once it is released, the closing thread may go on and the gate's
    // device be handed to the thread that frees it.
    std::lock_guard<std::mutex> lock(mGate.mMutex);
    --mGate.mInFlight;
    if (mGate.mClosed) {
        mGate.mEnded.notify_all();
    }
}

size_t SoftSinkGate::CallsOnThisThread() const
{
    size_t calls = 0;
    for (const Call *call = tInnermost; call != nullptr; call = call->mOuter) {
        calls += &call->mGate == this;
    }
    return calls;
}

void SoftSinkGate::Close()
{
    const size_t own = CallsOnThisThread();
    std::unique_lock<std::mutex> lock(mMutex);
    mClosed = true;
    if (mInFlight == own) {
        return;
    }
    const size_t others = mInFlight - own;
    lock.unlock();
    // Told, since the wait lasts as long as those sinks take: a sink that waits for this thread
    // never returns.
    SoftLog("SoftDevice",
            "deleted on one of its own threads: waits for %zu sink call(s) on its other threads", others);
    lock.lock();
    mEnded.wait(lock, [&] { return mInFlight == own; });
}

}  // namespace ky::soft
