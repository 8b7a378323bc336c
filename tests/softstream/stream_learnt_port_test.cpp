// A stream whose camera is controlled elsewhere (here a raw GVCP peer, which names nothing to the
// stream, as a controller in another process) learns the camera's source port from the traffic. A
// learnt port that fell silent gives way to the next port of the camera's address that sends in
// order: a stranger that took the stream before the camera and left locks the camera out no
// longer, and a camera that restarted (a new device, a new source port) is taken again; unicast
// on the packet ring and the socket, and for a multicast member on a network adapter. Where the
// stream's process reads the device (a link of monitor access), the stream takes the port the
// device reports: a stranger's frames before the camera are none of its frames, also where that
// link connected after the stream opened; a camera that restarted is still taken once its old port
// fell silent, and one that restarted before it ever sent from the port read is read again.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AcceptLocalSources.h"
#include "GvspStranger.h"
#include "SoftStreamRig.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"

using namespace ky::soft::test;
using ky::gev::PacketRingUse;
using ky::gev::Status;
using Offset = ky::soft::StreamFeatureOffset;

namespace {

enum class Event {
    StrangerLeft,    // a stranger sends in order to the stream's port, is learnt, and stops; then the camera
    CameraRestarts,  // the camera streams, stops, and a new one (a new source port) streams to the stream
    CameraRestartsUnsent,  // as CameraRestarts, but the first camera never sent
};
enum class Link {
    Loopback,          // unicast, camera and host on 127.0.0.1
    AdapterMulticast,  // a multicast member, the camera on its own adapter
};
enum class Reader {
    None,         // the stream's process has no link to the device
    Monitor,      // a link of monitor access, connected once the destination is named
    LateMonitor,  // the same, connected after the stream opened
};

struct LearntCase
{
    const char *name;
    Event event;
    StrangerKind stranger;
    Link link;
    PacketRingUse ring;
    Reader reader = Reader::None;
};

void PrintTo(const LearntCase &c, std::ostream *out) { *out << c.name; }

uint32_t HostOrder(const char *address)
{
    in_addr parsed{};
    inet_pton(AF_INET, address, &parsed);
    return ntohl(parsed.s_addr);
}

class LearntRoad
{
public:
    static constexpr uint32_t WIDTH = 640, HEIGHT = 480;
    static constexpr size_t FRAMES = 20;  // the camera's whole frames taken after the event
    static constexpr uint16_t GROUP_PORT = 20205;
    static constexpr uint16_t MONITORED_PORT = 20207;  // named before the stream opens

    explicit LearntRoad(const LearntCase &c) : mCase(c)
    {
        const bool adapter = c.link == Link::AdapterMulticast;
        mCameraAddress = adapter ? "10.10.1.2" : "127.0.0.1";
        mHostAddress = adapter ? "10.10.1.1" : "127.0.0.1";
        mCameraMac = adapter ? "02:00:0a:0a:01:02" : "00:00:00:00:00:00";
    }
    ~LearntRoad()
    {
        mStranger.reset();
        (void)mStream.Close();
        (void)mMonitor.Disconnect();
        if (mCamera)
            (void)mCamera->Stop();
    }

    void Run()
    {
        if (mCase.reader == Reader::Monitor) {
            ASSERT_NO_FATAL_FAILURE(StartCamera());
            const KyResult connected = mMonitor.Connect(KyString(mCameraAddress), KyAccessReadOnly);
            ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
            ASSERT_NO_FATAL_FAILURE(OpenStream());
        } else {
            ASSERT_NO_FATAL_FAILURE(OpenStream());
            ASSERT_NO_FATAL_FAILURE(StartCamera());
            if (mCase.reader == Reader::LateMonitor) {
                const KyResult connected = mMonitor.Connect(KyString(mCameraAddress), KyAccessReadOnly);
                ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
            }
        }
        if (mCase.event == Event::StrangerLeft) {
            ASSERT_NO_FATAL_FAILURE(StartStranger());
            mStranger.reset();
        } else {
            if (mCase.event == Event::CameraRestarts) {
                ASSERT_NO_FATAL_FAILURE(Stream());
                ASSERT_NO_FATAL_FAILURE(TakeCameraFrames(FRAMES / 2));
            }
            const uint32_t before = SourcePort();
            ASSERT_TRUE(mCamera->Stop().IsOK());
            mCamera.reset();
            // The old camera's frames not taken yet are not the new one's.
            ASSERT_TRUE(mStream.FlushPacketQueue().IsOK());
            ASSERT_NO_FATAL_FAILURE(StartCamera());
            // Started again until the new camera sends from another port than the old one (the
            // kernel may hand out the same one again).
            for (int attempt = 0; attempt < 5 && SourcePort() == before; ++attempt) {
                ASSERT_TRUE(mCamera->Stop().IsOK());
                mCamera.reset();
                ASSERT_NO_FATAL_FAILURE(StartCamera());
            }
            ASSERT_NE(SourcePort(), before) << "the restarted camera sends from its old port";
        }
        const auto started = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(Stream());
        mWhole = 0;
        ASSERT_NO_FATAL_FAILURE(TakeCameraFrames(FRAMES));
        if (mCase.reader != Reader::None) {
            EXPECT_EQ(mStrangerFrames, 0u) << "the stranger's whole frames handed out";
        }
        // Shown, not asserted: how long the camera's frames waited for the silent port to give way.
        std::cout << mCase.name << ": the camera's first whole frame "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(mFirstWhole - started).count()
                  << " ms after its start\n";
    }

private:
    void OpenStream()
    {
        if (mCase.link == Link::AdapterMulticast)
            AcceptLocalSources(1);
        const int64_t ring = mCase.ring == PacketRingUse::Always ? 2 : 0;
        ASSERT_TRUE(mStream.GetParameters()->SetIntegerValue(KyString("PacketRing"), ring).IsOK());
        const KyResult opened =
            mCase.link == Link::AdapterMulticast ? mStream.Open(KyString(mCameraAddress), KyString(GROUP),
                                                                GROUP_PORT, 0, KyString(mHostAddress))
            : mCase.reader == Reader::Monitor    ? mStream.Open(KyString(mCameraAddress), MONITORED_PORT)
                                                 : mStream.Open(KyString(mCameraAddress));
        ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        for (int i = 0; i < 16; ++i) {
            mBuffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(mBuffers.back()->Alloc(WIDTH * HEIGHT).IsOK());
            ASSERT_EQ(mStream.QueueBuffer(mBuffers.back().get()).GetCode(), KY_PENDING);
        }
    }

    // A new device and a new controller of it, which takes control and names the stream.
    void StartCamera()
    {
        mCamera = std::make_unique<KySoftDeviceGEV>();
        ASSERT_TRUE(mCamera->AddStream(&mSource).IsOK());
        ASSERT_TRUE(mCamera->Start(KyString(mCameraMac)).IsOK());
        mControl = std::make_unique<GvcpTestClient>(mHostAddress);
        ASSERT_EQ(Write(ky::gev::CCP_OFFSET, ky::gev::CCP_CONTROL_MASK), Status::SUCCESS);
        // No heartbeat from this controller: a loaded machine may outlast its time-out.
        ASSERT_EQ(Write(ky::gev::GVCP_CONFIG_OFFSET, ky::gev::GVCP_CONFIG_HEARTBEAT_DISABLE_MASK),
                  Status::SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Name());
    }

    void Name()
    {
        const bool group = mCase.link == Link::AdapterMulticast;
        ASSERT_EQ(Write(ky::gev::SCDA0_OFFSET, HostOrder(group ? GROUP : mHostAddress)), Status::SUCCESS);
        const uint16_t port = mCase.reader == Reader::Monitor ? MONITORED_PORT : mStream.GetLocalPort();
        ASSERT_EQ(Write(ky::gev::SCP0_OFFSET, port), Status::SUCCESS);
    }

    void Stream() { ASSERT_EQ(Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS); }

    uint32_t SourcePort()
    {
        Status status = Status::ERROR;
        mId = static_cast<uint16_t>(mId == 0xFFFF ? 1 : mId + 1);
        const uint32_t port = mControl->ReadReg(ky::gev::SCSP0_OFFSET, mId, &status, mCameraAddress);
        EXPECT_EQ(status, Status::SUCCESS);
        return port;
    }

    // Sends in order to the stream's port until the stream surely learnt it.
    void StartStranger()
    {
        mStranger = std::make_unique<GvspStranger>(mCase.stranger, mStream.GetLocalPort(), 20000, 2000000,
                                                   WIDTH, HEIGHT);
        ASSERT_TRUE(mStranger->IsOpen());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (mStranger->Sent() < 2000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(mStranger->Sent(), 2000u) << "the stranger did not start";
    }

    // Takes frames, each queued again, until `count` whole frames of the camera's came; what the
    // stranger sent before is passed over. Each wait is bounded: a stream locked on a port that
    // fell silent gets no frame of the camera's at all.
    void TakeCameraFrames(size_t count)
    {
        const size_t mostTaken = 4096;  // a bound on the stranger's frames passed over
        for (size_t taken = 0; mWhole < count; ++taken) {
            ASSERT_LT(taken, mostTaken) << "the camera's frames do not come";
            KyBuffer *buffer = nullptr;
            KyResult operation;
            const KyResult got = mStream.RetrieveBuffer(&buffer, &operation, WAIT_MS);
            ASSERT_TRUE(got.IsOK()) << mWhole << " of " << count
                                    << " whole frames of the camera's, then none within " << WAIT_MS << " ms";
            const uint64_t block = buffer->GetBlockID();
            const uint8_t *pixels = buffer->GetDataPointer();
            // Pixel 0,0 of frame N is 5 N (mod 256), and 205 x 5 is 1 (mod 256).
            const uint64_t frame = (uint64_t(pixels[0]) * 205) & 0xFF;
            std::string where;
            if (operation.IsOK() && buffer->GetAcquiredSize() == WIDTH * HEIGHT &&
                block < GvspStranger::FIRST_BLOCK_ID &&
                MatchesPattern(pixels, WIDTH, HEIGHT, 0, 0, frame, where)) {
                if (mWhole++ == 0)
                    mFirstWhole = std::chrono::steady_clock::now();
            } else if (operation.IsOK() && block >= GvspStranger::FIRST_BLOCK_ID) {
                ++mStrangerFrames;
            }
            ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
    }

    Status Write(uint32_t address, uint32_t value)
    {
        mId = static_cast<uint16_t>(mId == 0xFFFF ? 1 : mId + 1);
        return mControl->WriteReg(address, value, mId, mCameraAddress);
    }

    static constexpr const char *GROUP = "239.255.42.9";
    const LearntCase mCase;
    const char *mCameraAddress;
    const char *mHostAddress;
    const char *mCameraMac;
    KyStreamingChannelSourceTestPattern mSource{WIDTH, HEIGHT, KyPixelMono8, 8, 60.0};
    std::unique_ptr<KySoftDeviceGEV> mCamera;
    std::unique_ptr<GvcpTestClient> mControl;
    uint16_t mId = 0;
    std::vector<std::unique_ptr<KyBuffer>> mBuffers;  // outlive the stream that holds them
    KyStreamGEV mStream;
    std::unique_ptr<GvspStranger> mStranger;
    KyDeviceGEV mMonitor;
    size_t mWhole = 0;
    size_t mStrangerFrames = 0;  // whole frames of the stranger's handed out
    std::chrono::steady_clock::time_point mFirstWhole;
};

class LearntPortGivesWay : public ::testing::TestWithParam<LearntCase>
{
};

TEST_P(LearntPortGivesWay, TheCamerasFramesComeAfterTheLearntPortFellSilent)
{
    LearntRoad road(GetParam());
    ASSERT_NO_FATAL_FAILURE(road.Run());
}

const LearntCase kCases[] = {
    {"StrangerInOrderJunkLeftRing", Event::StrangerLeft, StrangerKind::InOrderJunk, Link::Loopback,
     PacketRingUse::Always},
    {"StrangerInOrderJunkLeftSocket", Event::StrangerLeft, StrangerKind::InOrderJunk, Link::Loopback,
     PacketRingUse::Never},
    {"StrangerWholeFramesLeftRing", Event::StrangerLeft, StrangerKind::WholeFrames, Link::Loopback,
     PacketRingUse::Always},
    {"StrangerWholeFramesLeftSocket", Event::StrangerLeft, StrangerKind::WholeFrames, Link::Loopback,
     PacketRingUse::Never},
    {"CameraRestartsRing", Event::CameraRestarts, StrangerKind::InOrderJunk, Link::Loopback,
     PacketRingUse::Always},
    {"CameraRestartsSocket", Event::CameraRestarts, StrangerKind::InOrderJunk, Link::Loopback,
     PacketRingUse::Never},
    {"CameraRestartsMulticastMember", Event::CameraRestarts, StrangerKind::InOrderJunk,
     Link::AdapterMulticast, PacketRingUse::Never},
    {"MonitoredStrangerWholeFramesFirstRing", Event::StrangerLeft, StrangerKind::WholeFrames, Link::Loopback,
     PacketRingUse::Always, Reader::Monitor},
    {"MonitoredStrangerWholeFramesFirstSocket", Event::StrangerLeft, StrangerKind::WholeFrames,
     Link::Loopback, PacketRingUse::Never, Reader::Monitor},
    {"MonitoredCameraRestartsSocket", Event::CameraRestarts, StrangerKind::InOrderJunk, Link::Loopback,
     PacketRingUse::Never, Reader::Monitor},
    {"LateMonitorStrangerWholeFramesFirstRing", Event::StrangerLeft, StrangerKind::WholeFrames,
     Link::Loopback, PacketRingUse::Always, Reader::LateMonitor},
    {"LateMonitorStrangerWholeFramesFirstSocket", Event::StrangerLeft, StrangerKind::WholeFrames,
     Link::Loopback, PacketRingUse::Never, Reader::LateMonitor},
    {"MonitoredCameraRestartsUnsentRing", Event::CameraRestartsUnsent, StrangerKind::InOrderJunk,
     Link::Loopback, PacketRingUse::Always, Reader::Monitor},
    {"MonitoredCameraRestartsUnsentSocket", Event::CameraRestartsUnsent, StrangerKind::InOrderJunk,
     Link::Loopback, PacketRingUse::Never, Reader::Monitor},
};

INSTANTIATE_TEST_SUITE_P(Cases, LearntPortGivesWay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LearntCase> &info) { return info.param.name; });

}  // namespace
