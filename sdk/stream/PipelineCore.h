// PipelineCore: the pool, queues and thread behind KyPipeline.
//
// Every buffer of the pool is in exactly one place: free (owned, idle), in the stream, in the
// output queue, handed over to the thread, or lent to the application. Free buffers are queued
// on the stream by the thread and, to keep the stream fed without delay, by ReleaseBuffer's
// caller.
//
// Where the stream's transport has a thread of its own (GigE Vision), that thread hands each
// buffer to Take as its block ends, and sorts it there: a whole block goes straight to the output
// and wakes the application, with no other thread in between and nothing fetched back from the
// stream. The pipeline's thread then does what may call a sink or take long: OnBufferReady,
// buffers too small, pool buffers to delete, feeding the stream after a drop. Otherwise the
// pipeline's thread retrieves from the stream and sorts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ky/ExitStops.h"
#include "ky/ThreadPriority.h"
#include "ky/base/KyResult.h"
#include "ky/OwnedThread.h"
#include "BufferSet.h"
#include "RingQueue.h"
#include "SinkList.h"

class KyBuffer;
class KyPipeline;
class KyPipelineEventSink;
class KyStream;

namespace ky::stream {

class PipelineCore
{
public:
    PipelineCore(KyPipeline &owner, KyStream *stream);
    ~PipelineCore();

    // The pipeline is being deleted. From one of its own thread's sinks the core stops at once
    // (the stream's buffers taken back, no sink called any more) and is let go of: it lives on
    // until that sink has returned, then its thread deletes it and the reaper joins the thread.
    // Elsewhere the owner's pointer deletes it as usual (sinks told of the buffers' deletion may
    // still call the pipeline meanwhile).
    static void OwnerGoing(std::unique_ptr<PipelineCore> &core);

    uint32_t BufferSize() const;
    void SetBufferSize(uint32_t size);
    uint32_t BufferCount() const;
    KyResult SetBufferCount(uint32_t count);
    bool HandleTooSmall() const;
    void SetHandleTooSmall(bool value);
    uint32_t OutputSize() const;
    bool IsStarted() const;

    KyResult Start();
    KyResult Stop();
    KyResult Reset();
    KyResult Retrieve(KyBuffer **buffer, uint32_t timeoutMs, KyResult *operationResult);
    KyResult Release(KyBuffer *buffer);

    KyResult RegisterSink(KyPipelineEventSink *sink);
    KyResult UnregisterSink(KyPipelineEventSink *sink);
    uint32_t Priority() const;
    // The buffer handling thread's priority (ky/ThreadPriority.h), at once and for later starts.
    KyResult SetPriority(uint32_t priority);

private:
    using Lock = std::unique_lock<std::mutex>;
    template <typename F>
    void Notify(const char *what, F &&call);

    void Run();
    // The stream's closed hook (StreamCore::SetClosedHook): wakes the waiting retrieves.
    void StreamClosed();
    // On the transport's thread, for each buffer whose block ended: sorts it (see the top of
    // this file).
    void Take(KyBuffer *buffer);
    // The thread's round while the transport sorts: waits for work handed over, then does it.
    void ServeHandedOver();
    void TellReady(uint32_t count);  // OnBufferReady, count times, on this thread
    // Puts a buffer back in the pool when that calls no sink; else hands it to the thread.
    void RecycleQuietly(KyBuffer *buffer);
    // Whether the pipeline was deleted from its own thread's sink: nothing of the owner is
    // touched any more.
    bool Orphaned() const { return mOrphaned.load(std::memory_order_acquire); }
    // Queues free buffers on the stream; the first allocation failure is returned.
    KyResult Feed();
    // Feed on an application's thread; what it could not queue is left to the pipeline's thread.
    KyResult FeedFromCaller();
    void Sort(KyBuffer *buffer, const KyResult &operationResult);
    // With mMutex held: the block goes to the output; returns the oldest one let go to keep the
    // stream fed, if any, for the caller to recycle.
    KyBuffer *PutOut(KyBuffer *buffer);
    void TooSmall(KyBuffer *buffer);
    // Stops the thread, aborts the stream and takes back every buffer in it; output buffers
    // become free.
    void Halt();
    // Aborts the stream until every buffer of the pool has left it; with keepEnded, blocks that
    // ended (other than aborted or too small) go to the output instead of back to the pool.
    void Drain(bool keepEnded);
    KyResult Launch();
    // Tells the stream the buffers it is about to be given (count and size, once both are known),
    // so that it makes what they need once (a packet ring of their size), when they are set rather
    // than in the start of an acquisition.
    void ExpectBuffers();
    // Puts a buffer back in the pool: deleted when the pool is larger than the count.
    void Recycle(Lock &lock, KyBuffer *buffer);
    // Announces (ky/ObjectEnds.h) a pool buffer about to be deleted: whoever still refers to it
    // learns that it ended. Its memory lives on with the shares of it (KyBuffer::ShareMemory).
    static void BufferEnds(const KyBuffer &buffer);
    void Grow(Lock &lock);

    KyPipeline &mOwner;
    KyStream *mStream;

    // Held by whoever takes blocks from the stream and sorts them, so the output keeps their order.
    std::mutex mConsumeMutex;
    mutable std::mutex mMutex;
    std::condition_variable mOutputReady;
    std::condition_variable mThreadWake;  // work handed over to the thread (Take)
    std::vector<std::unique_ptr<KyBuffer>> mPool;
    RingQueue<KyBuffer *> mFree;
    RingQueue<KyBuffer *> mOutput;
    BufferSet mLent;
    BufferSet mInStream;
    uint32_t mCount = 16;
    uint32_t mBufferSize = 0;
    bool mHandleTooSmall = true;
    bool mStarted = false;
    // The stream was closed under the started pipeline: retrieves answer at once (StreamClosed)
    // until the pipeline stops.
    bool mStreamClosed = false;
    bool mRunning = false;  // the thread may retrieve and feed
    // The transport sorts (Take); written only while the thread is not running.
    bool mTransportSorts = false;
    std::vector<KyBuffer *> mTooSmallHandedOver;
    std::vector<KyBuffer *> mRecycleHandedOver;
    uint32_t mReadyUntold = 0;  // blocks put out that OnBufferReady has not been told of yet
    bool mFeedWanted = false;
    SinkList<KyPipelineEventSink> mSinks;
    std::mutex mControlMutex;  // one Start, Stop or Reset at a time
    std::atomic<bool> mOrphaned{false};
    ky::base::OwnedThread mThread;
    std::mutex mThreadMutex;  // mThread's handle while it may be prioritised; never held to join
    pthread_t mThreadHandle{};
    bool mThreadHandleValid = false;
    ky::base::ThreadPriority mPriority;
    // Stopped before the host of its sinks goes (ky/ExitStops.h); left first thing on deletion.
    ky::base::ExitStop mExitStop{ky::base::ExitStop::Rank::Pipeline, [this] { (void)Stop(); }};
};

}  // namespace ky::stream
