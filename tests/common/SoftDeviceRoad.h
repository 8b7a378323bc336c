// A program's own streaming channel source on the user's road: the soft device serves it on the
// loopback adapter, a KyDeviceGEV controls the device and a KyStreamGEV receives its frames.
// Tests derive their source from DrawingSourceBase and a fixture from SoftDeviceRoad<TheirSource>.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceDefault.h"

// A source that keeps the buffers the device queues and draws a picture of its own into each one
// it hands back: Draw says what. Frames count from 0 in every streaming run; an abort hands the
// queued buffers back unfilled. AllowFrames bounds what it hands out.
class DrawingSourceBase : public KyStreamingChannelSourceDefault
{
public:
    DrawingSourceBase(uint32_t width, uint32_t height)
        : KyStreamingChannelSourceDefault(width, height, KyPixelMono8, 4)
    { }

    KyResult QueueBuffer(KyBuffer *aBuffer) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(aBuffer);
        return KyResult(KY_OK);
    }

    KyResult RetrieveBuffer(KyBuffer **aBuffer) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(mMutex);
        *aBuffer = nullptr;
        if (mQueue.empty() || (!mAborted && mAllowed == 0))
            return KyResult(KY_TIMEOUT);
        KyBuffer *buffer = mQueue.front();
        mQueue.pop_front();
        *aBuffer = buffer;
        if (mAborted)
            return KyResult(KY_ABORTED);
        --mAllowed;
        const KyResult drawn = Draw(*buffer);
        ++mFrame;
        return drawn;
    }

    // From now on hands out `frames` buffers more (drawn or refused), then none until allowed
    // again. A test that takes every frame it allowed leaves none to land late in the buffers of
    // its next run, and its receiver's buffers hold them all however long a busy machine delays
    // the stop: unbounded, a source drawing a frame every 5 ms outruns 8 buffers within 45 ms.
    void AllowFrames(uint64_t frames)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAllowed = frames;
    }

    void AbortQueuedBuffers() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAborted = true;
    }

    void OnStreamingStart() override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mAborted = false;
            mFrame = 0;
        }
        KyStreamingChannelSourceDefault::OnStreamingStart();
    }

protected:
    // Fills `buffer` with frame mFrame; called under mMutex. Its result is RetrieveBuffer's.
    virtual KyResult Draw(KyBuffer &buffer) = 0;

    // Gives the buffer's image `width` x `height` of the source's pixel type, with room for them,
    // and fills it with picture(x, y, mFrame).
    template <class Picture>
    KyResult Paint(KyBuffer &buffer, uint32_t width, uint32_t height, Picture picture)
    {
        KyImage *image = buffer.GetImage();
        if (image->GetWidth() != width || image->GetHeight() != height ||
            image->GetPixelType() != GetPixelType() || buffer.GetDataPointer() == nullptr) {
            if (image->Alloc(width, height, GetPixelType()).IsFailure())
                return KyResult(KY_NOT_ENOUGH_MEMORY);
        }
        uint8_t *pixels = image->GetDataPointer();
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] = picture(x, y, mFrame);
        return KyResult(KY_OK);
    }

    mutable std::mutex mMutex;
    uint64_t mFrame = 0;

private:
    std::deque<KyBuffer *> mQueue;
    bool mAborted = false;
    uint64_t mAllowed = UINT64_MAX;  // unbounded until a test says
};

template <class Source>
class SoftDeviceRoad : public ::testing::Test
{
protected:
    static constexpr uint32_t kRoadWaitMs = 10000;  // bound of every wait; only a hang reaches it

    template <class... Args>
    explicit SoftDeviceRoad(Args &&...sourceArguments) : mSource(std::forward<Args>(sourceArguments)...)
    { }

    void SetUp() override
    {
        ASSERT_TRUE(mCamera.AddStream(&mSource).IsOK());
        ASSERT_TRUE(mCamera.Start(KyString("00:00:00:00:00:00")).IsOK());
        const KyResult connected = mDevice.Connect(KyString("127.0.0.1"));
        ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
        ASSERT_TRUE(mStream.Open(KyString("127.0.0.1")).IsOK());
        ASSERT_TRUE(mDevice.SetStreamDestination(mStream.GetLocalIPAddress(), mStream.GetLocalPort()).IsOK());
        mFeatures = mDevice.GetParameters();
        ASSERT_NE(mFeatures, nullptr);
    }

    void TearDown() override
    {
        (void)mStream.AbortQueuedBuffers();
        (void)mStream.Close();
        (void)mDevice.Disconnect();
        (void)mCamera.Stop();
    }

    // Queues `count` receiver buffers of the payload size the device announces now.
    void QueueBuffers(int count)
    {
        const uint32_t payload = mDevice.GetPayloadSize();
        for (int i = 0; i < count; ++i) {
            mBuffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(mBuffers.back()->Alloc(payload).IsOK());
            ASSERT_EQ(mStream.QueueBuffer(mBuffers.back().get()).GetCode(), KY_PENDING);
        }
    }

    // Queues 8 buffers and starts a run in which the source sends `frames` frames (AllowFrames).
    void StartRun(uint64_t frames)
    {
        QueueBuffers(8);
        mSource.AllowFrames(frames);
        ASSERT_TRUE(mFeatures->ExecuteCommand("AcquisitionStart").IsOK());
    }

    // Takes `count` frames and queues each back; each must be complete, of the size and pixel type
    // given, with drawn(x, y, frame) at every pixel, and pass check(buffer, frame). Frames count
    // from the first block taken: block ids start when the channel opens, frames with each run.
    template <class Drawn, class Check>
    void ExpectDrawnFrames(int count, uint32_t width, uint32_t height, KyPixelType pixelType, Drawn drawn,
                           Check check)
    {
        uint64_t firstBlock = 0;
        for (int n = 0; n < count; ++n) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kRoadWaitMs).IsOK()) << "frame " << n;
            ++mDelivered;
            ASSERT_TRUE(operation.IsOK()) << "frame " << n << ": " << operation.GetDescription().GetAscii();
            if (firstBlock == 0)
                firstBlock = buffer->GetBlockID();
            const KyImage *image = buffer->GetImage();
            ASSERT_EQ(image->GetWidth(), width);
            ASSERT_EQ(image->GetHeight(), height);
            ASSERT_EQ(image->GetPixelType(), pixelType);
            const uint64_t frame = buffer->GetBlockID() - firstBlock;
            const uint8_t *pixels = image->GetDataPointer();
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    ASSERT_EQ(pixels[size_t(y) * width + x], drawn(x, y, frame))
                        << "block " << buffer->GetBlockID() << " pixel " << x << "," << y;
            ASSERT_NO_FATAL_FAILURE(check(*buffer, frame));
            ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
    }

    // Aborts the receiver's queue, takes every buffer back from it and frees them.
    void TakeBuffersBack()
    {
        ASSERT_TRUE(mStream.AbortQueuedBuffers().IsOK());
        while (mStream.GetQueuedBufferCount() > 0) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kRoadWaitMs).IsOK());
        }
        mBuffers.clear();
    }

    Source mSource;  // outlives the device that serves it
    KySoftDeviceGEV mCamera;
    KyDeviceGEV mDevice;
    KyStreamGEV mStream;
    KyGenParameterArray *mFeatures = nullptr;
    std::vector<std::unique_ptr<KyBuffer>> mBuffers;
    uint64_t mDelivered = 0;  // frames taken from the stream, complete or not
};
