// CallGate: the calls in progress on objects that their owner ends while other threads may call
// them (the features of a node map loaded anew, or destroyed with their array).
//
// Every call on the objects holds a CallGate::Call for its whole length, the lookup that found
// the object included. The owner ends the objects in three steps: End() lets no call in from
// then on (a call that comes later is told so by Entered() and answers an error at once, without
// touching anything but the gate), WaitForCalls() waits until every call that got in on another
// thread has returned, then the owner frees the objects and Reopen()s the gate for their
// successors. Between End and WaitForCalls the owner may tell others (ObjectEnds) holding no
// lock of its own, so that they may wait for their own calls too.
//
// A thread inside a call of the gate cannot wait for the gate's calls (it would wait for itself):
// CallsOnThisThread() tells the owner to refuse, or not to wait for those. A call that the owner
// waits for must therefore not wait for the owner's thread.
//
// Cost: a call is two atomic operations on the gate and a thread-local link; the mutex is taken
// only by calls that leave while the gate is ended. Unrelated gates share nothing.
//
// Threading: every member may be called from any thread; one owner ends the gate at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ky::gc {

class CallGate
{
public:
    // One call, on the stack of the thread that makes it.
    class Call
    {
    public:
        explicit Call(CallGate &gate) noexcept;
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

        // False once the gate was ended: the call must not touch the objects.
        bool Entered() const { return mEntered; }

    private:
        friend class CallGate;
        CallGate &mGate;
        bool mEntered = false;
        const Call *mOuter;  // the call this thread made before, still running
    };

    // No call gets in from now on.
    void End() noexcept;
    // Until every call that got in on another thread has returned.
    void WaitForCalls();
    // Calls get in again.
    void Reopen() noexcept;

    // Entered calls of this gate on the calling thread.
    size_t CallsOnThisThread() const noexcept;
    // Calls of this gate on other threads now (those about to be refused included).
    size_t CallsElsewhere() const noexcept;

private:
    // Uncounts a call; once the gate is ended, under the mutex, so that the owner, woken, may
    // free the gate as soon as it has the mutex.
    void Leave() noexcept;

    // kEnded, plus kCall per call counted (those about to be refused included): one word, so that
    // a call that leaves learns in the same step whether an owner may wait for it.
    static constexpr size_t kEnded = 1, kCall = 2;
    std::atomic<size_t> mState{0};
    std::mutex mMutex;
    std::condition_variable mReturned;
};

}  // namespace ky::gc
