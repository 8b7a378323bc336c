// BlockSource: what a transport gives the stream base. The transport fills queued KyBuffers on
// its own thread; Next hands back the next buffer whose block ended, already filled and with its
// operation result set.
#pragma once

#include <cstdint>
#include <functional>

#include "ky/base/KyResult.h"

class KyBuffer;

namespace ky::stream {

// Where a queued buffer stands among the buffers queued before it and not yet filled.
enum class FillOrder {
    InTurn,  // after them: buffers are filled in the order they were queued
    // Before them. An owner that recycles its buffers queues each one it got back this way: the
    // buffer last read is written again first, while its memory is still in the processor's
    // caches (a large frame written into memory that left them first reads every line back).
    Next,
};

class BlockSource
{
public:
    virtual ~BlockSource() = default;
    virtual bool IsOpen() const = 0;
    // Whether Close has something to end: from Open to Close, also once the link ended (when
    // IsOpen already says false, its thread and socket are still there).
    virtual bool IsRunning() const { return IsOpen(); }
    // Takes the buffer's memory as the destination of a coming block.
    virtual KyResult Queue(KyBuffer *buffer, FillOrder order) = 0;
    // Says that `count` buffers of `bytes` each are about to be queued, so that the source makes
    // what it needs for them once, before the first (a packet ring of their size).
    virtual void Expect(uint32_t count, uint64_t bytes)
    {
        (void)count;
        (void)bytes;
    }
    // KY_OK with the buffer, or KY_TIMEOUT when no block ended within timeoutMs.
    virtual KyResult Next(KyBuffer *&buffer, uint32_t timeoutMs) = 0;
    // Hands back what is queued or in progress as aborted.
    virtual void Abort() = 0;
    // Takes a buffer back without handing it out, wherever it is; on return nothing writes into
    // it. False when the source does not have it (any more).
    virtual bool Withdraw(KyBuffer *buffer) = 0;
    // Stops receiving; what was queued comes back aborted through Next.
    virtual void Close() = 0;

    // Takes each buffer whose block ended, filled and with its operation result set, in the
    // order the blocks end, instead of Next: called on the transport's own thread, outside the
    // source's locks. Blocks that end on another thread (Abort) go at the transport thread's next
    // turn. Setting or clearing the taker waits for a call in progress (except on the transport's
    // thread). False: the source has no thread to call it from, and its blocks are only had
    // through Next.
    using Taker = std::function<void(KyBuffer *buffer)>;
    virtual bool SetTaker(Taker taker)
    {
        (void)taker;
        return false;
    }
};

}  // namespace ky::stream
