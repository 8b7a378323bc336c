// A program's own streaming channel source on the user's road: the soft device serves it on the
// loopback adapter, a KyDeviceGEV controls the device and a KyStreamGEV receives its frames.
// Tests derive a fixture from SoftDeviceRoad<TheirSource>.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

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
