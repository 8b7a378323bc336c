/*
 * Runs the receive side of a USB3 Vision stream. Open enables the device's stream interface, hands
 * it a flush of stale transfers, and starts a thread whose Run loop calls ReceiveOne until it is
 * stopped or the pipe disconnects. Each transfer is read either straight into the attached
 * buffer's payload slot or into mTransfer, then fed to the assembler; a finished block moves its
 * buffer from mCurrent to mOut, where Next waits for it. Attach moves the front of mQueued to the
 * assembler, but only at a block start. Abort, Withdraw, Close and a lost link all take mFillMutex
 * before mMutex, so no buffer is taken away while the thread writes into it.
 */
#include "u3v/U3vBlockSource.h"

#include <algorithm>
#include <chrono>

#include "ky/buffer/KyBuffer.h"
#include "StreamLog.h"
#include "u3v/U3vBufferFill.h"
#include "u3v/U3vStreamSetup.h"

namespace ky::stream {

namespace {

// How long one read of the stream pipe waits: the longest a stop, an abort or a withdrawn
// buffer waits for the receive thread.
constexpr uint32_t kReadTimeoutMs = 100;
// The most transfers of an earlier stream that an open throws away.
constexpr int kMostStaleTransfers = 4096;

}  // namespace

// Closing here disables the device's stream, joins the thread and hands back every buffer still
// held.
U3vBlockSource::~U3vBlockSource() { Close(); }

KyResult U3vBlockSource::Open(std::shared_ptr<u3v::U3vControlClient> control,
                              std::shared_ptr<u3v::IUsbBulkPipe> stream, const U3vReceiverConfig &config)
{
    if (!control || !stream)
        return KyResult(KY_INVALID_PARAMETER, KyString("a USB3 Vision stream needs the device's pipes"));
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A thread that is still joinable after the link was lost also counts as open: Close must
        // join it before a new Open can start one.
        if (mRunning || mThread.joinable())
            return KyResult(KY_STATE_ERROR, KyString("the stream is open already"));
    }
    if (!stream->IsConnected())
        return KyResult(KY_NOT_CONNECTED, KyString("the USB3 Vision device is not connected"));
    mConfig = config;
    // A configured 0 becomes 1, so the device is never asked for a block in zero transfers.
    mConfig.maxPendingTransfers = std::max<uint32_t>(config.maxPendingTransfers, 1);
    // What an earlier stream left in the pipe would pass for the start of a block: it goes first.
    auto flush = [&stream] {
        std::vector<uint8_t> scratch(64 * 1024);
        size_t received = 0;
        for (int k = 0; k < kMostStaleTransfers; ++k) {
            const u3v::TransferStatus status = stream->Read(scratch.data(), scratch.size(), received, 0);
            if (status != u3v::TransferStatus::Ok && status != u3v::TransferStatus::Overflow)
                break;
        }
    };
    KyResult result = EnableStreamInterface(*control, mConfig.sirmAddress, mConfig.maxPendingTransfers,
                                            mLayout, mPayloadSize, flush);
    if (result.IsFailure())
        return result;
    mControl = std::move(control);
    mStream = std::move(stream);
    // mTransfer is sized to the largest of the layout's five sizes, so any single transfer fits.
    // For example, with a 1 MiB transfer size and a 4 KiB leader, it holds 1 MiB.
    const uint32_t largest =
        std::max({mLayout.transferSize, mLayout.finalTransfer1Size, mLayout.finalTransfer2Size,
                  mLayout.maximumLeaderSize, mLayout.maximumTrailerSize});
    mTransfer.assign(largest, 0);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = true;
        mEnabledOnDevice = true;
        mStop = false;
        mLinkLost = false;
        mCounters = U3vReceiverCounters();
    }
    // The thread starts only after the flags are reset under mMutex, so its first check finds
    // mStop false.
    mThread = std::thread([this] { Run(); });
    return KyResult();
}

bool U3vBlockSource::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // After a link loss this is false while IsRunning stays true until Close.
    return mRunning && !mLinkLost;
}

bool U3vBlockSource::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRunning;
}

bool U3vBlockSource::LinkLost() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLinkLost;
}

U3vReceiverCounters U3vBlockSource::Counters() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounters;
}

KyResult U3vBlockSource::Queue(KyBuffer *buffer, FillOrder order)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRunning || mLinkLost)
        return KyResult(KY_NOT_CONNECTED, KyString("the stream is not open"));
    // FillOrder::Next goes to the front, so it is the next buffer Attach gives the assembler.
    if (order == FillOrder::Next)
        mQueued.push_front(buffer);
    else
        mQueued.push_back(buffer);
    return KyResult();
}

KyResult U3vBlockSource::Next(KyBuffer *&buffer, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    auto ready = [&] { return !mOut.empty(); };
    // Only 0xFFFFFFFF waits without limit. A timeout of 0 returns KY_TIMEOUT at once unless a
    // block is already in mOut.
    if (timeoutMs == 0xFFFFFFFFu)
        mReady.wait(lock, ready);
    else if (!mReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return KyResult(KY_TIMEOUT, KyString("no block ended in time"));
    buffer = mOut.front();
    mOut.pop_front();
    return KyResult();
}

void U3vBlockSource::HandBackAllLocked(uint32_t code, const char *why)
{
    // The partly filled buffer goes out before the queued ones, so mOut keeps fill order. Clearing
    // the destination stops the assembler from writing into memory that now belongs to the caller.
    if (mCurrent != nullptr) {
        FillBufferWithoutBlock(*mCurrent, code, why);
        mOut.push_back(mCurrent);
        mCurrent = nullptr;
        mAssembler.SetDestination(nullptr, 0);
    }
    for (KyBuffer *buffer : mQueued) {
        FillBufferWithoutBlock(*buffer, code, why);
        mOut.push_back(buffer);
    }
    mQueued.clear();
    mReady.notify_all();
}

void U3vBlockSource::Abort()
{
    std::lock_guard<std::mutex> fill(mFillMutex);
    std::lock_guard<std::mutex> lock(mMutex);
    HandBackAllLocked(KY_ABORTED, "the buffer was aborted");
}

bool U3vBlockSource::Withdraw(KyBuffer *buffer)
{
    std::lock_guard<std::mutex> fill(mFillMutex);
    std::lock_guard<std::mutex> lock(mMutex);
    // Holding mFillMutex waits out a direct read that is writing into the buffer, which can take
    // up to kReadTimeoutMs.
    for (ky::stream::RingQueue<KyBuffer *> *list : {&mQueued, &mOut}) {
        auto found = std::find(list->begin(), list->end(), buffer);
        if (found != list->end()) {
            list->erase(found);
            return true;
        }
    }
    // The current buffer is only detached, not filled with a status. A null or unknown buffer
    // returns false.
    if (buffer != nullptr && buffer == mCurrent) {
        mCurrent = nullptr;
        mAssembler.SetDestination(nullptr, 0);
        return true;
    }
    return false;
}

void U3vBlockSource::Close()
{
    // The device stops streaming first, while the receive thread still takes what it sends.
    bool disable = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A device whose link is gone is not written to. Clearing the flag makes a second Close
        // leave the device alone.
        disable = mEnabledOnDevice && !mLinkLost;
        mEnabledOnDevice = false;
    }
    if (disable) {
        const KyResult result = DisableStreamInterface(*mControl, mConfig.sirmAddress);
        if (result.IsFailure())
            StreamLog().LogWarning(__FILE__, __LINE__, "U3vBlockSource::Close",
                                   result.GetDescription().GetAscii());
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    // The join is skipped when Close runs on the receive thread itself, because a thread cannot
    // join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
    std::lock_guard<std::mutex> fill(mFillMutex);
    std::lock_guard<std::mutex> lock(mMutex);
    // Runs after the thread has ended, so anything the thread left attached or queued comes back
    // here.
    HandBackAllLocked(KY_ABORTED, "the stream was closed");
    mRunning = false;
}

void U3vBlockSource::Run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStop)
                return;
        }
        // ReceiveOne returns false only for a disconnected pipe; every other status keeps the loop
        // going.
        if (!ReceiveOne())
            break;
    }
    std::lock_guard<std::mutex> fill(mFillMutex);
    std::lock_guard<std::mutex> lock(mMutex);
    // From here on Queue refuses new buffers, and IsOpen reports false.
    mLinkLost = true;
    HandBackAllLocked(KY_NOT_CONNECTED, "the USB3 Vision device went away");
}

void U3vBlockSource::Attach()
{
    // A buffer attached in the middle of a block would get that block's tail without its leader,
    // so it waits for a block start.
    if (mCurrent != nullptr || !mAssembler.AtBlockStart())
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQueued.empty())
        return;
    mCurrent = mQueued.front();
    mQueued.pop_front();
    mAssembler.SetDestination(static_cast<uint8_t *>(mCurrent->GetDataPointer()), mCurrent->GetSize());
}

bool U3vBlockSource::ReceiveOne()
{
    // A direct read keeps mFillMutex for the whole pipe read, because the device writes into the
    // queued buffer. The copying path drops it, so Abort and Withdraw need not wait for the read
    // timeout.
    std::unique_lock<std::mutex> fill(mFillMutex);
    Attach();
    size_t room = 0;
    uint8_t *slot = mAssembler.PayloadSlot(room);
    // Large images are read where they belong when a whole transfer fits there; the transfer
    // buffer takes everything else (leaders, trailers, small images, the end of a buffer).
    const bool direct =
        slot != nullptr && mPayloadSize > mConfig.smallImageThreshold && room >= mTransfer.size();
    if (!direct)
        fill.unlock();
    size_t received = 0;
    const u3v::TransferStatus status =
        mStream->Read(direct ? slot : mTransfer.data(), mTransfer.size(), received, kReadTimeoutMs);
    if (!direct)
        fill.lock();
    switch (status) {
    case u3v::TransferStatus::Ok:
        break;
    // Returning true makes Run look at mStop again at least every kReadTimeoutMs.
    case u3v::TransferStatus::Timeout:
        return true;
    case u3v::TransferStatus::Overflow: {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCounters.oversizedTransfers;
        return true;
    }
    case u3v::TransferStatus::Stall:
        // The stalled transfer is lost; the pipe is cleared so that later reads go on.
        mStream->ClearStall();
        return true;
    case u3v::TransferStatus::Disconnected:
        return false;
    }
    u3v::U3vBlock ended;
    bool endedOne = false;
    if (direct) {
        endedOne = mAssembler.FeedInPlace(received, ended);
    } else {
        Attach();  // a buffer queued while the thread waited still takes the block this transfer opens
        endedOne = mAssembler.Feed(mTransfer.data(), received, ended);
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCounters.transfers;
        if (direct)
            ++mCounters.directTransfers;
        // The assembler keeps running totals, so its counts are copied rather than added.
        mCounters.strayTransfers = mAssembler.Counters().strayTransfers;
        mCounters.malformed = mAssembler.Counters().malformed;
    }
    if (endedOne)
        Ended(ended);
    return true;
}

void U3vBlockSource::Ended(const u3v::U3vBlock &block)
{
    // The buffer is detached before Attach, so the next queued buffer can take the block that this
    // same transfer's leader opened.
    KyBuffer *buffer = mCurrent;
    mCurrent = nullptr;
    mAssembler.SetDestination(nullptr, 0);
    Attach();  // a leader that ended the block opened the next one: its buffer from the start
    if (buffer != nullptr)
        FillBufferFromU3vBlock(block, *buffer);
    std::lock_guard<std::mutex> lock(mMutex);
    if (block.status != u3v::U3vBlockStatus::Complete)
        ++mCounters.incompleteBlocks;
    // A block that ended with no buffer attached was only counted, never written anywhere.
    if (buffer == nullptr) {
        ++mCounters.blocksWithoutBuffer;
        return;
    }
    mOut.push_back(buffer);
    mReady.notify_all();
}

}  // namespace ky::stream
