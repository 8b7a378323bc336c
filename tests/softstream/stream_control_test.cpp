// How the soft device drives its stream source: the order of the calls, the channel's
// registers, refusals, and the end of control.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SoftStreamRig.h"
#include "WaitFor.h"

using namespace ky::soft::test;
using ky::gev::Status;
using Offset = StreamFeatureOffset;

namespace {

// The test-pattern source, writing down every call the device makes.
class RecordingSource : public KyStreamingChannelSourceTestPattern
{
public:
    // The fourth argument gives four buffers, and the test that drives the source in order relies
    // on it: five AllocBuffer calls, the last answered with null, and four FreeBuffer calls at the
    // end.
    RecordingSource() : KyStreamingChannelSourceTestPattern(64, 16, KyPixelMono8, 4, 200.0) { }

    // Returns a copy taken under the lock, so callers can walk it while the channel thread keeps
    // appending.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }
    size_t Count(const std::string &name) const
    {
        // Counts over one snapshot, so the answer belongs to a single moment even while calls keep
        // arriving.
        const auto calls = Calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
    }
    // The calls with runs of the same name kept once, buffer exchange left out.
    std::vector<std::string> Milestones() const
    {
        // Exchange calls are dropped before runs are merged, so "OnOpen, QueueBuffer, OnOpen" also
        // collapses to one "OnOpen"; "AllocBuffer x5, OnOpen, QueueBuffer, OnStreamingStart"
        // yields "AllocBuffer, OnOpen, OnStreamingStart".
        std::vector<std::string> out;
        for (const std::string &call : Calls()) {
            const bool exchange = call == "QueueBuffer" || call == "RetrieveBuffer" ||
                                  call == "PreQueueBufferProc" || call == "PostRetrieveBufferProc";
            if (!exchange && (out.empty() || out.back() != call)) {
                out.push_back(call);
            }
        }
        return out;
    }
    // Where the device last opened the channel, "ip:port".
    std::string OpenedWith() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOpenedWith;
    }

    // Each override notes its name before it calls the base, so a call is recorded even if the
    // base call never returns normally.
    void CreateRegisters(IKyRegisterMap *m, IKyRegisterFactory *f) override
    {
        Note("CreateRegisters");
        Base::CreateRegisters(m, f);
    }
    void CreateGenApiFeatures(IKyRegisterMap *m, IKyGenApiFactory *f) override
    {
        Note("CreateGenApiFeatures");
        Base::CreateGenApiFeatures(m, f);
    }
    KyBuffer *AllocBuffer() override
    {
        Note("AllocBuffer");
        return Base::AllocBuffer();
    }
    void FreeBuffer(KyBuffer *b) override
    {
        Note("FreeBuffer");
        Base::FreeBuffer(b);
    }
    void OnOpen(const KyString &ip, uint16_t port) override
    {
        // Note takes mMutex itself and std::mutex is not recursive, so the address is stored in a
        // separate locked scope after it.
        Note("OnOpen");
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpenedWith = std::string(ip.GetAscii()) + ":" + std::to_string(port);
        }
        Base::OnOpen(ip, port);
    }
    void OnClose() override
    {
        Note("OnClose");
        Base::OnClose();
    }
    void OnStreamingStart() override
    {
        Note("OnStreamingStart");
        Base::OnStreamingStart();
    }
    void OnStreamingStop() override
    {
        Note("OnStreamingStop");
        Base::OnStreamingStop();
    }
    KyResult QueueBuffer(KyBuffer *b) override
    {
        Note("QueueBuffer");
        return Base::QueueBuffer(b);
    }
    bool PreQueueBufferProc() override
    {
        Note("PreQueueBufferProc");
        return Base::PreQueueBufferProc();
    }
    void PostRetrieveBufferProc() override
    {
        Note("PostRetrieveBufferProc");
        Base::PostRetrieveBufferProc();
    }
    KyResult RetrieveBuffer(KyBuffer **b) override
    {
        // The call is noted before the hold, so it shows in Calls while the channel thread waits
        // here.
        Note("RetrieveBuffer");
        {
            // Held: the frame in hand takes as long as the test wants (bounded against a hang).
            std::unique_lock<std::mutex> lock(mMutex);
            // Holding reports true only while a held call is actually parked; if nothing is held
            // the predicate passes at once and the flag drops straight back to false.
            mRetrieveWaiting = mHeld;
            mGate.wait_for(lock, std::chrono::milliseconds(TestDeadlineMs(60000)), [this] { return !mHeld; });
            mRetrieveWaiting = false;
        }
        // The lock is released first, so Hold, LetGo and Calls stay responsive while the base
        // produces the frame.
        return Base::RetrieveBuffer(b);
    }
    // The next RetrieveBuffer waits until LetGo.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Takes effect on the next RetrieveBuffer only; a call already past the wait is not
        // caught.
        mHeld = true;
    }
    // Lets a test wait until the channel thread is inside a held RetrieveBuffer before it acts.
    bool Holding() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRetrieveWaiting;
    }
    void LetGo()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mHeld = false;
        }
        // Notified after the lock is dropped, so the woken thread can take mMutex at once.
        mGate.notify_all();
    }
    void AbortQueuedBuffers() override
    {
        Note("AbortQueuedBuffers");
        Base::AbortQueuedBuffers();
    }

private:
    using Base = KyStreamingChannelSourceTestPattern;
    // Every recorded call, from any thread, goes through this one lock, which keeps the order of
    // mCalls the order the calls arrived.
    void Note(const char *name)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.emplace_back(name);
    }
    // Mutable so the const accessors can lock it; it guards the call list, the open address and
    // both hold flags.
    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::string mOpenedWith;
    std::condition_variable mGate;
    bool mHeld = false;
    bool mRetrieveWaiting = false;
};

// Waits (bounded) for a frame to be complete at the receiver.
void ExpectFrame(SoftStreamRig &rig)
{
    ky::gev::GvspCompletedBlock block;
    // Fails the test if no block is complete within WAIT_MS; a block that arrives incomplete only
    // fails the expectation below.
    ASSERT_TRUE(rig.Receiver().WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, ky::gev::GvspBlockStatus::Complete);
}

// Starts the rig's device and streams until the receiver has a whole frame.
void StreamAFrame(SoftStreamRig &rig)
{
    // The receiver is opened by Start, so frames must be queued after it, and before Open so the
    // destination is ready before the first packet.
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(1, 64 * 16));
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    ExpectFrame(rig);
}

// The source's milestones in one run of the device, from its start to its stop.
const std::vector<std::string> ONE_RUN = {
    "CreateRegisters", "CreateGenApiFeatures", "AllocBuffer", "OnOpen",    "OnStreamingStart",
    "OnStreamingStop", "AbortQueuedBuffers",   "OnClose",     "FreeBuffer"};

TEST(StreamControl, TheDeviceDrivesTheSourceInOrder)
{
    RecordingSource source;
    {
        SoftStreamRig rig(source);
        ASSERT_NO_FATAL_FAILURE(rig.Start());
        EXPECT_EQ(source.Count("AllocBuffer"), 5u);  // four buffers, then the null answer
        ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(2, 64 * 16));
        ASSERT_NO_FATAL_FAILURE(rig.Open());
        EXPECT_EQ(source.OpenedWith(), "127.0.0.1:" + std::to_string(rig.Receiver().LocalPort()));
        ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
        ExpectFrame(rig);
        ExpectFrame(rig);
        ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
        // Taken right after the stop is acknowledged; any QueueBuffer after OnStreamingStop in
        // this snapshot would mean a buffer was queued during the stop.
        const auto afterStop = source.Calls();
        const auto stop = std::find(afterStop.begin(), afterStop.end(), "OnStreamingStop");
        ASSERT_NE(stop, afterStop.end());
        EXPECT_EQ(std::count(stop, afterStop.end(), "QueueBuffer"), 0) << "no buffer is queued once stopping";
        // Port 0 closes the channel while the rig still exists, so OnClose precedes the rig's
        // device stop.
        ASSERT_EQ(rig.Write(ky::gev::SCP0_OFFSET, 0), Status::SUCCESS);
    }
    // Checked after the rig's destructor has stopped the device, so the freeing calls are in the
    // record.
    EXPECT_EQ(source.Milestones(), ONE_RUN);
    EXPECT_EQ(source.Count("FreeBuffer"), 4u);
    // Every buffer the source gave out has come back.
    EXPECT_EQ(source.GetAllocatedBufferCount(), 0u);
}

TEST(StreamControl, StopOfTheDeviceStopsStreamingAndClosesTheChannel)
{
    RecordingSource source;
    {
        SoftStreamRig rig(source);
        // The rig's destructor stops the device while frames still flow, without an acquisition
        // stop first.
        ASSERT_NO_FATAL_FAILURE(StreamAFrame(rig));
        // The rig stops the device while it streams.
    }
    EXPECT_EQ(source.Milestones(), ONE_RUN);
    EXPECT_FALSE(source.IsStreaming());
    EXPECT_FALSE(source.IsOpen());
}

// A stop that outlasts the device's control wait (a source that keeps its frame, or a busy
// machine) leaves the channel thread to announce it: the close still comes after it, and the
// control side is answered meanwhile.
TEST(StreamControl, AStopThatOutlastsTheControlWaitStillComesBeforeTheClose)
{
    RecordingSource source;
    {
        SoftStreamRig rig(source);
        ASSERT_NO_FATAL_FAILURE(StreamAFrame(rig));
        // Parks the channel thread's next RetrieveBuffer, so a frame is in hand when the channel
        // is closed.
        source.Hold();
        ASSERT_TRUE(WaitFor([&] { return source.Holding(); }))
            << "the channel thread did not come for a frame";
        // Must be answered while the channel thread is still parked; the rig enabled PENDING_ACK,
        // so the controller waits for a slow acknowledgement instead of failing.
        ASSERT_EQ(rig.Write(ky::gev::SCP0_OFFSET, 0), Status::SUCCESS);
        // Releasing the frame lets the channel thread finish the stop, and only then may OnClose
        // follow.
        source.LetGo();
        EXPECT_TRUE(WaitFor([&] { return source.Count("OnClose") == 1; }));
    }
    EXPECT_EQ(source.Milestones(), ONE_RUN);
}

TEST(StreamControl, LosingTheControllerClosesTheChannel)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    // Dropping control with a CCP write of 0 has to stop and close the channel synchronously,
    // since the checks below do not wait.
    ASSERT_EQ(rig.Write(ky::gev::CCP_OFFSET, 0), Status::SUCCESS);
    EXPECT_FALSE(source.IsStreaming());
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(rig.Read(ky::gev::SCP0_OFFSET), 0u);
}

TEST(StreamControl, SingleFrameModeSendsOneFrameThenStops)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    // Mode 1 is the single-frame case this test is named for; two buffers are queued so a second
    // frame would have somewhere to land.
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionMode), 1), Status::SUCCESS);
    EXPECT_EQ(rig.Read(Feature(Offset::AcquisitionMode)), 1u);
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(2, 64 * 16));
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    ExpectFrame(rig);
    ky::gev::GvspCompletedBlock second;
    // A 300 ms silence stands for "no second frame"; the source's 200.0 setting would otherwise
    // produce more within that time.
    EXPECT_EQ(rig.Receiver().WaitForBlock(second, 300).GetCode(), KY_TIMEOUT);
    // Polls for up to 100 × 20 ms = 2 s for the device to stop on its own.
    for (int i = 0; i < 100 && source.IsStreaming(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(source.IsStreaming());
    EXPECT_EQ(source.Count("OnStreamingStop"), 1u);
    EXPECT_EQ(source.GetFrameCount(), 1u);
}

// One register write and its expected outcome on channel 0, with the source starting at 64 × 16
// Mono8.
struct RegisterCase
{
    const char *name;
    Offset offset;
    uint32_t value;
    Status status;
    uint32_t readBack;  // for RW registers after the write
};

// The source starts at 64 x 16 Mono8.
const RegisterCase REGISTER_CASES[] = {
    {"WidthAccepted", Offset::Width, 100, Status::SUCCESS, 100},
    {"WidthRefusedBySource", Offset::Width, 16385, Status::ERROR, 64},
    {"HeightZeroRefused", Offset::Height, 0, Status::ERROR, 16},
    {"PixelFormatBayer", Offset::PixelFormat, static_cast<uint32_t>(KyPixelBayerGB8), Status::SUCCESS,
     static_cast<uint32_t>(KyPixelBayerGB8)},
    {"PixelFormatUnsupported", Offset::PixelFormat, static_cast<uint32_t>(KyPixelMono16), Status::ERROR,
     static_cast<uint32_t>(KyPixelMono8)},
    {"AcquisitionModeUnknown", Offset::AcquisitionMode, 2, Status::INVALID_PARAMETER, 0},
    {"TriggerModeOnlyOff", Offset::TriggerMode, 1, Status::INVALID_PARAMETER, 0},
    {"TriggerSourceSoftware", Offset::TriggerSource, 0, Status::SUCCESS, 0},
    {"ExposureTimeTooShort", Offset::ExposureTime, 0x40A00000 /* 5.0f */, Status::INVALID_PARAMETER,
     0x461C4000 /* 10000.0f */},
    {"ExposureTimeAccepted", Offset::ExposureTime, 0x447A0000 /* 1000.0f */, Status::SUCCESS, 0x447A0000},
    {"WidthMaxReadOnly", Offset::WidthMax, 5, Status::WRITE_PROTECT, 16384},
};

class RegisterTest : public ::testing::TestWithParam<RegisterCase>
{
};

TEST_P(RegisterTest, WriteThenRead)
{
    // Each case gets a fresh source and rig, so no case sees an earlier case's write.
    const RegisterCase &c = GetParam();
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    EXPECT_EQ(rig.Write(Feature(c.offset), c.value), c.status);
    // A refused write must leave the old value: WidthRefusedBySource writes 16385 and still reads
    // 64.
    EXPECT_EQ(rig.Read(Feature(c.offset)), c.readBack);
}

// Test names come from the case names, so they must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(Channel0, RegisterTest, ::testing::ValuesIn(REGISTER_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StreamControl, FormatIsLockedWhileStreaming)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    // With no destination set, a start is refused and the source is never told to stream.
    EXPECT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::ERROR) << "no destination yet";
    EXPECT_EQ(source.Count("OnStreamingStart"), 0u);
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    // While streaming, format writes answer BUSY and are not passed to the source, as the width
    // check below shows.
    EXPECT_EQ(rig.Write(Feature(Offset::Width), 32), Status::BUSY);
    EXPECT_EQ(rig.Write(Feature(Offset::PixelFormat), static_cast<uint32_t>(KyPixelBayerRG8)), Status::BUSY);
    EXPECT_EQ(source.GetWidth(), 64u);
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
    EXPECT_EQ(rig.Write(Feature(Offset::Width), 32), Status::SUCCESS);
    // Mono8 is one byte per pixel, so width 32 by height 16 gives a payload of 512.
    EXPECT_EQ(rig.Read(Feature(Offset::PayloadSize)), 32u * 16u);
}

TEST(StreamControl, PacketSizeIsCheckedAndTheFireBitSendsATestPacket)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    // 1500 is the packet size at start; 100 is refused and leaves it unchanged.
    EXPECT_EQ(rig.Read(ky::gev::SCPS0_OFFSET), 1500u);
    EXPECT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, 100), Status::INVALID_PARAMETER);
    EXPECT_EQ(rig.Read(ky::gev::SCPS0_OFFSET), 1500u);
    EXPECT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, 20000), Status::SUCCESS);
    // A size above the maximum is accepted but stored as 9000.
    EXPECT_EQ(rig.Read(ky::gev::SCPS0_OFFSET), 9000u) << "lowered to the maximum";
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    // The fire bit rides with the size in one write; it sends one test packet and is not stored.
    ASSERT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, ky::gev::SCPS_FIRE_TEST_PACKET_MASK | 1500), Status::SUCCESS);
    EXPECT_EQ(rig.Read(ky::gev::SCPS0_OFFSET), 1500u) << "the fire bit reads back as 0";
    // Polls for up to 250 × 20 ms = 5 s for the test packet to reach the receiver.
    for (int i = 0; i < 250 && rig.Receiver().Counters().testPackets == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(rig.Receiver().Counters().testPackets, 1u);
    // The device publishes the UDP port it sends from once the channel is open.
    EXPECT_NE(rig.Read(ky::gev::SCSP0_OFFSET), 0u) << "the sender's source port";
}

TEST(StreamControl, TheDeviceStatisticsCountTheTestPacketsFired)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    IKySoftDeviceGEVStatistics *statistics = rig.Device().GetStatistics();
    ASSERT_NE(statistics, nullptr);
    constexpr uint64_t FIRED = 3;
    for (uint64_t i = 0; i < FIRED; ++i) {
        ASSERT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, ky::gev::SCPS_FIRE_TEST_PACKET_MASK | 1500),
                  Status::SUCCESS);
    }
    // Same size without the fire bit: the device must not count or send a fourth test packet.
    ASSERT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, 1500), Status::SUCCESS) << "no fire bit: no test packet";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(5000));
    while (rig.Receiver().Counters().testPackets < FIRED && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(rig.Receiver().Counters().testPackets, FIRED) << "arrived";
    // The device's own count must equal both the writes with the fire bit and the packets
    // received.
    EXPECT_EQ(statistics->GetGVSPTestPacketsIssued(), FIRED);
}

}  // namespace

namespace {

TEST(StreamControl, TheXmlDescribesTheChannelFeaturesWithTheSourcesPixelTypes)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    KyString xml;
    ASSERT_TRUE(rig.Device().GetGenICamXMLFile(xml).IsOK());
    const std::string text = xml.GetAscii();
    for (const char *feature :
         {"\"Width\"", "\"Height\"", "\"OffsetX\"", "\"OffsetY\"", "\"PixelFormat\"", "\"PayloadSize\"",
          "\"AcquisitionMode\"", "\"AcquisitionStart\"", "\"AcquisitionStop\"", "\"TriggerMode\"",
          "\"TriggerSource\"", "\"ExposureTime\"", "\"Mono8\"", "\"BayerGR8\"", "\"BayerRG8\"",
          "\"BayerGB8\"", "\"BayerBG8\""}) {
        // Matches the Name="..." form, so a feature name that only appears inside other text does
        // not count.
        EXPECT_NE(text.find(std::string("Name=") + feature), std::string::npos) << feature;
    }
    // Mono16 is absent because the source does not support it, the same format the
    // PixelFormatUnsupported case refuses.
    EXPECT_EQ(text.find("Name=\"Mono16\""), std::string::npos);
}

}  // namespace

namespace {

// A source whose buffer exchange and hooks all throw: the device logs, keeps running and stops.
class ThrowingSource : public KyStreamingChannelSourceTestPattern
{
public:
    // Two buffers and a rate of 0.0; the base constructor, buffer allocation and freeing, and
    // every hook not overridden here keep working.
    ThrowingSource() : KyStreamingChannelSourceTestPattern(32, 8, KyPixelMono8, 2, 0.0) { }
    void OnStreamingStart() override { throw std::runtime_error("start"); }
    KyResult QueueBuffer(KyBuffer *) override { throw std::runtime_error("queue"); }
    KyResult RetrieveBuffer(KyBuffer **) override { throw std::runtime_error("retrieve"); }
    void AbortQueuedBuffers() override { throw std::runtime_error("abort"); }
    void OnClose() override { throw std::runtime_error("close"); }
};

TEST(StreamControl, ASourceThatThrowsNeitherStopsNorCrashesTheDevice)
{
    ThrowingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    // The start is acknowledged even though the source's OnStreamingStart throws.
    EXPECT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    // Gives the channel thread time to reach the throwing QueueBuffer and RetrieveBuffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
    EXPECT_EQ(rig.Write(ky::gev::SCP0_OFFSET, 0), Status::SUCCESS);
    EXPECT_EQ(rig.Read(Feature(Offset::Width)), 32u) << "the device still answers";
    // The device's own stop must still succeed after the throwing AbortQueuedBuffers and OnClose.
    EXPECT_TRUE(rig.Device().Stop().IsOK());
    EXPECT_EQ(source.GetAllocatedBufferCount(), 0u) << "every buffer handed back";
}

}  // namespace

namespace {

TEST(StreamControl, EachChannelHasItsOwnRegisterBlockAndSource)
{
    // Added before rig.Start, which adds the rig's source afterwards, so this one is channel 0 and
    // the rig's source is channel 1.
    KyStreamingChannelSourceTestPattern first(111, 22, KyPixelMono8, 2, 100.0);
    RecordingSource second;  // 64 x 16, channel 1
    SoftStreamRig rig(second);
    ASSERT_TRUE(rig.Device().AddStream(&first).IsOK());
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    EXPECT_EQ(rig.Read(ky::gev::STREAM_CHANNEL_COUNT_OFFSET), 2u);
    EXPECT_EQ(rig.Read(StreamFeatureAddress(0, Offset::Width)), 111u);
    EXPECT_EQ(rig.Read(StreamFeatureAddress(1, Offset::Width)), 64u);
    // Only channel 1's source changes; channel 0 keeps its own height.
    ASSERT_EQ(rig.Write(StreamFeatureAddress(1, Offset::Height), 40), Status::SUCCESS);
    EXPECT_EQ(second.GetHeight(), 40u);
    EXPECT_EQ(first.GetHeight(), 22u);
    // Channel 1 opens on its own SCP; channel 0 stays closed.
    ASSERT_EQ(rig.Write(ky::gev::StreamChannelOffset(ky::gev::SCDA0_OFFSET, 1), LOOPBACK), Status::SUCCESS);
    // StreamChannelOffset gives channel 1's copy of a channel-0 register address.
    ASSERT_EQ(rig.Write(ky::gev::StreamChannelOffset(ky::gev::SCP0_OFFSET, 1), rig.Receiver().LocalPort()),
              Status::SUCCESS);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_FALSE(first.IsOpen());
    // The buffer is sized for the new frame: 64 × 40 Mono8 = 2560 bytes.
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(1, 64 * 40));
    ASSERT_EQ(rig.Write(StreamFeatureAddress(1, Offset::AcquisitionStart), 1), Status::SUCCESS);
    ky::gev::GvspCompletedBlock block;
    ASSERT_TRUE(rig.Receiver().WaitForBlock(block, WAIT_MS).IsOK());
    EXPECT_EQ(block.status, ky::gev::GvspBlockStatus::Complete);
    // The leader carries the height written to channel 1, proving the frame came from that source.
    EXPECT_EQ(block.leader.sizeY, 40u);
    EXPECT_FALSE(first.IsStreaming());
}

}  // namespace

namespace {

// Two program threads write the channel's destination registers through the public register map
// at the same time. Each register's reaction reads the other register; neither may wait for the
// other. A deadlock would never return, so a watchdog ends the process instead of letting the
// test hang.
TEST(StreamControl, DestinationRegistersWrittenFromTwoThreadsNeitherDeadlockNorGoStale)
{
    RecordingSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    IKyRegisterMap *map = rig.Device().GetRegisterMap();
    ASSERT_NE(map, nullptr);
    IKyRegister *scp = map->GetRegisterByAddress(ky::gev::SCP0_OFFSET);
    IKyRegister *scda = map->GetRegisterByAddress(ky::gev::SCDA0_OFFSET);
    ASSERT_TRUE(scp && scda);
    const uint32_t port = rig.Receiver().LocalPort();
    // Three thousand writes per thread give the two registers' reactions many chances to overlap.
    constexpr int ROUNDS = 3000;

    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    KyResult failures[2];
    // Even rounds write `last` and odd rounds `other`; round 2999 is odd, so it is forced to
    // `last`, and each register ends on its real value.
    auto writer = [&](int which, IKyRegister *reg, uint32_t other, uint32_t last) {
        KyResult outcome(KY_OK);
        for (int i = 0; i < ROUNDS; ++i) {
            // Failures are accumulated with |= so that any failing write shows up in the single
            // recorded result.
            outcome |= reg->Write(i + 1 == ROUNDS ? last : (i % 2 ? other : last));
        }
        std::lock_guard<std::mutex> lock(mutex);
        failures[which] = outcome;
        ++finished;
        done.notify_all();
    };
    std::thread portWriter(writer, 0, scp, port + 1, port);
    std::thread addressWriter(writer, 1, scda, LOOPBACK + 1, LOOPBACK);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A deadlocked writer can never be joined, so the wait is bounded at 120 s and the process
        // is aborted instead of hanging.
        if (!done.wait_for(lock, std::chrono::seconds(120), [&] { return finished == 2; })) {
            std::fprintf(stderr, "SCP and SCDA writers still blocked after 120 s: deadlock\n");
            std::fflush(stderr);
            std::abort();
        }
    }
    // Joined only after both have reported, so the joins themselves cannot block.
    portWriter.join();
    addressWriter.join();
    EXPECT_TRUE(failures[0].IsOK()) << failures[0].GetDescription().GetAscii();
    EXPECT_TRUE(failures[1].IsOK()) << failures[1].GetDescription().GetAscii();
    EXPECT_EQ(rig.Read(ky::gev::SCP0_OFFSET), port);
    EXPECT_EQ(rig.Read(ky::gev::SCDA0_OFFSET), LOOPBACK);
    // The channel took the last value of both registers: a frame reaches the receiver.
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(1, 64 * 16));
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    ExpectFrame(rig);
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
}

}  // namespace
