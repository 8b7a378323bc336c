// SoftSinkGate: the event-sink calls of one soft device in flight. A device deleted from one of
// its own threads closes the gate: no sink is called any more, and the deletion waits for the
// calls still running on other threads, since each of them was handed the device being deleted.
// Calls on the deleting thread itself (the sink that deletes, and those it is nested in) are not
// waited for: that thread cannot wait for itself.
//
// A sink that the deletion waits for must therefore not wait for the deleting thread.
//
// Threading: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ky::soft {

class SoftSinkGate
{
public:
    // One sink call, on the stack of the thread that makes it. Entered() is false once the gate
    // is closed: the sink must not be called then.
    class Call
    {
    public:
        explicit Call(SoftSinkGate &gate);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

        bool Entered() const { return mEntered; }

    private:
        friend class SoftSinkGate;
        SoftSinkGate &mGate;
        bool mEntered = false;
        const Call *mOuter;  // the call this thread made before, still running
    };

    // Lets no further call in, then waits until the calls in flight on other threads have
    // returned (logged when there are any).
    void Close();

private:
    // Entered calls of this gate on the calling thread.
    size_t CallsOnThisThread() const;

    std::mutex mMutex;
    std::condition_variable mEnded;
    size_t mInFlight = 0;
    bool mClosed = false;
};

}  // namespace ky::soft
