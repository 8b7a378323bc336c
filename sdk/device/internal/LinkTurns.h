// LinkTurns: whose turn it is to use a control link. One call has the link at a time; the others
// wait for their turn, served in the order they asked (a ticket each): a thread that gives the
// link back and asks again at once (a tight poller) waits behind those already waiting, so that
// no call (Disconnect's exchanges) is starved.
//
// A link that is lost, or that is being closed, ends its calls at once: End turns away every call
// of the other threads with its cause, whether the call is in flight (its wait for the device's
// answer wakes through WakeFd), waiting for a turn, or still to come. One thread is spared: the
// one that closes the link (its farewell goes out first and waits for nobody), or the one that
// found it lost. Reset serves every thread again (the link was closed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "ky/base/KyResult.h"
#include "ky/WakeFd.h"

namespace ky {
namespace device {

class LinkTurns
{
public:
    LinkTurns();
    LinkTurns(const LinkTurns &) = delete;
    LinkTurns &operator=(const LinkTurns &) = delete;

    // Waits for the link's turn, then holds it until Give. When this thread's calls are ended,
    // before or during the wait, no turn is taken and the result is End's cause.
    KyResult Take();
    void Give();

    enum class Spare {
        Caller,             // the calling thread's calls go on (a Close, for its farewell)
        CallerUnlessTaken,  // the same, unless another thread is spared already
    };
    // Ends the calls of every thread but the spared one with `cause` (a failure). The first cause
    // stays until Reset.
    void End(const KyResult &cause, Spare spare);
    // Calls are served again.
    void Reset();

    // The calls waiting for their turn now.
    size_t Waiting() const;

    // For the call in flight, between its waits: true (with the cause) when it must end now.
    bool Ended(KyResult &cause);
    // Readable once a call in flight must look at Ended; -1 when the system gave no descriptor
    // (the call in flight then looks at Ended between short waits).
    int WakeFd() const { return mWake.Fd(); }

private:
    bool EndedFor(std::thread::id thread) const { return mEnded && thread != mSpared; }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    bool mTaken = false;
    uint64_t mNextTicket = 0;
    std::deque<uint64_t> mQueue;  // the tickets of the calls waiting, in the order they asked
    bool mEnded = false;
    std::atomic<bool> mAnyEnded{false};  // mEnded, read without the lock by the call in flight
    KyResult mCause;
    std::thread::id mSpared;  // no thread when none is
    ky::base::WakeFd mWake;
};

}  // namespace device
}  // namespace ky
