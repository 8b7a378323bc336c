// Another process on the camera's host sends GVSP to the stream's port from a port of its own:
// the receiver takes the camera's frames whole, hands out none of the stranger's, and asks the
// camera for no block of the stranger's, on the packet ring and on the socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TestDeadline.h"
#include "GvspStranger.h"
#include "ResendRequestLog.h"
#include "SoftStreamRig.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"

using namespace ky::soft::test;
using ky::gev::Status;
using Offset = ky::soft::StreamFeatureOffset;

namespace {

// The junk's block ids: far past any block the camera sends in a test.
constexpr uint64_t JUNK_BLOCK_IDS = GvspStranger::FIRST_BLOCK_ID;

class CameraHostStranger : public ::testing::TestWithParam<ky::gev::PacketRingUse>
{
};

TEST_P(CameraHostStranger, TakesNoDatagramFromAnotherPortOfTheCamerasAddress)
{
    constexpr size_t FRAMES = 40;
    constexpr uint32_t WIDTH = 640, HEIGHT = 480;
    KyStreamingChannelSourceTestPattern source(WIDTH, HEIGHT, KyPixelMono8, 8, 60.0);
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start(1500, GetParam(), "127.0.0.1"));
    ASSERT_EQ(rig.Write(ky::gev::SCPS0_OFFSET, 1500), Status::SUCCESS);
    const uint32_t payload = rig.Read(Feature(Offset::PayloadSize));
    ASSERT_EQ(payload, WIDTH * HEIGHT);
    ASSERT_NO_FATAL_FAILURE(rig.QueueFrames(8, payload));
    GvspStranger junk(StrangerKind::RandomJunk, rig.Receiver().LocalPort(), 60000, 5000000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (junk.Sent() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(junk.Sent(), 1000u) << "the junk did not start before the camera";
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);
    size_t whole = 0;
    std::string firstFault;
    for (size_t i = 0; i < FRAMES; ++i) {
        ky::gev::GvspCompletedBlock block;
        ASSERT_TRUE(rig.Receiver().WaitForBlock(block, WAIT_MS).IsOK()) << "frame " << i;
        std::string where;
        const bool complete = block.status == ky::gev::GvspBlockStatus::Complete;
        if (complete && block.blockId < JUNK_BLOCK_IDS && block.payloadSize == payload &&
            MatchesPattern(block.data, WIDTH, HEIGHT, 0, 0, block.blockId - 1, where))
            ++whole;
        else if (firstFault.empty())
            firstFault = "block " + std::to_string(block.blockId) + ": " +
                         ky::gev::GvspBlockStatusName(block.status) + " " + where;
        ASSERT_TRUE(rig.Receiver().QueueBlock(block.data, block.capacity, nullptr).IsOK());
    }
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
    EXPECT_GE(whole, FRAMES * 95 / 100) << "first fault: " << firstFault;
    EXPECT_LT(rig.HighestResendBlock(), JUNK_BLOCK_IDS) << "a resend was asked for a block of the junk";
    EXPECT_GT(junk.Sent(), 0u);
    // Counted as foreign: what reached the receiver before the camera's port was known (the
    // ring's filter drops the rest), and on the socket all of it.
    EXPECT_GT(rig.Receiver().Counters().packetsForeign, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, CameraHostStranger,
                         ::testing::Values(ky::gev::PacketRingUse::Always, ky::gev::PacketRingUse::Never),
                         [](const ::testing::TestParamInfo<ky::gev::PacketRingUse> &info) {
                             return std::string(info.param == ky::gev::PacketRingUse::Always ? "Ring"
                                                                                             : "Socket");
                         });

// The same on the user's road: a KyStreamGEV receives a soft camera's stream while a stranger on
// the camera's address sends to it, from before the camera, in a pause between two acquisitions
// longer than a block's time-out, or while the camera restarts (a new process, a new port: the
// controller connects again and names the destination anew). The controller is a KyDeviceGEV of
// this process, over UDP or over TCP, whose destination names the camera's source port (named
// before the stream opens too: the stream asks the controller when it opens, whatever the
// controller's transport), or another application (a raw GVCP peer), for which the stream learns
// the port from the traffic and keeps it through a pause shorter than its silence
// (GvspReceiver::LEARNT_PORT_SILENCE_MS). Another application that controls the camera while this
// process holds a read-only link to it (connected before that application names the destination,
// as a monitor in another process does): the stream takes the port the device reports, read again
// through that link when a sender it was not told of appears.
// The camera's frames come whole, the stranger's never come out, its blocks are never asked for,
// and block ids are counted from the camera's packets only.
enum class Controller { Kit, KitOverTcp, Other, OtherMonitored };
// NamedBeforeOpen: the controller names the destination before the stream opens on its port; the
// stranger sends from before the camera.
enum class When { BeforeCamera, InPause, CameraRestarts, NamedBeforeOpen };

// The stream's port where the destination is named before the stream opens.
constexpr uint16_t NAMED_PORT = 50600;

struct RoadCase
{
    const char *name;
    Controller controller;
    StrangerKind stranger;
    When when;
    ky::gev::PacketRingUse ring;
};

class StrangerRoad
{
public:
    static constexpr uint32_t WIDTH = 640, HEIGHT = 480;
    static constexpr size_t FRAMES = 40;  // taken in all; half before the pause or restart

    explicit StrangerRoad(const RoadCase &c) : mCase(c) { }
    ~StrangerRoad()
    {
        mStranger.reset();
        (void)mStream.Close();
        (void)mDevice.Disconnect();
        if (mCamera)
            (void)mCamera->Stop();
    }

    void Run()
    {
        ASSERT_NO_FATAL_FAILURE(StartCamera());
        ASSERT_NO_FATAL_FAILURE(Connect());
        if (mCase.when == When::NamedBeforeOpen) {
            ASSERT_NO_FATAL_FAILURE(Name(KyString("127.0.0.1"), NAMED_PORT));
            ASSERT_NO_FATAL_FAILURE(OpenStream(NAMED_PORT));
            ASSERT_NO_FATAL_FAILURE(StartStranger());
        } else {
            ASSERT_NO_FATAL_FAILURE(OpenStream());
            if (mCase.when == When::BeforeCamera) {
                ASSERT_NO_FATAL_FAILURE(StartStranger());
            }
            ASSERT_NO_FATAL_FAILURE(Name());
        }
        ASSERT_NO_FATAL_FAILURE(Acquire("AcquisitionStart"));
        ASSERT_NO_FATAL_FAILURE(Take(FRAMES / 2));
        if (mCase.when == When::InPause) {
            ASSERT_NO_FATAL_FAILURE(Acquire("AcquisitionStop"));
            cameraSent += mSource.GetFrameCount();
            ASSERT_NO_FATAL_FAILURE(StartStranger());
            // The pause itself is what is tried: with a named port, longer than a block's time-out
            // (1 s) and than a learnt port's silence. A learnt port gives way to a stranger after
            // that silence (stream_learnt_port_test), so there the pause is only the stranger's start.
            if (mCase.controller != Controller::Other)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_NO_FATAL_FAILURE(Acquire("AcquisitionStart"));
        } else if (mCase.when == When::CameraRestarts) {
            ASSERT_TRUE(mDevice.Disconnect().IsOK());
            ASSERT_TRUE(mCamera->Stop().IsOK());
            cameraSent += mSource.GetFrameCount();
            mCamera.reset();
            ASSERT_NO_FATAL_FAILURE(StartStranger());
            ASSERT_NO_FATAL_FAILURE(StartCamera());
            ASSERT_NO_FATAL_FAILURE(Connect());
            // The other application names the new camera later than the link connected: what is
            // tried is the stranger alone at the stream's port while the old port is silent
            // longer than a learnt one's silence.
            if (mCase.controller == Controller::OtherMonitored)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_NO_FATAL_FAILURE(Name());
            ASSERT_NO_FATAL_FAILURE(Acquire("AcquisitionStart"));
        }
        ASSERT_NO_FATAL_FAILURE(Take(FRAMES - FRAMES / 2));
        ASSERT_NO_FATAL_FAILURE(Acquire("AcquisitionStop"));
        cameraSent += mSource.GetFrameCount();
    }

    int64_t Counter(const char *name)
    {
        int64_t value = -1;
        EXPECT_TRUE(mStream.GetParameters()->GetIntegerValue(KyString(name), value).IsOK()) << name;
        return value;
    }

    size_t whole = 0;   // the camera's frames, complete and pixel-exact
    size_t wrong = 0;   // handed out as good, yet no frame of the camera's
    size_t missed = 0;  // the camera's blocks passed over: never handed out
    std::string firstFault;
    uint64_t strangerSent = 0;
    uint64_t cameraSent = 0;  // frames the camera's source handed to its channel, every run

private:
    void StartCamera()
    {
        mCamera = std::make_unique<KySoftDeviceGEV>();
        ASSERT_TRUE(mCamera->AddStream(&mSource).IsOK());
        ASSERT_TRUE(mCamera->SetTCPTransportEnabled(mCase.controller == Controller::KitOverTcp).IsOK());
        ASSERT_TRUE(mCamera->Start(KyString("00:00:00:00:00:00")).IsOK());
    }

    bool Raw() const
    {
        return mCase.controller == Controller::Other || mCase.controller == Controller::OtherMonitored;
    }

    void Connect()
    {
        if (!Raw()) {
            ASSERT_TRUE(
                mDevice.GetCommunicationParameters()
                    ->SetBooleanValue(KyString("TCPTransport"), mCase.controller == Controller::KitOverTcp)
                    .IsOK());
            const KyResult connected = mDevice.Connect(KyString("127.0.0.1"));
            ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
            return;
        }
        ASSERT_EQ(Write(ky::gev::CCP_OFFSET, ky::gev::CCP_CONTROL_MASK), Status::SUCCESS);
        ASSERT_EQ(Write(ky::gev::GVCP_CONFIG_OFFSET, ky::gev::GVCP_CONFIG_HEARTBEAT_DISABLE_MASK),
                  Status::SUCCESS);
        if (mCase.controller == Controller::OtherMonitored) {
            const KyResult connected = mDevice.Connect(KyString("127.0.0.1"), KyAccessReadOnly);
            ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
        }
    }

    // On `port`, or on one the kernel picks.
    void OpenStream(uint16_t port = 0)
    {
        const int64_t ring = mCase.ring == ky::gev::PacketRingUse::Always ? 2 : 0;
        ASSERT_TRUE(mStream.GetParameters()->SetIntegerValue(KyString("PacketRing"), ring).IsOK());
        ASSERT_TRUE(
            (port == 0 ? mStream.Open(KyString("127.0.0.1")) : mStream.Open(KyString("127.0.0.1"), port))
                .IsOK());
        for (int i = 0; i < 16; ++i) {
            mBuffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(mBuffers.back()->Alloc(WIDTH * HEIGHT).IsOK());
            ASSERT_EQ(mStream.QueueBuffer(mBuffers.back().get()).GetCode(), KY_PENDING);
        }
    }

    void StartStranger()
    {
        mStranger = std::make_unique<GvspStranger>(mCase.stranger, mStream.GetLocalPort(), 20000, 2000000,
                                                   WIDTH, HEIGHT);
        ASSERT_TRUE(mStranger->IsOpen());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (mStranger->Sent() < 1000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(mStranger->Sent(), 1000u) << "the stranger did not start";
    }

    void Name() { Name(mStream.GetLocalIPAddress(), mStream.GetLocalPort()); }
    void Name(const KyString &address, uint16_t port)
    {
        if (!Raw()) {
            ASSERT_TRUE(mDevice.SetStreamDestination(address, port).IsOK());
            return;
        }
        ASSERT_EQ(Write(ky::gev::SCDA0_OFFSET, LOOPBACK), Status::SUCCESS);
        ASSERT_EQ(Write(ky::gev::SCP0_OFFSET, port), Status::SUCCESS);
    }

    void Acquire(const char *command)
    {
        if (!Raw()) {
            ASSERT_TRUE(mDevice.GetParameters()->ExecuteCommand(KyString(command)).IsOK()) << command;
            return;
        }
        const bool start = std::string(command) == "AcquisitionStart";
        ASSERT_EQ(Write(Feature(start ? Offset::AcquisitionStart : Offset::AcquisitionStop), 1),
                  Status::SUCCESS);
    }

    // Takes `count` frames, each queued again.
    void Take(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, WAIT_MS).IsOK()) << "frame " << i;
            Judge(*buffer, operation);
            ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
        strangerSent = mStranger ? mStranger->Sent() : 0;
    }

    void Judge(const KyBuffer &buffer, const KyResult &operation)
    {
        const uint64_t block = buffer.GetBlockID();
        if (block < JUNK_BLOCK_IDS) {
            // The camera's blocks that never came out (the test takes every one it queues again);
            // a camera that restarted counts from 1 again.
            missed += block > mNextBlock ? block - mNextBlock : 0;
            mNextBlock = block + 1;
        }
        const uint8_t *pixels = buffer.GetDataPointer();
        // Pixel 0,0 of frame N is 5 N (mod 256), and 205 x 5 is 1 (mod 256).
        const uint64_t frame = (uint64_t(pixels[0]) * 205) & 0xFF;
        std::string where = block < JUNK_BLOCK_IDS ? "not complete" : "a block of the stranger's";
        const bool complete = operation.IsOK() && buffer.GetAcquiredSize() == WIDTH * HEIGHT;
        if (complete && block < JUNK_BLOCK_IDS && MatchesPattern(pixels, WIDTH, HEIGHT, 0, 0, frame, where)) {
            ++whole;
            return;
        }
        wrong += operation.IsOK() ? 1 : 0;
        if (firstFault.empty())
            firstFault = "block " + std::to_string(buffer.GetBlockID()) + ": " +
                         operation.GetDescription().GetAscii() + ", " + where;
    }

    Status Write(uint32_t address, uint32_t value)
    {
        mId = static_cast<uint16_t>(mId == 0xFFFF ? 1 : mId + 1);
        return mControl.WriteReg(address, value, mId);
    }

    const RoadCase mCase;
    KyStreamingChannelSourceTestPattern mSource{WIDTH, HEIGHT, KyPixelMono8, 8, 60.0};
    std::unique_ptr<KySoftDeviceGEV> mCamera;
    KyDeviceGEV mDevice;
    GvcpTestClient mControl;
    uint16_t mId = 0;
    uint64_t mNextBlock = 1;                          // the camera's next block id
    std::vector<std::unique_ptr<KyBuffer>> mBuffers;  // outlive the stream that holds them
    KyStreamGEV mStream;
    std::unique_ptr<GvspStranger> mStranger;
};

void PrintTo(const RoadCase &c, std::ostream *out) { *out << c.name; }

class StrangerOnTheRoad : public ::testing::TestWithParam<RoadCase>
{
};

// Of the camera's frames taken, those that must come whole. Under ThreadSanitizer, which runs the kit several
// times slower, the receive thread may fall behind the camera and lose frames of its own pace; the
// stranger's part (none of its frames handed out, no resend for its blocks) holds there as well.
constexpr int kWholePercent = KY_TEST_TIME_SCALE > 1 ? 75 : 95;

TEST_P(StrangerOnTheRoad, TheCamerasFramesComeAndNoneOfTheStrangers)
{
    const RoadCase &c = GetParam();
    ResendRequestLog resends;
    ASSERT_TRUE(resends.Listening());
    StrangerRoad road(c);
    ASSERT_NO_FATAL_FAILURE(road.Run());
    EXPECT_GE(road.whole, StrangerRoad::FRAMES * kWholePercent / 100) << "first fault: " << road.firstFault;
    EXPECT_EQ(road.wrong, 0u) << "handed out as good: " << road.firstFault;
    // A frame of the camera's that the test passed over was let go for want of a queued buffer (the
    // test's thread kept off the processor) or never arrived (the receiver's): one lost to the
    // stranger is neither.
    const int64_t withoutBuffer = road.Counter("BlocksWithoutBuffer");
    const int64_t skipped = road.Counter("BlocksSkipped");
    EXPECT_LE(static_cast<int64_t>(road.missed), withoutBuffer + skipped)
        << "of the camera's frames passed over, " << withoutBuffer << " found no buffer and " << skipped
        << " never arrived";
    // Block ids passed over are counted from the camera's packets only: never more than the frames
    // it sent that were not taken.
    EXPECT_LE(skipped, static_cast<int64_t>(road.cameraSent) - static_cast<int64_t>(StrangerRoad::FRAMES))
        << "block ids counted from the stranger's packets (the camera sent " << road.cameraSent << ")";
    EXPECT_LT(resends.HighestBlock(), JUNK_BLOCK_IDS) << "a resend was asked for a block of the stranger";
    // The ring's filter drops the stranger's datagrams once the camera's port is known.
    if (c.ring == ky::gev::PacketRingUse::Never) {
        EXPECT_GT(road.Counter("PacketsForeign"), 0);
    }
    EXPECT_GT(road.strangerSent, 0u);
}

using ky::gev::PacketRingUse;
const RoadCase kRoadCases[] = {
    {"KitInOrderJunkBeforeCameraRing", Controller::Kit, StrangerKind::InOrderJunk, When::BeforeCamera,
     PacketRingUse::Always},
    {"KitInOrderJunkBeforeCameraSocket", Controller::Kit, StrangerKind::InOrderJunk, When::BeforeCamera,
     PacketRingUse::Never},
    {"KitWholeFramesBeforeCameraRing", Controller::Kit, StrangerKind::WholeFrames, When::BeforeCamera,
     PacketRingUse::Always},
    {"KitWholeFramesBeforeCameraSocket", Controller::Kit, StrangerKind::WholeFrames, When::BeforeCamera,
     PacketRingUse::Never},
    {"KitRandomJunkBeforeCameraSocket", Controller::Kit, StrangerKind::RandomJunk, When::BeforeCamera,
     PacketRingUse::Never},
    {"KitInOrderJunkInPauseSocket", Controller::Kit, StrangerKind::InOrderJunk, When::InPause,
     PacketRingUse::Never},
    {"KitWholeFramesInPauseRing", Controller::Kit, StrangerKind::WholeFrames, When::InPause,
     PacketRingUse::Always},
    {"KitWholeFramesWhileTheCameraRestartsSocket", Controller::Kit, StrangerKind::WholeFrames,
     When::CameraRestarts, PacketRingUse::Never},
    {"KitInOrderJunkWhileTheCameraRestartsRing", Controller::Kit, StrangerKind::InOrderJunk,
     When::CameraRestarts, PacketRingUse::Always},
    {"KitInOrderJunkNamedBeforeOpenSocket", Controller::Kit, StrangerKind::InOrderJunk, When::NamedBeforeOpen,
     PacketRingUse::Never},
    {"KitOverTcpInOrderJunkNamedBeforeOpenSocket", Controller::KitOverTcp, StrangerKind::InOrderJunk,
     When::NamedBeforeOpen, PacketRingUse::Never},
    {"KitOverTcpInOrderJunkNamedBeforeOpenRing", Controller::KitOverTcp, StrangerKind::InOrderJunk,
     When::NamedBeforeOpen, PacketRingUse::Always},
    {"KitOverTcpWholeFramesBeforeCameraSocket", Controller::KitOverTcp, StrangerKind::WholeFrames,
     When::BeforeCamera, PacketRingUse::Never},
    {"OtherControllerInOrderJunkInPauseRing", Controller::Other, StrangerKind::InOrderJunk, When::InPause,
     PacketRingUse::Always},
    {"OtherControllerWholeFramesInPauseSocket", Controller::Other, StrangerKind::WholeFrames, When::InPause,
     PacketRingUse::Never},
    {"OtherControllerMonitoredWholeFramesBeforeCameraSocket", Controller::OtherMonitored,
     StrangerKind::WholeFrames, When::BeforeCamera, PacketRingUse::Never},
    {"OtherControllerMonitoredWholeFramesBeforeCameraRing", Controller::OtherMonitored,
     StrangerKind::WholeFrames, When::BeforeCamera, PacketRingUse::Always},
    {"OtherControllerMonitoredWholeFramesInPauseSocket", Controller::OtherMonitored,
     StrangerKind::WholeFrames, When::InPause, PacketRingUse::Never},
    {"OtherControllerMonitoredWholeFramesWhileTheCameraRestartsRing", Controller::OtherMonitored,
     StrangerKind::WholeFrames, When::CameraRestarts, PacketRingUse::Always},
};

INSTANTIATE_TEST_SUITE_P(Cases, StrangerOnTheRoad, ::testing::ValuesIn(kRoadCases),
                         [](const ::testing::TestParamInfo<RoadCase> &info) { return info.param.name; });

}  // namespace
