// StreamCore: what every stream shares whatever its transport: the set of queued buffers and its
// limit, the statistics and parameters, the event sinks, and the transport's block source.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BlockSource.h"
#include "BufferSet.h"
#include "ky/ExitStops.h"
#include "ky/base/KyResult.h"
#include "ky/buffer/KyBuffer.h"
#include "SinkList.h"
#include "StreamParameters.h"
#include "StreamStatistics.h"

class KyStreamEventSink;

namespace ky::stream {

constexpr uint32_t kDefaultBuffersCapacity = 64;

// Queued buffers are linked to the core (KyBuffer::SetHolder) until they are retrieved: a queued
// buffer that is destroyed takes itself out of the source first (ForgetBuffer).
class StreamCore final : public ky::buffer::BufferHolder
{
public:
    StreamCore();
    ~StreamCore();
    StreamCore(const StreamCore &) = delete;
    StreamCore &operator=(const StreamCore &) = delete;

    // The transport's source once it is open (null: closed). Replacing it closes the old one.
    void SetSource(std::unique_ptr<BlockSource> source, uint32_t capacity, uint16_t channel);
    // Ends the source's thread and socket, also after its link ended; false when there was
    // nothing to end (never opened, or closed already).
    bool Close();
    bool IsOpen() const;
    uint16_t Channel() const { return mChannel; }

    // KyStream::QueueBuffer queues in turn; a pipeline queues the buffers it recycles to be filled next.
    KyResult Queue(KyBuffer *buffer, FillOrder order);
    // Buffers about to be queued (BlockSource::Expect).
    void Expect(uint32_t count, uint64_t bytes);
    KyResult Retrieve(KyBuffer **buffer, KyResult *operationResult, uint32_t timeoutMs);
    KyResult Abort();
    // Takes each buffer whose block ended, on the transport's thread (BlockSource::SetTaker), for
    // this source and the ones of later openings, instead of Retrieve: the buffer is counted in
    // the statistics and no longer queued, as if retrieved. One owner at a time (a second
    // pipeline over the stream waits in Retrieve). False: another owner has it, or the transport
    // cannot call it, and blocks are only had through Retrieve. Clearing it (owner's taker null)
    // waits for a call in progress.
    bool SetTaker(const void *owner, BlockSource::Taker taker);
    // Called after each Close that ended a running source, for one owner at a time (a pipeline
    // over the stream, whose waiters it wakes). A null hook clears the owner's, and waits for a
    // call of it in progress.
    void SetClosedHook(const void *owner, std::function<void()> hook);
    uint32_t QueuedCount() const;
    uint32_t QueuedMaximum() const;

    KyResult RegisterSink(KyStreamEventSink *sink);
    KyResult UnregisterSink(KyStreamEventSink *sink);

    // A queued buffer is being destroyed: it leaves the source, or, when a retriever has just
    // taken it, the retriever is waited for.
    void ForgetBuffer(KyBuffer *buffer) override;

    StreamStatistics &Statistics() { return mStatistics; }
    StreamParameters &Parameters() { return mParameters; }

private:
    // Unlinks every queued buffer and forgets it; with mMutex held.
    void ForgetQueued();
    // A buffer the source handed out: counted, and no longer queued.
    KyBuffer *HandOut(KyBuffer *buffer);

    std::mutex mTakerMutex;     // one taker change at a time, held while it reaches the source
    BlockSource::Taker mTaker;  // as handed to the source: HandOut, then the owner's taker
    const void *mTakerOwner = nullptr;
    std::mutex mClosedHookMutex;  // held while the hook runs
    std::function<void()> mClosedHook;
    const void *mClosedHookOwner = nullptr;
    mutable std::mutex mMutex;            // queued set, source pointer, sinks
    std::condition_variable mHandedBack;  // a retriever took a buffer out of mQueued
    std::shared_ptr<BlockSource> mSource;
    BufferSet mQueued;
    uint32_t mCapacity = kDefaultBuffersCapacity;
    uint16_t mChannel = 0;
    SinkList<KyStreamEventSink> mSinks;
    StreamStatistics mStatistics;
    StreamParameters mParameters;
    // Aborted before a host whose threads may wait on it goes (ky/ExitStops.h); left first thing
    // on deletion.
    ky::base::ExitStop mExitStop{ky::base::ExitStop::Rank::Stream, [this] { (void)Abort(); }};
};

}  // namespace ky::stream
