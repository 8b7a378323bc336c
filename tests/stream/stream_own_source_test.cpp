// A program's own streaming channel source, added with AddStream, on the user's road: a
// KyDeviceGEV controls the soft device and a KyStreamGEV receives. The source draws images of its
// own (a formula of its own, its own size and pixel type); every frame arrives pixel-exact, a
// controller's Width, Height and PixelFormat reach the source's setters and the next frames follow,
// and a controller that leaves while the channel streams stops it before its destination goes: no
// frame is sent to a cleared destination, and the hooks come as OnStreamingStop, then OnClose.
// Buffers the source hands back oversized (larger than the announced PayloadSize) or with a
// failure code are taken back unsent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestDeadline.h"
#include "ky/base/KyLogDispatcher.h"
#include "ky/base/KyLogSink.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceDefault.h"
#include "SoftDeviceRoad.h"

namespace {

constexpr uint32_t kWaitMs = 10000;  // bound of every wait; only a hang reaches it

// The source's own picture of frame n: not the kit's test pattern.
uint8_t Drawn(uint32_t x, uint32_t y, uint64_t n)
{
    return static_cast<uint8_t>((x * 7 + y * 3 + n * 11) % 251);
}

// The default source keeps the format and the buffers; this one draws the frames. Every hook and
// what it was asked is recorded.
class DrawingSource : public DrawingSourceBase
{
public:
    enum class Answer { Draw, Oversized, Failure };

    DrawingSource(uint32_t width, uint32_t height) : DrawingSourceBase(width, height) { }

    void OnStreamingStart() override
    {
        Record("OnStreamingStart");
        DrawingSourceBase::OnStreamingStart();
    }
    void OnStreamingStop() override
    {
        Record("OnStreamingStop");
        KyStreamingChannelSourceDefault::OnStreamingStop();
    }
    void OnOpen(const KyString &aDestIP, uint16_t aDestPort) override
    {
        Record("OnOpen");
        KyStreamingChannelSourceDefault::OnOpen(aDestIP, aDestPort);
    }
    void OnClose() override
    {
        Record("OnClose");
        KyStreamingChannelSourceDefault::OnClose();
    }

    void SetAnswer(Answer answer)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAnswer = answer;
    }
    uint64_t HandedOut()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHandedOut;
    }
    // Frames handed out to be sent (not refused).
    uint64_t DrawnToSend()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mDrawnToSend;
    }
    std::vector<std::string> Hooks()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mHooks;
    }

private:
    KyResult Draw(KyBuffer &buffer) override
    {
        const Answer answer = mAnswer;
        const KyResult painted =
            Paint(buffer, GetWidth() + (answer == Answer::Oversized ? 8 : 0), GetHeight(), Drawn);
        if (painted.IsFailure())
            return painted;
        ++mHandedOut;
        mDrawnToSend += answer == Answer::Draw ? 1 : 0;
        return answer == Answer::Failure ? KyResult(KY_GENERIC_ERROR) : KyResult(KY_OK);
    }

    void Record(const char *hook)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHooks.push_back(hook);
    }

    std::vector<std::string> mHooks;
    uint64_t mHandedOut = 0;
    uint64_t mDrawnToSend = 0;
    Answer mAnswer = Answer::Draw;
};

// Every softdevice warning of the process while it is registered.
class WarningLog : public KyLogSink
{
public:
    WarningLog() { EXPECT_TRUE(KyLogDispatcher::AddSink(this).IsOK()); }
    ~WarningLog() override { (void)KyLogDispatcher::RemoveSink(this); }
    void Log(KyLogLevelEnum level, const char *category, uint32_t, const char *, const char *,
             const char *message) override
    {
        if (level >= KyLogLevelWarning && std::strcmp(category, "softdevice") == 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back(message);
        }
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// The soft device with the source on the loopback adapter, a connected controller and a receiver.
class OwnSourceRoad : public SoftDeviceRoad<DrawingSource>
{
protected:
    OwnSourceRoad() : SoftDeviceRoad(200u, 100u) { }

    // Takes `count` frames; each must be the source's picture of its frame number, in the size
    // and pixel type given.
    void ExpectFrames(int count, uint32_t width, uint32_t height, KyPixelType pixelType)
    {
        ExpectDrawnFrames(count, width, height, pixelType, Drawn, [](KyBuffer &, uint64_t) {});
    }

    // Stops the run, takes the frames still on their way, and takes back the buffers. Every frame
    // the source drew to send before the stop took effect arrives whole and pixel-exact (the first
    // of them is the source's frame `next`): a run allows two frames past those its test takes
    // before the stop, which the 8 buffers hold however late a busy machine delivers it, and none
    // is left to land in the buffers of the next run.
    void StopAndTakeBack(uint64_t next, uint32_t width, uint32_t height, KyPixelType pixelType)
    {
        ASSERT_TRUE(mFeatures->ExecuteCommand("AcquisitionStop").IsOK());
        const uint64_t inFlight = mSource.DrawnToSend() - mDelivered;
        ASSERT_LE(inFlight, kPastTaken);
        ExpectDrawnFrames(
            static_cast<int>(inFlight), width, height, pixelType,
            [next](uint32_t x, uint32_t y, uint64_t frame) { return Drawn(x, y, next + frame); },
            [](KyBuffer &, uint64_t) {});
        EXPECT_EQ(mSource.DrawnToSend(), mDelivered) << "frames drawn to send and frames taken";
        TakeBuffersBack();
    }
    static constexpr uint64_t kPastTaken = 2;
};

TEST_F(OwnSourceRoad, FramesArrivePixelExactAndFollowTheFormat)
{
    EXPECT_EQ(mDevice.GetPayloadSize(), 200u * 100u);
    ASSERT_NO_FATAL_FAILURE(StartRun(6 + kPastTaken));
    ASSERT_NO_FATAL_FAILURE(ExpectFrames(6, 200, 100, KyPixelMono8));
    ASSERT_NO_FATAL_FAILURE(StopAndTakeBack(6, 200, 100, KyPixelMono8));

    // The controller's settings reach the source's setters; the next frames follow them.
    ASSERT_TRUE(mFeatures->SetIntegerValue(KyString("Width"), 96).IsOK());
    ASSERT_TRUE(mFeatures->SetIntegerValue(KyString("Height"), 40).IsOK());
    ASSERT_TRUE(mFeatures->SetEnumValue(KyString("PixelFormat"), KyString("BayerRG8")).IsOK());
    EXPECT_EQ(mSource.GetWidth(), 96u);
    EXPECT_EQ(mSource.GetHeight(), 40u);
    EXPECT_EQ(mSource.GetPixelType(), KyPixelBayerRG8);
    EXPECT_EQ(mDevice.GetPayloadSize(), 96u * 40u);
    ASSERT_NO_FATAL_FAILURE(StartRun(6 + kPastTaken));
    ASSERT_NO_FATAL_FAILURE(ExpectFrames(6, 96, 40, KyPixelBayerRG8));
    ASSERT_NO_FATAL_FAILURE(StopAndTakeBack(6, 96, 40, KyPixelBayerRG8));
}

TEST_F(OwnSourceRoad, ControllerLeavingWhileStreamingStopsBeforeTheDestinationGoes)
{
    WarningLog warnings;
    QueueBuffers(8);
    ASSERT_TRUE(mFeatures->ExecuteCommand("AcquisitionStart").IsOK());
    ExpectFrames(3, 200, 100, KyPixelMono8);
    // Control ends with the channel streaming: the device clears the destination.
    ASSERT_TRUE(mStream.AbortQueuedBuffers().IsOK());
    ASSERT_TRUE(mDevice.Disconnect().IsOK());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (mSource.IsOpen() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::string> hooks = mSource.Hooks();
    const std::vector<std::string> expected = {"OnOpen", "OnStreamingStart", "OnStreamingStop", "OnClose"};
    EXPECT_EQ(hooks, expected);
    for (const std::string &line : warnings.Lines()) {
        ADD_FAILURE() << "the device warned: " << line;
    }
}

struct RefusedCase
{
    const char *name;
    DrawingSource::Answer answer;
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

class RefusedFrames : public OwnSourceRoad, public ::testing::WithParamInterface<RefusedCase>
{
};

// A buffer larger than the PayloadSize the receiver sized its buffers by, or one handed back
// with a failure code, is taken back without a packet; the channel goes on, and the frames after
// it arrive.
TEST_P(RefusedFrames, AreTakenBackUnsent)
{
    mSource.SetAnswer(GetParam().answer);
    ASSERT_NO_FATAL_FAILURE(StartRun(10));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (mSource.HandedOut() < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(mSource.HandedOut(), 10u);
    KyBuffer *buffer = nullptr;
    KyResult operation;
    EXPECT_EQ(mStream.RetrieveBuffer(&buffer, &operation, 200).GetCode(), KY_TIMEOUT)
        << "a refused frame reached the receiver";
    int64_t packets = -1;
    ASSERT_TRUE(mStream.GetParameters()->GetIntegerValue(KyString("PacketsReceived"), packets).IsOK());
    EXPECT_EQ(packets, 0);
    mSource.SetAnswer(DrawingSource::Answer::Draw);
    mSource.AllowFrames(1);
    ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
    ++mDelivered;
    EXPECT_TRUE(operation.IsOK()) << operation.GetDescription().GetAscii();
    EXPECT_EQ(buffer->GetImage()->GetWidth(), 200u);
    ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
    StopAndTakeBack(11, 200, 100, KyPixelMono8);
}

const RefusedCase kRefusedCases[] = {
    {"larger_than_payload_size", DrawingSource::Answer::Oversized},
    {"failure_code", DrawingSource::Answer::Failure},
};

INSTANTIATE_TEST_SUITE_P(Source, RefusedFrames, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

}  // namespace
