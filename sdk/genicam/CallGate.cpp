#include "CallGate.h"

namespace ky::gc {

namespace {

// The innermost call of this thread, of any gate; each links to the one it is nested in.
thread_local const CallGate::Call *tInnermost = nullptr;

}  // namespace

CallGate::Call::Call(CallGate &gate) noexcept : mGate(gate), mOuter(tInnermost)
{
    if (gate.mState.fetch_add(kCall) & kEnded) {
        gate.Leave();
        return;
    }
    mEntered = true;
    tInnermost = this;
}

CallGate::Call::~Call()
{
    if (!mEntered)
        return;
    tInnermost = mOuter;
    mGate.Leave();
}

void CallGate::Leave() noexcept
{
    size_t state = mState.load();
    while (!(state & kEnded))
        if (mState.compare_exchange_weak(state, state - kCall))
            return;  // no owner waits: the gate is not touched again
    std::lock_guard<std::mutex> lock(mMutex);
    mState.fetch_sub(kCall);
    mReturned.notify_all();
}

void CallGate::End() noexcept { mState.fetch_or(kEnded); }

void CallGate::Reopen() noexcept { mState.fetch_and(~kEnded); }

size_t CallGate::CallsOnThisThread() const noexcept
{
    size_t calls = 0;
    for (const Call *call = tInnermost; call != nullptr; call = call->mOuter)
        calls += &call->mGate == this;
    return calls;
}

size_t CallGate::CallsElsewhere() const noexcept { return mState.load() / kCall - CallsOnThisThread(); }

void CallGate::WaitForCalls()
{
    const size_t own = CallsOnThisThread();
    std::unique_lock<std::mutex> lock(mMutex);
    mReturned.wait(lock, [&] { return mState.load() / kCall == own; });
}

}  // namespace ky::gc
