/*
 * Runs a soft USB3 Vision stream on its own thread: control calls from the server only set flags
 * under mMutex and wake mChanged, and Run turns those flags into source calls (open, close, start,
 * stop) made outside the lock. While streaming, Stream passes each filled buffer to SendBuffer,
 * which sends it as one image block on the pipe. The waiting control calls (SetEnabled,
 * StopAcquisition) block until Run has done its part and notified. Block ids restart at 1 on each
 * open of the source.
 */
#include "u3vdevice/SoftU3vStreamChannel.h"

#include <algorithm>

#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/Guarded.h"
#include "SoftLog.h"
#include "u3v/U3vStreamSender.h"

namespace ky::soft {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t MAX_BUFFERS = 64;
// Limit on how long the buffer exchange may take to get its buffers back after each streaming
// stop, before the thread reports that streaming stopped.
constexpr auto DRAIN_WAIT = std::chrono::seconds(2);
// How long a stop or a disable waits for the channel thread to have done its part.
constexpr auto CONTROL_WAIT = std::chrono::seconds(3);
// A host that stops reading costs a block at most this long per transfer.
constexpr uint32_t SEND_TIMEOUT_MS = 200;
// Before the host sets a layout, payload goes out in transfers of this size.
constexpr uint32_t DEFAULT_TRANSFER_SIZE = 64 * 1024;

}  // namespace

SoftU3vStreamChannel::SoftU3vStreamChannel(IKyStreamingChannelSource &source, u3v::IUsbBulkPipe &pipe)
    : mSource(source), mPipe(pipe), mBuffers(source, "USB3 Vision stream")
{ }

SoftU3vStreamChannel::~SoftU3vStreamChannel() { End(); }

KyResult SoftU3vStreamChannel::Begin()
{
    if (mThread.joinable()) {
        return KyResult(KY_STATE_ERROR, KyString("the stream channel runs already"));
    }
    // Buffers are taken before the thread starts, so Run never sees an empty exchange at its
    // start.
    mBuffers.Take(MAX_BUFFERS);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Cleared for each new thread: a quit left by an earlier End would end the new thread at
        // once, and a lost link would keep it from ever streaming.
        mQuit = false;
        mLinkGone = false;
    }
    mThread = std::thread([this] { Run(); });
    return KyResult(KY_OK);
}

void SoftU3vStreamChannel::End()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Set under the lock so that Run cannot miss it between testing its wait predicate and
        // blocking.
        mQuit = true;
    }
    mChanged.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
    // Returned only after the join, when no thread can still be using the buffers.
    mBuffers.GiveBack();
}

void SoftU3vStreamChannel::SetEnabled(bool enabled)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mEnabled = enabled;
    mChanged.notify_all();
    if (!enabled && mThread.joinable()) {
        // Streaming stops and the source closes before the host hears the disable went through,
        // so that a new enable starts afresh (block ids from 1).
        mChanged.wait_for(lock, CONTROL_WAIT, [&] { return mQuit || (!mStreaming && !mSourceOpen); });
    }
}

bool SoftU3vStreamChannel::IsEnabled() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEnabled;
}

void SoftU3vStreamChannel::SetLayout(const u3v::U3vStreamLayout &layout)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mLayout = layout;
}

uint64_t SoftU3vStreamChannel::RequiredPayloadSize() const
{
    uint32_t size = 0;
    ky::base::Guarded(SoftDeviceLog(), "GetPayloadSize", [&] {
        size = mSource.GetPayloadSize();
        // A source that reports 0 gets a size computed from its pixel type, width and height, plus
        // its chunk bytes. If the source throws, what was set before the throw is returned.
        if (size == 0) {
            (void)KyImage::ComputeImageSize(mSource.GetPixelType(), mSource.GetWidth(), mSource.GetHeight(),
                                            size);
            size += mSource.GetChunksSize();
        }
    });
    return size;
}

KyResult SoftU3vStreamChannel::StartAcquisition()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAcquiring = true;
    }
    mChanged.notify_all();
    return KyResult(KY_OK);
}

KyResult SoftU3vStreamChannel::StopAcquisition()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mAcquiring = false;
    mChanged.notify_all();
    // The source stops streaming (and a new start starts it afresh) before the stop returns.
    if (!mChanged.wait_for(lock, CONTROL_WAIT, [&] { return mQuit || !mStreaming; })) {
        return KyResult(KY_TIMEOUT, KyString("the stream channel did not stop in time"));
    }
    return KyResult(KY_OK);
}

bool SoftU3vStreamChannel::IsAcquiring() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mAcquiring;
}

bool SoftU3vStreamChannel::IsStreaming() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStreaming;
}

// Callers must hold mMutex. A link lost in SendBuffer stays lost until the next Begin.
bool SoftU3vStreamChannel::ShouldStream() const { return mEnabled && mAcquiring && !mLinkGone && !mQuit; }

uint64_t SoftU3vStreamChannel::Timestamp() const
{
    // Nanoseconds since the channel was constructed, so block timestamps start near 0.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - mTimestampBase).count());
}

void SoftU3vStreamChannel::Run()
{
    for (;;) {
        bool open = false;
        bool stream = false;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // An open or close that is due takes precedence over streaming. The source is
            // therefore always opened before a stream starts, because ShouldStream needs mEnabled
            // and the open happens first.
            mChanged.wait(lock, [&] { return mQuit || ShouldStream() || mEnabled != mSourceOpen; });
            if (mQuit) {
                break;
            }
            if (mEnabled != mSourceOpen) {
                open = mEnabled;
            } else {
                mStreaming = true;
                stream = true;
            }
        }
        if (!stream) {
            if (open) {
                // Only this thread touches the block id, so resetting it here cannot race with
                // SendBuffer.
                mNextBlockId = 1;
                ky::base::Guarded(SoftDeviceLog(), "OnOpen", [&] { mSource.OnOpen(KyString(), 0); });
            } else {
                ky::base::Guarded(SoftDeviceLog(), "OnClose", [&] { mSource.OnClose(); });
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // Published only after the source call returns, so SetEnabled's wait sees the
                // close complete.
                mSourceOpen = open;
            }
            mChanged.notify_all();
            continue;
        }
        ky::base::Guarded(SoftDeviceLog(), "OnStreamingStart", [&] { mSource.OnStreamingStart(); });
        Stream();
        ky::base::Guarded(SoftDeviceLog(), "OnStreamingStop", [&] { mSource.OnStreamingStop(); });
        // The source is stopped before the buffers are drained, and mStreaming is cleared only
        // after both. StopAcquisition waits on that flag.
        mBuffers.Drain(DRAIN_WAIT);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStreaming = false;
        }
        mChanged.notify_all();
    }
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        wasOpen = mSourceOpen;
        mSourceOpen = false;
    }
    // A source still open when End is called is closed here, outside the lock.
    if (wasOpen) {
        ky::base::Guarded(SoftDeviceLog(), "OnClose", [&] { mSource.OnClose(); });
    }
}

void SoftU3vStreamChannel::Stream()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Checked before each round: a stop, a disable, a quit or a lost link ends the stream
            // between buffers, never during one.
            if (!ShouldStream()) {
                return;
            }
        }
        mBuffers.Round([this] { return Timestamp(); },
                       [this](KyBuffer &buffer) {
                           SendBuffer(buffer);
                           if (mMode == AcquisitionMode::SingleFrame) {
                               std::lock_guard<std::mutex> lock(mMutex);
                               // In SingleFrame mode acquisition ends after the first buffer,
                               // whether or not its block went out. The check at the top of the
                               // loop then stops the stream.
                               mAcquiring = false;
                           }
                       });
    }
}

void SoftU3vStreamChannel::SendBuffer(KyBuffer &buffer)
{
    const KyImage *image = buffer.GetImage();
    if (image == nullptr || image->GetDataPointer() == nullptr) {
        // A buffer without image data is skipped, and it uses no block id.
        SoftLog("SoftU3vStreamChannel::SendBuffer", "only image buffers are sent");
        return;
    }
    u3v::U3vImageLeader leader;
    // The id is taken before sending, so a block that fails still uses up its number.
    leader.blockId = mNextBlockId++;
    leader.timestamp = buffer.GetTimestamp();
    leader.pixelFormat = static_cast<uint32_t>(image->GetPixelType());
    leader.width = image->GetWidth();
    leader.height = image->GetHeight();
    leader.offsetX = image->GetOffsetX();
    leader.offsetY = image->GetOffsetY();
    // Clamped to 16 bits. For example, 70000 becomes 65535.
    leader.paddingX = static_cast<uint16_t>(std::min<uint32_t>(image->GetPaddingX(), UINT16_MAX));
    u3v::U3vStreamLayout layout;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Copied under the lock, so a SetLayout from the control thread cannot tear it halfway
        // through a block.
        layout = mLayout;
    }
    const uint8_t *data = image->GetDataPointer();
    const size_t size = image->GetImageSize();
    // An all-zero layout means the host has set none. In that case the payload goes out in 64 KiB
    // transfers.
    const u3v::TransferStatus status =
        layout.transferSize == 0 && layout.finalTransfer1Size == 0 && layout.finalTransfer2Size == 0
            ? u3v::SendImageBlock(mPipe, leader, data, size, DEFAULT_TRANSFER_SIZE, SEND_TIMEOUT_MS)
            : u3v::SendImageBlock(mPipe, leader, data, size, layout, SEND_TIMEOUT_MS);
    if (status == u3v::TransferStatus::Ok) {
        if (mFrameHook) {
            // Guarded: nothing the hook throws may leave the channel thread.
            ky::base::Guarded(SoftDeviceLog(), "FrameHook", [&] { mFrameHook(leader.blockId); });
        }
        return;
    }
    if (status == u3v::TransferStatus::Disconnected) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLinkGone = true;  // nobody to send to any more: streaming ends, the thread waits for End
        return;
    }
    // Any other failure loses only this block, and streaming goes on.
    SoftLog("SoftU3vStreamChannel::SendBuffer", "block %llu: %s",
            static_cast<unsigned long long>(leader.blockId), u3v::TransferStatusName(status));
}

}  // namespace ky::soft
