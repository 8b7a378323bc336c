#include "PipelineCore.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "ky/buffer/KyBuffer.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyPipelineEventSink.h"
#include "ky/stream/KyStream.h"
#include "ky/WaitSlices.h"
#include "StreamCore.h"
#include "StreamLog.h"
#include "ky/Guarded.h"
#include "ky/ObjectEnds.h"

namespace ky::stream {
namespace {

constexpr uint32_t kPollMs = 50;                 // the thread's longest wait for the stream
constexpr uint32_t kFirstBufferSize = 1u << 20;  // before any block told its size
constexpr uint32_t kDrainWaitMs = 200;
constexpr int kDrainAttempts = 50;
constexpr size_t kStreamReserve = 2;  // fewer buffers in the stream than this: drop output

// The pipeline whose thread this is, or which is telling its sinks OnStart on this thread: Start,
// Stop and Reset of that pipeline would wait for this very thread (a join, or the control lock it
// holds), so they are refused there.
thread_local const PipelineCore *tInsidePipeline = nullptr;

struct InsidePipeline
{
    explicit InsidePipeline(const PipelineCore *pipeline) : previous(tInsidePipeline)
    {
        tInsidePipeline = pipeline;
    }
    ~InsidePipeline() { tInsidePipeline = previous; }
    const PipelineCore *previous;
};

KyResult RefusedInside(const char *call)
{
    return KyResult(KY_STATE_ERROR,
                    KyString(std::string(call) + " cannot wait for the pipeline's own thread: called from "
                                                 "one of its sinks; call it from another thread"));
}

}  // namespace

PipelineCore::PipelineCore(KyPipeline &owner, KyStream *stream) : mOwner(owner), mStream(stream) { }

void PipelineCore::OwnerGoing(std::unique_ptr<PipelineCore> &core)
{
    if (core && core->mThread.IsCurrent()) {
        // Deleted by a sink on the pipeline's own thread: the thread cannot join itself, and the
        // sink's caller still runs in the core. Stopped here, deleted by Run once the sink returned.
        core->mOrphaned.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(core->mMutex);
            core->mStarted = false;
        }
        core->mOutputReady.notify_all();
        core->Halt();
        {
            // The application may close the stream as soon as the deletion returned.
            std::lock_guard<std::mutex> lock(core->mMutex);
            core->mStream = nullptr;
        }
        core.release();
    }
}

PipelineCore::~PipelineCore()
{
    mExitStop.Remove();
    {
        std::lock_guard<std::mutex> control(mControlMutex);
        Halt();
        std::lock_guard<std::mutex> lock(mMutex);
        mStarted = false;
    }
    mOutputReady.notify_all();
    std::vector<std::unique_ptr<KyBuffer>> pool;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A buffer the stream never gave back is left alone rather than freed under it.
        for (auto &buffer : mPool) {
            if (mInStream.Contains(buffer.get()))
                buffer.release();
        }
        pool.swap(mPool);
    }
    for (auto &buffer : pool) {
        if (buffer && !Orphaned())
            Notify("OnBufferDeleted",
                   [&](KyPipelineEventSink &s) { s.OnBufferDeleted(&mOwner, buffer.get()); });
    }
    for (auto &buffer : pool) {
        if (buffer)
            BufferEnds(*buffer);
    }
}

void PipelineCore::BufferEnds(const KyBuffer &buffer)
{
    ky::base::ObjectEnds::AnnounceAll(buffer, ky::base::ObjectEnds::Cause::PipelineBufferDeleted);
}

template <typename F>
void PipelineCore::Notify(const char *what, F &&call)
{
    mSinks.ForEach([&](KyPipelineEventSink &sink) {
        if (!Orphaned())  // a sink deleted the pipeline: its owner is gone, the others are not told
            ky::base::Guarded(ky::stream::StreamLog(), what, [&] { call(sink); });
    });
}

uint32_t PipelineCore::BufferSize() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBufferSize;
}

void PipelineCore::SetBufferSize(uint32_t size)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBufferSize = size;
    }
    ExpectBuffers();
}

void PipelineCore::ExpectBuffers()
{
    uint32_t count = 0, size = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        count = mCount;
        size = mBufferSize;
    }
    if (mStream != nullptr && size != 0 && count != 0)
        mStream->mCore->Expect(count, size);
}

uint32_t PipelineCore::BufferCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}

KyResult PipelineCore::SetBufferCount(uint32_t count)
{
    if (count == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("a pipeline needs one buffer at least"));
    if (mStream != nullptr && count > mStream->GetQueuedBufferMaximum())
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("the stream cannot hold " + std::to_string(count) +
                                 " buffers (its maximum is " +
                                 std::to_string(mStream->GetQueuedBufferMaximum()) + ")"));
    bool started = false;
    {
        Lock lock(mMutex);
        mCount = count;
        while (mPool.size() > mCount && !mFree.empty()) {
            KyBuffer *buffer = mFree.back();
            mFree.pop_back();
            Recycle(lock, buffer);
        }
        started = mStarted;
        if (started)
            Grow(lock);
    }
    ExpectBuffers();
    return started ? FeedFromCaller() : KyResult();
}

void PipelineCore::Grow(Lock &lock)
{
    while (mPool.size() < mCount) {
        std::unique_ptr<KyBuffer> buffer(new (std::nothrow) KyBuffer(KyPayloadTypeImage));
        if (!buffer)
            return;
        KyBuffer *raw = buffer.get();
        mPool.push_back(std::move(buffer));
        lock.unlock();
        Notify("OnBufferCreated", [&](KyPipelineEventSink &s) { s.OnBufferCreated(&mOwner, raw); });
        lock.lock();
        mFree.push_back(raw);
    }
}

void PipelineCore::Recycle(Lock &lock, KyBuffer *buffer)
{
    if (mPool.size() <= mCount) {
        mFree.push_back(buffer);
        return;
    }
    auto it = std::find_if(mPool.begin(), mPool.end(), [&](const auto &p) { return p.get() == buffer; });
    if (it == mPool.end())
        return;
    std::unique_ptr<KyBuffer> gone = std::move(*it);
    mPool.erase(it);
    lock.unlock();
    Notify("OnBufferDeleted", [&](KyPipelineEventSink &s) { s.OnBufferDeleted(&mOwner, gone.get()); });
    BufferEnds(*gone);
    gone.reset();
    lock.lock();
}

bool PipelineCore::HandleTooSmall() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandleTooSmall;
}

void PipelineCore::SetHandleTooSmall(bool value)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHandleTooSmall = value;
}

uint32_t PipelineCore::OutputSize() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<uint32_t>(mOutput.size());
}

bool PipelineCore::IsStarted() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarted;
}

KyResult PipelineCore::Start()
{
    if (tInsidePipeline == this)
        return RefusedInside("Start");
    std::lock_guard<std::mutex> control(mControlMutex);
    if (mStream == nullptr || !mStream->IsOpen())
        return KyResult(KY_NOT_CONNECTED, KyString("the pipeline's stream is not open"));
    {
        Lock lock(mMutex);
        if (mStarted)
            return KyResult(KY_STATE_ERROR, KyString("the pipeline is started already"));
        Grow(lock);
    }
    {
        InsidePipeline inside(this);
        Notify("OnStart", [&](KyPipelineEventSink &s) { s.OnStart(&mOwner); });
    }
    KyResult result = Launch();
    if (result.IsFailure())
        return result;
    std::lock_guard<std::mutex> lock(mMutex);
    mStarted = true;
    return KyResult();
}

KyResult PipelineCore::Launch()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = true;
        mStreamClosed = false;
    }
    // The stream makes what its buffers need once, before they come one by one (already done
    // where they were set on an open stream).
    ExpectBuffers();
    // A pipeline that cannot queue its buffers would start and then never deliver a block.
    KyResult fed = Feed();
    if (fed.IsFailure()) {
        Halt();
        return KyResult(fed.GetCode(),
                        KyString("the pipeline cannot queue its buffers: " + fed.GetDescription().str()));
    }
    // Before the thread starts: it reads this without a lock. What ends meanwhile waits for it.
    mTransportSorts = mStream->mCore->SetTaker(this, [this](KyBuffer *buffer) { Take(buffer); });
    mStream->mCore->SetClosedHook(this, [this] { StreamClosed(); });
    try {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        mThread.Start(this, [this](const ky::base::ThreadLife &) { Run(); });
        mThreadHandle = mThread.NativeHandle();
        mThreadHandleValid = true;
        mPriority.ApplyTo(mThreadHandle);
    } catch (const std::exception &error) {
        Halt();
        return KyResult(KY_THREAD_ERROR,
                        KyString(std::string("cannot start the pipeline thread: ") + error.what()));
    }
    return KyResult();
}

KyResult PipelineCore::Stop()
{
    if (tInsidePipeline == this)
        return RefusedInside("Stop");
    {
        std::lock_guard<std::mutex> control(mControlMutex);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mStarted)
                return KyResult(KY_STATE_ERROR, KyString("the pipeline is not started"));
        }
        Halt();
        std::lock_guard<std::mutex> lock(mMutex);
        mStarted = false;
    }
    mOutputReady.notify_all();
    Notify("OnStop", [&](KyPipelineEventSink &s) { s.OnStop(&mOwner); });
    return KyResult();
}

KyResult PipelineCore::Reset()
{
    if (tInsidePipeline == this)
        return RefusedInside("Reset");
    {
        std::lock_guard<std::mutex> control(mControlMutex);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mStarted)
                return KyResult(KY_STATE_ERROR, KyString("the pipeline is not started"));
        }
        Halt();
        KyResult result = Launch();
        if (result.IsFailure()) {
            std::lock_guard<std::mutex> lock(mMutex);
            mStarted = false;
            mOutputReady.notify_all();
            return result;
        }
    }
    Notify("OnReset", [&](KyPipelineEventSink &s) { s.OnReset(&mOwner); });
    return KyResult();
}

void PipelineCore::Halt()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = false;
    }
    mThreadWake.notify_all();
    // Waits for a Take in progress: from here on only this thread takes from the stream.
    if (mTransportSorts && mStream != nullptr)
        (void)mStream->mCore->SetTaker(this, nullptr);
    if (mStream != nullptr)
        mStream->mCore->SetClosedHook(this, nullptr);
    {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        mThreadHandleValid = false;  // no priority is put on a thread being joined
    }
    mThread.Release();  // joins it; on the thread itself (OwnerGoing) hands it to the reaper
    mTransportSorts = false;
    Drain(false);
    Lock lock(mMutex);
    std::vector<KyBuffer *> handedOver;
    handedOver.swap(mTooSmallHandedOver);
    handedOver.insert(handedOver.end(), mRecycleHandedOver.begin(), mRecycleHandedOver.end());
    mRecycleHandedOver.clear();
    mReadyUntold = 0;
    mFeedWanted = false;
    for (KyBuffer *buffer : handedOver)
        Recycle(lock, buffer);
    while (!mOutput.empty()) {
        KyBuffer *buffer = mOutput.front();
        mOutput.pop_front();
        Recycle(lock, buffer);
    }
}

void PipelineCore::Drain(bool keepEnded)
{
    if (mStream == nullptr)
        return;
    // While the transport hands the buffers to Take (which sorts them as keepEnded asks), this
    // runs on the pipeline's thread and takes from the stream only what waits there already: a
    // wait in the stream under mConsumeMutex would hold the transport's thread up. It waits for
    // Take instead, until Halt clears the taker and drains by itself.
    const uint32_t retrieveMs = mTransportSorts ? 0 : kDrainWaitMs;
    // Abort again on each wait: a buffer a releasing thread queued meanwhile must come back too.
    for (int attempt = 0; attempt < kDrainAttempts; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mInStream.Empty())
                break;
        }
        (void)mStream->AbortQueuedBuffers();  // fails only on a closed stream, which holds no buffer
        KyBuffer *buffer = nullptr;
        KyResult operation;
        KyResult result;
        bool kept = false;
        {
            std::lock_guard<std::mutex> consume(mConsumeMutex);
            result = mStream->RetrieveBuffer(&buffer, &operation, retrieveMs);
            if (result.IsOK()) {
                std::lock_guard<std::mutex> lock(mMutex);
                mInStream.Erase(buffer);
                const uint32_t code = operation.GetCode();
                kept = keepEnded && code != KY_ABORTED && code != KY_BUFFER_TOO_SMALL;
                if (kept)
                    mOutput.push_back(buffer);
            }
        }
        if (kept) {
            mOutputReady.notify_one();
        } else if (result.IsOK()) {
            Lock lock(mMutex);
            Recycle(lock, buffer);
        } else if (mTransportSorts) {
            Lock lock(mMutex);
            (void)mThreadWake.wait_for(lock, std::chrono::milliseconds(kDrainWaitMs),
                                       [this] { return mInStream.Empty() || !mRunning; });
            if (!mRunning)
                return;
        } else if (result.GetCode() == KY_NO_MORE_ITEM) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

KyResult PipelineCore::Feed()
{
    KyResult first;
    while (true) {
        KyBuffer *buffer = nullptr;
        uint32_t size = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mRunning || mFree.empty())
                return first;
            mInStream.Reserve(mInStream.Size() + 1);  // may throw before the buffer leaves mFree
            buffer = mFree.front();
            mFree.pop_front();
            mInStream.Insert(buffer);
            size = mBufferSize != 0 ? mBufferSize : std::max(buffer->GetSize(), kFirstBufferSize);
        }
        KyResult result;
        const uint64_t have = buffer->GetSize();
        if (have < size || have > 4ull * size)
            result = buffer->Alloc(size);
        if (result.IsOK())
            result = mStream->mCore->Queue(buffer, FillOrder::Next);
        if (result.IsFailure()) {
            Lock lock(mMutex);
            mInStream.Erase(buffer);
            mFree.push_front(buffer);
            if (first.IsOK())
                first = result;
            return first;
        }
    }
}

KyResult PipelineCore::FeedFromCaller()
{
    KyResult fed = Feed();
    if (fed.IsFailure()) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFeedWanted = true;  // the thread tries again later
        }
        mThreadWake.notify_one();
    }
    return fed;
}

void PipelineCore::Run()
{
    InsidePipeline inside(this);
    const bool transportSorts = mTransportSorts;  // for this thread's life (Halt clears it)
    bool feedFailing = false;                     // logged once when the failure starts, not on every round
    while (true) {
        if (Orphaned()) {
            // Stopped by OwnerGoing from a sink of this thread, which has returned now.
            delete this;
            return;
        }
        bool running = true;
        uint32_t untold = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            running = mRunning;
            if (!running)
                untold = std::exchange(mReadyUntold, 0);
        }
        if (!running) {
            // Blocks put out before Stop are told of still: the application may have taken them
            // already, and a sink that counts its events would otherwise miss the last ones.
            TellReady(untold);
            return;
        }
        const KyResult fed = Feed();
        if (fed.IsFailure() && !feedFailing)
            StreamLog().LogError(
                __FILE__, __LINE__, "KyPipeline",
                ("cannot queue a buffer on the stream: " + fed.GetDescription().str()).c_str());
        feedFailing = fed.IsFailure();
        if (transportSorts) {
            ServeHandedOver();
            continue;
        }
        KyBuffer *buffer = nullptr;
        KyResult operation;
        KyResult result = mStream->RetrieveBuffer(&buffer, &operation, kPollMs);
        if (result.IsOK()) {
            Sort(buffer, operation);
        } else if (result.GetCode() != KY_TIMEOUT) {
            // Nothing queued (no memory, or the stream closed): try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

KyBuffer *PipelineCore::PutOut(KyBuffer *buffer)
{
    mOutput.push_back(buffer);
    // Keep the stream fed: when it runs short, the oldest block nobody took is let go.
    if (mFree.empty() && mInStream.Size() < kStreamReserve && mOutput.size() > 1) {
        KyBuffer *oldest = mOutput.front();
        mOutput.pop_front();
        mStream->mCore->Statistics().CountPipelineDrop();
        return oldest;
    }
    return nullptr;
}

void PipelineCore::Sort(KyBuffer *buffer, const KyResult &operationResult)
{
    Lock lock(mMutex);
    mInStream.Erase(buffer);
    const uint32_t code = operationResult.GetCode();
    if (code == KY_ABORTED) {
        Recycle(lock, buffer);
        return;
    }
    if (code == KY_BUFFER_TOO_SMALL && mHandleTooSmall) {
        lock.unlock();
        TooSmall(buffer);
        return;
    }
    if (KyBuffer *dropped = PutOut(buffer))
        Recycle(lock, dropped);
    lock.unlock();
    mOutputReady.notify_one();
    Notify("OnBufferReady", [&](KyPipelineEventSink &s) { s.OnBufferReady(&mOwner); });
}

void PipelineCore::Take(KyBuffer *buffer)
{
    const uint32_t code = buffer->GetOperationResult().GetCode();
    bool wakeThread = false;
    bool putOut = false;
    {
        std::lock_guard<std::mutex> consume(mConsumeMutex);
        Lock lock(mMutex);
        mInStream.Erase(buffer);
        wakeThread = mInStream.Empty();  // a drain may wait for that
        if (code == KY_ABORTED) {
            RecycleQuietly(buffer);
            mFeedWanted = true;
            wakeThread = true;
        } else if (code == KY_BUFFER_TOO_SMALL && mHandleTooSmall) {
            mTooSmallHandedOver.push_back(buffer);
            wakeThread = true;
        } else {
            if (KyBuffer *dropped = PutOut(buffer)) {
                RecycleQuietly(dropped);
                mFeedWanted = true;
                wakeThread = true;
            }
            if (!mSinks.Empty()) {
                ++mReadyUntold;
                wakeThread = true;
            }
            putOut = true;
        }
    }
    // Woken once the locks are let go: the application, releasing at once, would otherwise meet
    // this thread in them.
    if (putOut)
        mOutputReady.notify_one();
    if (wakeThread)
        mThreadWake.notify_one();
}

void PipelineCore::RecycleQuietly(KyBuffer *buffer)
{
    if (mPool.size() <= mCount)
        mFree.push_back(buffer);
    else
        mRecycleHandedOver.push_back(buffer);  // its deletion tells the sinks
}

void PipelineCore::ServeHandedOver()
{
    std::vector<KyBuffer *> tooSmall, recycle;
    uint32_t ready = 0;
    {
        Lock lock(mMutex);
        const auto work = [this] {
            return !mRunning || mFeedWanted || mReadyUntold != 0 || !mTooSmallHandedOver.empty() ||
                   !mRecycleHandedOver.empty();
        };
        // Free buffers the stream did not take are offered again now and then; otherwise there
        // is nothing to do until work is handed over (no wake-ups between the frames).
        if (mFree.empty())
            mThreadWake.wait(lock, work);
        else
            mThreadWake.wait_for(lock, std::chrono::milliseconds(kPollMs), work);
        if (!mRunning)
            return;
        tooSmall.swap(mTooSmallHandedOver);
        recycle.swap(mRecycleHandedOver);
        ready = mReadyUntold;
        mReadyUntold = 0;
        mFeedWanted = false;
        for (KyBuffer *buffer : recycle)
            Recycle(lock, buffer);
    }
    TellReady(ready);
    for (size_t i = 0; i < tooSmall.size(); ++i) {
        if (Orphaned()) {
            // A sink deleted the pipeline: the rest only go back to the pool.
            Lock lock(mMutex);
            for (; i < tooSmall.size(); ++i)
                Recycle(lock, tooSmall[i]);
            return;
        }
        TooSmall(tooSmall[i]);
    }
}

void PipelineCore::TellReady(uint32_t count)
{
    for (uint32_t i = 0; i < count && !Orphaned(); ++i)
        Notify("OnBufferReady", [&](KyPipelineEventSink &s) { s.OnBufferReady(&mOwner); });
}

void PipelineCore::TooSmall(KyBuffer *buffer)
{
    const uint32_t required = buffer->GetRequiredSize();
    bool reallocAll = false;
    bool resetStats = false;
    const bool anySink = !mSinks.Empty();
    Notify("OnBufferTooSmall",
           [&](KyPipelineEventSink &s) { s.OnBufferTooSmall(&mOwner, &reallocAll, &resetStats); });
    if (Orphaned()) {
        // Deleted by the sink: the stream is no longer this pipeline's to touch.
        Lock lock(mMutex);
        Recycle(lock, buffer);
        return;
    }
    // Without a sink to ask, every buffer grows: the blocks will not get smaller by themselves.
    reallocAll = reallocAll || !anySink;
    {
        Lock lock(mMutex);
        mBufferSize = std::max(mBufferSize, required);
        Recycle(lock, buffer);
    }
    if (!reallocAll)
        return;  // the others grow as they are next queued
    // Every buffer in the stream is as small: take them back now (blocks that ended whole
    // meanwhile still go out). The thread's next Feed queues them again, grown to the new size
    // as each leaves the free list: a buffer that cannot grow stays free, and Run logs that.
    // Lent buffers grow on release.
    Drain(true);
    if (resetStats) {
        const KyResult reset = mStream->GetParameters()->ExecuteCommand(KyString("Reset"));
        if (reset.IsFailure())
            StreamLog().LogError(
                __FILE__, __LINE__, "KyPipeline",
                ("cannot reset the stream's statistics: " + reset.GetDescription().str()).c_str());
    }
}

void PipelineCore::StreamClosed()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStreamClosed = true;
    }
    mOutputReady.notify_all();
}

KyResult PipelineCore::Retrieve(KyBuffer **buffer, uint32_t timeoutMs, KyResult *operationResult)
{
    if (buffer == nullptr)
        return KyResult(KY_INVALID_PARAMETER, KyString("RetrieveNextBuffer needs a buffer to write"));
    *buffer = nullptr;
    Lock lock(mMutex);
    auto ready = [this] { return !mOutput.empty() || !mStarted || mStreamClosed; };
    // A timeout of 0 only looks: a wait that has expired already still sleeps in the kernel once,
    // a context switch for every empty look (a sink emptying the output calls it so per frame).
    // Nor does it allocate: its text fits in place in a string.
    if (timeoutMs == 0 && !ready())
        return KyResult(KY_TIMEOUT, KyString("no buffer ready"));
    switch (ky::base::WaitSlices::Wait(mOutputReady, lock, timeoutMs, ready)) {
    case ky::base::WaitSlices::Outcome::TimedOut:
        return KyResult(KY_TIMEOUT, KyString("no buffer came within " + std::to_string(timeoutMs) + " ms"));
    case ky::base::WaitSlices::Outcome::Interrupted:
        return KyResult(KY_ABORTED, KyString("the wait was interrupted"));
    case ky::base::WaitSlices::Outcome::Ready:
        break;
    }
    if (mOutput.empty() && mStarted)
        return KyResult(KY_NOT_CONNECTED, KyString("the pipeline's stream was closed"));
    if (mOutput.empty())
        return KyResult(KY_STATE_ERROR, KyString("the pipeline is not started"));
    mLent.Reserve(mLent.Size() + 1);  // may throw before the buffer leaves the output
    KyBuffer *out = mOutput.front();
    mOutput.pop_front();
    mLent.Insert(out);
    *buffer = out;
    if (operationResult != nullptr)
        *operationResult = out->GetOperationResult();
    return KyResult();
}

KyResult PipelineCore::Release(KyBuffer *buffer)
{
    {
        Lock lock(mMutex);
        if (buffer == nullptr || !mLent.Erase(buffer))
            return KyResult(KY_INVALID_PARAMETER, KyString("the buffer was not lent by this pipeline"));
        Recycle(lock, buffer);
    }
    return FeedFromCaller();
}

KyResult PipelineCore::RegisterSink(KyPipelineEventSink *sink) { return mSinks.Add(sink); }

KyResult PipelineCore::UnregisterSink(KyPipelineEventSink *sink) { return mSinks.Remove(sink); }

uint32_t PipelineCore::Priority() const { return mPriority.InEffect(); }

KyResult PipelineCore::SetPriority(uint32_t priority)
{
    std::lock_guard<std::mutex> lock(mThreadMutex);
    KyResult result = mPriority.Set(priority);
    if (result.IsOK() && mThreadHandleValid)
        mPriority.ApplyTo(mThreadHandle);
    return result;
}

}  // namespace ky::stream
