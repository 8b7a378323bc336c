// Which TCP connection carries a stream channel of the soft device: the one its controller named
// as a TCP destination, and only while that connection lasts. A UDP stream stays on UDP: another
// program's TCP connection from the stream's port number, made before the destination is named or
// while frames arrive, gets no byte of the stream, and the host no frame less; nor do the host's
// own control and message connections take a UDP stream whose port has their number. A
// destination named anew is judged afresh: after a TCP stream's connection ended, a UDP stream on
// the same port number that the host names gets its frames by UDP. A TCP stream's packets go by
// no other way: a resend request from its host sends nothing to the UDP port of that number. A
// connection of another host than the controller's takes nothing, whatever the registers name; nor
// does another program's connection on the controller's host from the port the registers name,
// without the token the controller's stream connection claimed.
#include "SoftDeviceLogRecords.h"
#include "TestDeadline.h"
#include "StreamDrain.h"
#include "TcpTransportHarness.h"
#include "gev/GvcpMessages.h"
#include "gev/UdpSocket.h"

#include <sys/socket.h>

namespace {

using namespace tcp_test;

// Paced, so that the host takes every frame: a gap in the block ids is a frame lost.
constexpr double kFramesPerSecond = 25.0;
// What the device says when a channel's blocks find no connection.
const std::string kNoConnection = "the TCP connection of the destination has ended";

class TcpBinding : public TcpTransport
{
protected:
    void SetUp() override
    {
        TcpTransport::SetUp();
        ASSERT_TRUE(mSource.SetFrameRate(kFramesPerSecond).IsOK());
    }

    // Connects the host over TCP, streams over TCP and takes `frames` whole frames.
    void StreamOverTcp(int frames)
    {
        ConnectOverTcp();
        StartStreaming(KyDataReceiverTypeTCP);
        if (HasFatalFailure())
            return;
        TakeFrames(frames);
    }

    // Takes `frames` whole frames, queueing each again; their block ids join mBlockIds.
    void TakeFrames(int frames)
    {
        if (mBlockIds.empty())
            mRingDropsAtFirst = StreamCounter("PacketRingDrops");
        for (int n = 0; n < frames; ++n) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK())
                << "frame " << mBlockIds.size();
            ASSERT_TRUE(operation.IsOK()) << operation.GetDescription().GetAscii();
            mBlockIds.push_back(buffer->GetBlockID());
            ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
    }

    // No frame was lost between the first and the last taken. Under ThreadSanitizer, which runs
    // the kit several times slower, a frame may be lost to the receiver's pace; and over UDP where
    // the kernel dropped records of a full packet ring, the receiver's thread kept off the
    // processor: the frames there only have to come in order.
    void ExpectNoFrameLost()
    {
        const int64_t ringDrops = StreamCounter("PacketRingDrops") - mRingDropsAtFirst;
        // Where the receiver says a lost frame went: a block that found no buffer, or one that
        // never came whole.
        auto where = [&] {
            std::string counts;
            for (const char *name : {"BlocksWithoutBuffer", "BlocksSkipped", "PacketsReceived",
                                     "ResendRequests", "ResendPacketsReceived", "PacketsOutOfOrder"})
                counts += std::string(" ") + name + " " + std::to_string(StreamCounter(name));
            return counts + " PacketRingDrops since the first frame " + std::to_string(ringDrops);
        };
        for (size_t i = 1; i < mBlockIds.size(); ++i) {
            if (KY_TEST_TIME_SCALE > 1 || ringDrops > 0)
                EXPECT_GT(mBlockIds[i], mBlockIds[i - 1]) << "after frame " << i - 1 << ":" << where();
            else
                EXPECT_EQ(mBlockIds[i], mBlockIds[i - 1] + 1) << "after frame " << i - 1 << ":" << where();
        }
    }

    // Stops the acquisition, takes every buffer back and closes the stream.
    void EndStream()
    {
        ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        DrainAndClose(mStream, kWaitMs);
        mBuffers.clear();
        mBlockIds.clear();
    }

    std::vector<uint64_t> mBlockIds;
    int64_t mRingDropsAtFirst = 0;  // PacketRingDrops as the first frame was taken
};

TEST_F(TcpBinding, StrangerFromTheStreamsPortTakesNothing)
{
    ConnectOverTcp();
    for (const bool beforeNaming : {true, false}) {
        SCOPED_TRACE(beforeNaming ? "connected before the destination is named"
                                  : "connected while frames arrive");
        std::unique_ptr<RawPeer> stranger;
        auto connectStranger = [&] {
            stranger = std::make_unique<RawPeer>(0, mStream.GetLocalPort());
            ASSERT_TRUE(stranger->connected);
        };
        StartStreaming(KyDataReceiverTypeUserMode,
                       beforeNaming ? std::function<void()>(connectStranger) : nullptr);
        if (HasFatalFailure())
            return;
        TakeFrames(3);
        if (!beforeNaming)
            connectStranger();
        TakeFrames(8);  // while the stranger holds its connection
        EXPECT_EQ(stranger->Unread(), 0u);
        stranger.reset();
        TakeFrames(3);
        ExpectNoFrameLost();
        EndStream();
        if (HasFatalFailure())
            return;
    }
}

TEST_F(TcpBinding, ConnectionOfAnotherHostNamedOverTcpTakesNothing)
{
    SoftDeviceLogRecords log;
    ASSERT_TRUE(log.added);
    ASSERT_NO_FATAL_FAILURE(StreamOverTcp(3));
    // A connection of another host than the controller's, whose end the registers name (both
    // written while no block goes, so that the first block meets what both name).
    RawPeer stranger(kOtherHost);
    ASSERT_TRUE(stranger.connected);
    ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
    ASSERT_TRUE(mDevice.WriteRegister(ky::gev::SCDA0_OFFSET, kOtherHost).IsOK());
    ASSERT_TRUE(
        mDevice.WriteRegister(ky::gev::SCP0_OFFSET, stranger.LocalPort() | ky::gev::SCP_TCP_CONNECTION_MASK)
            .IsOK());
    ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
    EXPECT_TRUE(WaitFor([&] { return log.Count(kNoConnection) != 0; })) << "no block failed";
    EXPECT_EQ(stranger.Unread(), 0u);
    const KyResult named = mDevice.SetStreamDestination(mStream.GetLocalIPAddress(), mStream.GetLocalPort());
    ASSERT_TRUE(named.IsOK()) << named.GetDescription().GetAscii();
    TakeFrames(3);
    EXPECT_EQ(stranger.Unread(), 0u);
}

TEST_F(TcpBinding, StrangerOnTheControllersHostHoldingTheNamedPortTakesNothing)
{
    SoftDeviceLogRecords log;
    ASSERT_TRUE(log.added);
    ASSERT_NO_FATAL_FAILURE(StreamOverTcp(3));
    for (const StrangerCase &c : kStrangersOnTheHost) {
        SCOPED_TRACE(c.name);
        RawPeer stranger;  // the controller's host, a port this process's stream does not hold
        ASSERT_NO_FATAL_FAILURE(ReadyStranger(stranger, c));
        // The controller names the stranger's port over TCP, while no block goes, so that the
        // first block meets it; the token is its own stream connection's.
        const size_t failed = log.Count(kNoConnection);
        ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        ASSERT_TRUE(
            mDevice
                .WriteRegister(ky::gev::SCP0_OFFSET, stranger.LocalPort() | ky::gev::SCP_TCP_CONNECTION_MASK)
                .IsOK());
        ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
        EXPECT_TRUE(WaitFor([&] { return log.Count(kNoConnection) > failed; })) << "no block failed";
        EXPECT_EQ(stranger.Unread(), 0u);
        const KyResult named =
            mDevice.SetStreamDestination(mStream.GetLocalIPAddress(), mStream.GetLocalPort());
        ASSERT_TRUE(named.IsOK()) << named.GetDescription().GetAscii();
        // Past the frames that came before the naming, up to the gap the failed blocks left:
        // from there the host takes every frame.
        const uint64_t before = mBlockIds.back();
        uint64_t taken = 0;
        while (taken < 9 && mBlockIds.back() == before + taken) {
            TakeFrames(1);
            ++taken;
        }
        ASSERT_NE(mBlockIds.back(), before + taken) << "no block failed in between";
        mBlockIds.erase(mBlockIds.begin(), mBlockIds.end() - 1);
        TakeFrames(5);
        ExpectNoFrameLost();
        EXPECT_EQ(stranger.Unread(), 0u);
        stranger.Abort();
    }
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
}

TEST_F(TcpBinding, HostsOwnConnectionsPortsAreNoStreamDestination)
{
    ConnectOverTcp();
    std::vector<NamedPort> cases;
    HostOwnPorts(cases);
    if (HasFatalFailure())
        return;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartStreaming(KyDataReceiverTypeUserMode, nullptr, c.port);
        if (HasFatalFailure())
            return;
        TakeFrames(5);
        ExpectNoFrameLost();
        EndStream();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(mDevice.IsConnected());
        EXPECT_EQ(mSink.linkLosses, 0);
    }
}

TEST_F(TcpBinding, ResendRequestForATcpStreamSendsNothingByUdp)
{
    ASSERT_NO_FATAL_FAILURE(StreamOverTcp(2));
    ky::gev::UdpSocket where;  // the UDP port of the stream connection's number, on its host
    ASSERT_TRUE(where.Open(kLoopback, mStream.GetLocalPort()).IsOK());
    ky::gev::UdpSocket asker;
    ASSERT_TRUE(asker.Open(kLoopback, 0).IsOK());
    ky::gev::Packet resend, read;
    ASSERT_EQ(ky::gev::Build(ky::gev::MakePacketResend(1, 0, mBlockIds.back(), 0, 0xFFFFFFFF), resend),
              ky::gev::CodecError::Ok);
    ky::gev::ReadRegCmd command;
    command.header.requestId = 2;
    command.addresses.push_back(ky::gev::CCP_OFFSET);
    ASSERT_EQ(ky::gev::Build(command, read), ky::gev::CodecError::Ok);
    ASSERT_EQ(asker.SendTo(resend.data(), resend.size(), kLoopback, ky::gev::GVCP_PORT),
              ssize_t(resend.size()));
    ASSERT_EQ(asker.SendTo(read.data(), read.size(), kLoopback, ky::gev::GVCP_PORT), ssize_t(read.size()));
    // The device serves one command after the other: the read's answer comes after the resend.
    ASSERT_GT(asker.WaitReadable(static_cast<int>(kWaitMs)), 0);
    EXPECT_EQ(mCamera.GetStatistics()->GetPacketResendRequestsReceived(), 1u);
    uint8_t datagram[9000];
    EXPECT_LT(where.Receive(datagram, sizeof datagram), 0) << "a packet went by UDP";
    TakeFrames(2);
}

TEST_F(TcpBinding, DestinationNamedAnewAfterItsConnectionEndedIsJudgedAfresh)
{
    ASSERT_NO_FATAL_FAILURE(StreamOverTcp(2));
    const uint16_t port = mStream.GetLocalPort();
    EndStream();
    if (HasFatalFailure())
        return;
    // The same address and port number, now a UDP receiver's: named again, it gets every frame.
    StartStreaming(KyDataReceiverTypeUserMode, nullptr, port);
    if (HasFatalFailure())
        return;
    TakeFrames(5);
    ExpectNoFrameLost();
}

}  // namespace
