/*
 * Keeps the streaming state shared by every transport around one BlockSource held as a shared_ptr.
 * Queue passes buffers to the source under mMutex, records them in mQueued and links each one to
 * this core. Finished blocks come back in one of two ways: Retrieve polls the source's Next in
 * slices, or a taker set through SetTaker is called on the source's thread. Both paths end in
 * HandOut, which counts the block, unlinks it and wakes ForgetBuffer. Blocking calls on the source
 * (Next, Close, Abort) run on a copy of the pointer taken outside mMutex, so SetSource can swap
 * the source while a wait is in progress.
 */
#include "StreamCore.h"

#include <algorithm>
#include <chrono>

#include "ky/buffer/KyBuffer.h"
#include "ky/base/KyEnums.h"
#include "StreamLog.h"
#include "ky/WaitSlices.h"

namespace ky::stream {

StreamCore::StreamCore()
{
    // Every feature lambda captures this reference, so the features read mStatistics live for as
    // long as mParameters exists.
    StreamStatistics &s = mStatistics;
    using Snapshot = StreamStatisticsSnapshot;
    // One row per integer feature: its name, its tooltip and the Snapshot member it reads, so one
    // loop can register all twelve.
    struct Counter
    {
        const char *name;
        const char *tooltip;
        uint64_t Snapshot::*field;
    };
    const Counter counters[] = {
        {"BlockCount", "Blocks received whole.", &Snapshot::blockCount},
        {"ErrorCount", "Blocks that ended with an error (aborted ones not counted).", &Snapshot::errorCount},
        {"AbortedCount", "Blocks handed back aborted.", &Snapshot::abortedCount},
        {"TimeoutCount", "Blocks that timed out.", &Snapshot::timeoutCount},
        {"MissingPacketsCount", "Blocks that ended with packets missing.", &Snapshot::missingPacketsCount},
        {"BufferTooSmallCount", "Blocks larger than their buffer.", &Snapshot::bufferTooSmallCount},
        {"PacketsRecovered", "Packets that arrived through a resend.", &Snapshot::packetsRecovered},
        {"ResendGroupRequested", "Groups of packets asked for again.", &Snapshot::resendGroupsRequested},
        {"ResendPacketRequested", "Packets asked for again.", &Snapshot::resendPacketsRequested},
        {"LostPacketCount", "Packets still missing when their block ended.", &Snapshot::lostPackets},
        {"PipelineImagesDropped", "Blocks a pipeline let go because they were not retrieved in time.",
         &Snapshot::pipelineImagesDropped},
        {"SamplingTime", "Milliseconds from the first to the last whole block.", &Snapshot::samplingTimeMs},
    };
    // Each read takes a fresh Snapshot and picks its field through the member pointer.
    for (const Counter &c : counters)
        mParameters.Add(IntegerFeature(
            c.name, c.tooltip, [&s, field = c.field] { return static_cast<int64_t>(s.Snapshot().*field); }));
    mParameters.Add(FloatFeature("AcquisitionRate", "Whole blocks per second.",
                                 [&s] { return s.Snapshot().acquisitionRate; }));
    mParameters.Add(FloatFeature("Bandwidth", "Payload bits per second of the whole blocks.",
                                 [&s] { return s.Snapshot().bandwidth; }));
    // The command's argument is ignored, and it always succeeds.
    mParameters.Add(CommandFeature("Reset", "Sets the statistics back to zero.", [&s](int64_t) {
        s.Reset();
        return KyResult();
    }));
    // The features come from the table above: failing to load them is a fault of this library.
    const KyResult built = mParameters.Build();
    // A build failure is only logged; construction still completes with whatever features loaded.
    if (built.IsFailure())
        StreamLog().LogCritical(__FILE__, __LINE__, "KyStream", built.GetDescription().GetAscii());
}

StreamCore::~StreamCore()
{
    // Removed before Close so the stop's Abort callback, which uses this core, cannot run while
    // the core is being torn down.
    mExitStop.Remove();
    Close();
    // Buffers still queued are only forgotten; none of them may call this core afterwards.
    LetGo([this] {
        std::lock_guard<std::mutex> lock(mMutex);
        ForgetQueued();
    });
}

void StreamCore::ForgetQueued()
{
    // With the holder cleared, a buffer destroyed later no longer calls ForgetBuffer on this core.
    mQueued.ForEach([](KyBuffer *buffer) { buffer->SetHolder(nullptr); });
    mQueued.Clear();
}

void StreamCore::ForgetBuffer(KyBuffer *buffer)
{
    try {
        std::unique_lock<std::mutex> lock(mMutex);
        // A buffer that was already handed out, or never queued, has nothing left to undo.
        if (!mQueued.Contains(buffer))
            return;
        // If Withdraw fails, the source no longer holds the buffer, so a retriever has it and the
        // wait below applies.
        if (mSource && mSource->Withdraw(buffer)) {
            mQueued.Erase(buffer);
            buffer->SetHolder(nullptr);
            return;
        }
        // Taken out of the source by a retriever that has not finished with it yet.
        mHandedBack.wait(lock, [&] { return !mQueued.Contains(buffer); });
    } catch (const std::exception &e) {
        // Called from a destructor: nothing may leave it.
        StreamLog().LogError(__FILE__, __LINE__, "StreamCore::ForgetBuffer", e.what());
    }
}

void StreamCore::SetSource(std::unique_ptr<BlockSource> source, uint32_t capacity, uint16_t channel)
{
    // Held for the whole swap so that SetTaker cannot install a taker on the old source while the
    // new one misses it.
    std::lock_guard<std::mutex> taker(mTakerMutex);
    // The new source gets the current taker before it is published, so every block of this opening
    // reaches the owner.
    if (source && mTaker)
        (void)source->SetTaker(mTaker);  // not yet called: its thread has no blocks yet
    std::shared_ptr<BlockSource> old;
    LetGo([&] {
        std::lock_guard<std::mutex> lock(mMutex);
        // The old source is moved out under the lock but closed only after the lock is released,
        // so mMutex is not held while it shuts down.
        old = std::move(mSource);
        mSource = std::move(source);
        ForgetQueued();  // buffers of an earlier opening are forgotten
        mCapacity = capacity;
        mChannel = channel;
    });
    if (old)
        old->Close();
}

bool StreamCore::Close()
{
    std::shared_ptr<BlockSource> source;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // This copy keeps the source alive through Close even if SetSource replaces it in the
        // meantime.
        source = mSource;
    }
    if (!source)
        return false;
    // The closed source stays: it still hands back the aborted buffers.
    const bool running = source->IsRunning();
    source->Close();
    if (running) {
        // The hook runs with this mutex held, which is how a clearing SetClosedHook waits for a
        // call in progress.
        std::lock_guard<std::mutex> lock(mClosedHookMutex);
        if (mClosedHook)
            mClosedHook();
    }
    return running;
}

void StreamCore::SetClosedHook(const void *owner, std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mClosedHookMutex);
    // A non-null hook replaces anyone's hook, but a null hook clears it only for the matching
    // owner, so one owner cannot remove another's hook.
    if (hook) {
        mClosedHook = std::move(hook);
        mClosedHookOwner = owner;
    } else if (mClosedHookOwner == owner) {
        mClosedHook = nullptr;
        mClosedHookOwner = nullptr;
    }
}

bool StreamCore::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSource && mSource->IsOpen();
}

KyResult StreamCore::Queue(KyBuffer *buffer, FillOrder order)
{
    if (buffer == nullptr)
        return KyResult(KY_INVALID_PARAMETER, KyString("a null buffer cannot be queued"));
    // These argument checks run before mMutex is taken.
    if (buffer->GetDataPointer() == nullptr || buffer->GetSize() == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("a buffer without memory cannot be queued"));
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mSource || !mSource->IsOpen())
        return KyResult(KY_NOT_CONNECTED, KyString("the stream is not open"));
    if (mQueued.Contains(buffer))
        return KyResult(KY_STATE_ERROR, KyString("the buffer is queued already"));
    // With a capacity of 64 and 64 buffers queued, the 65th call fails here without reaching the
    // source.
    if (mQueued.Size() >= mCapacity)
        return KyResult(KY_NOT_ENOUGH_MEMORY, KyString("the stream holds its maximum of " +
                                                       std::to_string(mCapacity) + " queued buffers"));
    mQueued.Reserve(mQueued.Size() + 1);  // grows (and may throw) before the source holds it
    KyResult result = mSource->Queue(buffer, order);
    if (result.IsFailure())
        return result;
    // The buffer is recorded and linked only after the source accepts it, so a failed Queue leaves
    // both untouched.
    mQueued.Insert(buffer);
    buffer->SetHolder(this);
    return KyResult(KY_PENDING);
}

void StreamCore::Expect(uint32_t count, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSource && mSource->IsOpen())
        mSource->Expect(count, bytes);
}

KyResult StreamCore::Retrieve(KyBuffer **buffer, KyResult *operationResult, uint32_t timeoutMs)
{
    if (buffer == nullptr || operationResult == nullptr)
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("RetrieveBuffer needs a buffer and an operation result to write"));
    *buffer = nullptr;
    // The wait in Next runs on this copy without mMutex, so Queue and HandOut on other threads are
    // not blocked by it.
    std::shared_ptr<BlockSource> source;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQueued.Empty())
            return KyResult(KY_NO_MORE_ITEM, KyString("no buffer is queued"));
        source = mSource;
    }
    // In slices where the host may interrupt a wait (ky/WaitSlices.h).
    KyBuffer *out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    KyResult result;
    uint32_t slice = timeoutMs;
    for (;;) {
        // Clamped below kForever so it fits in 32 bits and is never mistaken for the forever
        // marker.
        const uint32_t elapsed = static_cast<uint32_t>(std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count(),
            ky::base::WaitSlices::kForever - 1));
        // The slice is how long this pass may wait, given the total timeout and the time already
        // spent.
        slice = ky::base::WaitSlices::Slice(timeoutMs, elapsed);
        result = source->Next(out, slice);
        // Any result other than a timeout ends the loop, as does a timeout when the slice was the
        // whole timeout, meaning there was no slicing.
        if (result.GetCode() != KY_TIMEOUT || slice == timeoutMs)
            break;
        // For a finite timeout, stop once this slice reached the deadline: with timeoutMs 1000,
        // elapsed 800 and slice 200, 800+200 >= 1000 stops.
        if (timeoutMs != ky::base::WaitSlices::kForever && elapsed + slice >= timeoutMs)
            break;
        // Interruption is checked only between slices, so an interrupted wait can take up to one
        // slice to notice.
        if (ky::base::WaitSlices::Interrupted())
            return KyResult(KY_ABORTED, KyString("the wait was interrupted"));
    }
    // A wait in slices times out on its last slice: the caller's timeout is what ran out.
    if (result.GetCode() == KY_TIMEOUT && slice != timeoutMs)
        return KyResult(KY_TIMEOUT, KyString("no block ended within " + std::to_string(timeoutMs) + " ms"));
    if (result.IsFailure())
        return result;
    *operationResult = out->GetOperationResult();
    *buffer = HandOut(out);
    // *operationResult carries the block's own outcome; this result only says that a buffer was
    // obtained.
    return KyResult();
}

// Shared by Retrieve and the taker wrapper, so the statistics and mQueued stay the same whichever
// path delivers the block.
KyBuffer *StreamCore::HandOut(KyBuffer *buffer)
{
    // Still linked: a destructor of this buffer on another thread waits until it is handed back.
    mStatistics.Record(*buffer);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueued.Erase(buffer);
        buffer->SetHolder(nullptr);
    }
    // Notified after the lock is released; each ForgetBuffer waiter rechecks mQueued and returns
    // once its buffer has left it.
    mHandedBack.notify_all();
    return buffer;
}

KyResult StreamCore::Abort()
{
    std::shared_ptr<BlockSource> source;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        source = mSource;
    }
    // Without a source this does nothing, and it reports success either way.
    if (source)
        source->Abort();
    return KyResult();
}

bool StreamCore::SetTaker(const void *owner, BlockSource::Taker taker)
{
    std::lock_guard<std::mutex> lock(mTakerMutex);
    // While another owner holds the taker, the call is refused and the source is left alone.
    if (mTakerOwner != nullptr && mTakerOwner != owner)
        return false;
    std::shared_ptr<BlockSource> source;
    {
        std::lock_guard<std::mutex> state(mMutex);
        source = mSource;
    }
    // Read before the taker is moved into the wrapper below.
    const bool wanted = static_cast<bool>(taker);
    BlockSource::Taker handed;
    if (wanted)
        handed = [this, taker = std::move(taker)](KyBuffer *buffer) { taker(HandOut(buffer)); };
    // Outside mMutex: the source waits for a call in progress, which hands out through this core.
    const bool taken = source && source->SetTaker(handed);
    // Kept for later openings only where the transport takes it: the owner clears what it set.
    mTaker = taken && wanted ? std::move(handed) : nullptr;
    mTakerOwner = taken && wanted ? owner : nullptr;
    return taken && wanted;
}

uint32_t StreamCore::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The size is narrowed to 32 bits; Queue's capacity check keeps it at most mCapacity.
    return static_cast<uint32_t>(mQueued.Size());
}

uint32_t StreamCore::QueuedMaximum() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCapacity;
}

// No mMutex is taken here; the sink registry inside SinkList does its own locking.
KyResult StreamCore::RegisterSink(KyStreamEventSink *sink) { return mSinks.Add(sink); }

KyResult StreamCore::UnregisterSink(KyStreamEventSink *sink) { return mSinks.Remove(sink); }

}  // namespace ky::stream
