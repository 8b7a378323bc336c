// The soft device's TCP transport with the kit's own host, on the loopback adapter: a KyDeviceGEV
// that asks for TCP (link parameter TCPTransport) reads and writes features and gets events over
// it; a KyStreamGEV with the TCP data receiver gets the test pattern pixel-exact, and the same
// device still streams over UDP; stopping the device is a link loss at once, and ends a stream
// at once (its buffers back KY_NOT_CONNECTED; naming it as a destination says why it has no
// address; Close still ends it). Raw TCP peers check the framing: the device answers a framed
// command, and closes a connection whose framing is broken (an oversized or empty length) while
// it keeps serving; a stream refuses a device that breaks the framing without harm.
#include "SoftDeviceLogRecords.h"
#include "TcpTransportHarness.h"
#include "gev/UdpSocket.h"

#include <future>

namespace {

using namespace tcp_test;

TEST_F(TcpTransport, ControlOverTcpReadsAndWritesFeaturesAndGetsEvents)
{
    ConnectOverTcp();
    ASSERT_TRUE(mFeatures->SetIntegerValue(KyString("Width"), 320).IsOK());
    int64_t width = 0;
    ASSERT_TRUE(mFeatures->GetIntegerValue(KyString("Width"), width).IsOK());
    EXPECT_EQ(width, 320);
    EXPECT_EQ(mSource.GetWidth(), 320u);
    ASSERT_TRUE(mFeatures->SetIntegerValue(KyString("Width"), kWidth).IsOK());

    // The device's events reach the host over its TCP message channel, acknowledged.
    IKyMessageChannel *events = mCamera.GetMessagingChannel();
    ASSERT_NE(events, nullptr);
    ASSERT_TRUE(WaitFor([&] { return events->IsOpened(); }));
    for (uint16_t i = 0; i < 3; ++i) {
        const KyResult fired = events->FireEvent(static_cast<uint16_t>(0x9000 + i), 100 + i);
        ASSERT_TRUE(fired.IsOK()) << fired.GetDescription().GetAscii();
    }
    ASSERT_TRUE(WaitFor([&] { return mSink.Events().size() == 3; }));
    const auto received = mSink.Events();
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].first, 0x9000 + i);
        EXPECT_EQ(received[i].second, 100u + i);
    }
    EXPECT_EQ(mSink.linkLosses, 0);
}

TEST_F(TcpTransport, StreamOverTcpIsPixelExactAndUdpStillStreams)
{
    ConnectOverTcp();
    ExpectFrames(KyDataReceiverTypeTCP, 12);
    EXPECT_GT(StreamCounter("PacketsReceived"), 12 * 200);
    EXPECT_EQ(StreamCounter("ResendRequests"), 0);
    EXPECT_EQ(StreamCounter("PacketsMalformed"), 0);
    ASSERT_TRUE(mStream.Close().IsOK());
    mBuffers.clear();
    // The same device, the same controller: a UDP receiver as before.
    ExpectFrames(KyDataReceiverTypeUserMode, 5);
}

// The host's stream connection ends while the device still streams to it: the device's frames
// go nowhere else. A UDP socket on the same address and port stands where they went before (by
// UDP, where a receiver took them or nobody did, counted as sent).
TEST_F(TcpTransport, FramesForAnEndedStreamConnectionGoNowhereElse)
{
    ConnectOverTcp();
    StartStreaming(KyDataReceiverTypeTCP);
    if (HasFatalFailure())
        return;
    for (int n = 0; n < 2; ++n) {
        KyBuffer *buffer = nullptr;
        KyResult operation;
        ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
        ASSERT_TRUE(operation.IsOK()) << operation.GetDescription().GetAscii();
        ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
    }
    const std::string ip = mStream.GetLocalIPAddress().str();
    const uint16_t port = mStream.GetLocalPort();
    ASSERT_TRUE(mStream.Close().IsOK());
    ky::gev::UdpSocket where;
    ASSERT_TRUE(where.Open(ip, port).IsOK());
    // The device keeps streaming: 20 more frames drawn after the connection ended.
    const uint64_t drawn = mSource.GetFrameCount();
    ASSERT_TRUE(WaitFor([&] { return mSource.GetFrameCount() >= drawn + 20; }));
    uint8_t datagram[9000];
    EXPECT_LT(recv(where.Fd(), datagram, sizeof datagram, MSG_DONTWAIT), 0) << "a frame went by UDP";
}

TEST_F(TcpTransport, StoppingTheDeviceIsALinkLoss)
{
    ConnectOverTcp();
    ASSERT_TRUE(mCamera.Stop().IsOK());
    ASSERT_TRUE(WaitFor([&] { return mSink.linkLosses.load() == 1; }));
    EXPECT_FALSE(mDevice.IsConnected());
}

// The device stops mid-stream: a retriever waiting with a long time-out gets the stream's buffers
// back at once, KY_NOT_CONNECTED, the stream counts as closed and takes no buffer any more, and
// the control link is lost.
TEST_F(TcpTransport, DeviceStoppingMidStreamEndsTheStreamAtOnce)
{
    ConnectOverTcp();
    StartStreaming(KyDataReceiverTypeTCP);
    if (HasFatalFailure())
        return;
    constexpr uint32_t kLongWaitMs = 60000;  // reached only when the stream misses its connection's end
    std::atomic<int> frames{0};
    uint32_t ended = KY_OK;  // the code of the first retrieve that gave no whole frame
    std::thread retriever([&] {
        for (;;) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            const KyResult result = mStream.RetrieveBuffer(&buffer, &operation, kLongWaitMs);
            if (result.IsFailure() || operation.IsFailure()) {
                ended = result.IsFailure() ? result.GetCode() : operation.GetCode();
                return;
            }
            ++frames;
            (void)mStream.QueueBuffer(buffer);  // refused once the stream ended
        }
    });
    const bool streaming = WaitFor([&] { return frames.load() >= 2; });
    EXPECT_TRUE(mCamera.Stop().IsOK());
    retriever.join();
    ASSERT_TRUE(streaming);
    // A buffer handed back for the end, or none queued any more (every one came back whole and
    // was refused when queued again).
    EXPECT_TRUE(ended == KY_NOT_CONNECTED || ended == KY_NO_MORE_ITEM) << std::hex << ended;
    EXPECT_FALSE(mStream.IsOpen());
    KyBuffer spare(KyPayloadTypeImage);
    ASSERT_TRUE(spare.Alloc(16).IsOK());
    EXPECT_EQ(mStream.QueueBuffer(&spare).GetCode(), KY_NOT_CONNECTED);
    while (mStream.GetQueuedBufferCount() > 0) {
        KyBuffer *buffer = nullptr;
        KyResult operation;
        ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kLongWaitMs).IsOK());
        EXPECT_EQ(operation.GetCode(), KY_NOT_CONNECTED);
    }
    ASSERT_TRUE(WaitFor([&] { return mSink.linkLosses.load() == 1; }));
    EXPECT_FALSE(mDevice.IsConnected());
    // An application that names the ended stream as a destination learns why it has no address.
    const KyResult named = mDevice.SetStreamDestination(mStream.GetLocalIPAddress(), mStream.GetLocalPort());
    EXPECT_EQ(named.GetCode(), KY_INVALID_PARAMETER);
    EXPECT_NE(named.GetDescription().str().find("closed"), std::string::npos)
        << named.GetDescription().GetAscii();
    const KyResult closed = mStream.Close();
    EXPECT_TRUE(closed.IsOK()) << closed.GetDescription().GetAscii();
}

TEST_F(TcpTransport, HostAskingForTcpIsRefusedByADeviceWithoutIt)
{
    ASSERT_TRUE(mCamera.Stop().IsOK());
    ASSERT_TRUE(mCamera.SetTCPTransportEnabled(false).IsOK());
    ASSERT_TRUE(mCamera.Start(KyString("00:00:00:00:00:00")).IsOK());
    ASSERT_TRUE(mDevice.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK());
    EXPECT_EQ(mDevice.Connect(KyString("127.0.0.1")).GetCode(), KY_NOT_CONNECTED);
    ASSERT_TRUE(
        mStream.GetParameters()->SetIntegerValue(KyString("DataReceiverType"), KyDataReceiverTypeTCP).IsOK());
    EXPECT_EQ(mStream.Open(KyString("127.0.0.1")).GetCode(), KY_NOT_CONNECTED);
    // Over UDP the same device serves as always.
    ASSERT_TRUE(
        mDevice.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), false).IsOK());
    EXPECT_TRUE(mDevice.Connect(KyString("127.0.0.1")).IsOK());
}

TEST_F(TcpTransport, DeviceClosesBrokenFramingAndServesOn)
{
    const std::vector<uint8_t> command = FramedReadCcp(7);
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        bool closedByDevice;  // else the peer ends it, with a packet cut short
    };
    const Case cases[] = {
        {"oversized length", {0x00, 0x01, 0x00, 0x00, 0x42, 0x01}, true},
        {"largest length", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"empty packet", {0x00, 0x00, 0x00, 0x00}, true},
        {"cut short", std::vector<uint8_t>(command.begin(), command.end() - 3), false},
        {"length cut short", {0x00, 0x00}, false},
    };
    // The framing rule closes a broken connection at once: the rules for a packet left unfinished
    // or a connection that plays no part would close it too, later, and say so in the log.
    SoftDeviceLogRecords log;
    ASSERT_TRUE(log.added);
    const auto closedByATimer = [&log] { return log.Count("unfinished") + log.Count("no part"); };
    RawPeer witness;  // a peer that stays through all the cases
    ASSERT_TRUE(witness.connected);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawPeer peer;
            ASSERT_TRUE(peer.connected);
            peer.Send(c.bytes);
            if (!c.closedByDevice)
                peer.EndSending();
            EXPECT_EQ(peer.ClosedByDevice(), true);
            if (c.closedByDevice) {
                EXPECT_EQ(closedByATimer(), 0u);
            }
        }
        witness.ExpectAnswer(static_cast<uint16_t>(10 + (&c - cases)));
        RawPeer fresh;
        ASSERT_TRUE(fresh.connected);
        fresh.ExpectAnswer(99);
    }
}

TEST_F(TcpTransport, DeviceDropsAPacketLargerThanAnyCommand)
{
    // Whole framing, but no command is that long: dropped unanswered, as over UDP.
    std::vector<uint8_t> large = FramedReadCcp(5);
    const size_t length = 4000;
    large.resize(4 + length, 0);
    large[0] = 0;
    large[1] = 0;
    large[2] = static_cast<uint8_t>(length >> 8);
    large[3] = static_cast<uint8_t>(length);
    RawPeer peer;
    ASSERT_TRUE(peer.connected);
    peer.Send(large);
    peer.ExpectAnswer(6);  // the first answer on the connection is the next command's
}

// One block of a 16x16 Mono8 image (block id 1), as framed packets: leader, one payload packet
// of 0x5A bytes, trailer.
std::vector<std::vector<uint8_t>> FramedBlock()
{
    using namespace ky::gev;
    std::vector<std::vector<uint8_t>> frames;
    uint8_t packet[512];
    GvspHeader header;
    header.blockId = 1;
    header.format = GvspPacketFormat::Leader;
    GvspLeader leader;
    leader.pixelFormat = KyPixelMono8;
    leader.sizeX = leader.sizeY = 16;
    size_t size = GvspBuildLeader(packet, sizeof packet, header, leader);
    frames.push_back(Framed(std::vector<uint8_t>(packet, packet + size)));
    const std::vector<uint8_t> pixels(16 * 16, 0x5A);
    header.format = GvspPacketFormat::Payload;
    header.packetId = 1;
    size = GvspBuildPayload(packet, sizeof packet, header, pixels.data(), pixels.size());
    frames.push_back(Framed(std::vector<uint8_t>(packet, packet + size)));
    header.format = GvspPacketFormat::Trailer;
    header.packetId = 2;
    GvspTrailer trailer;
    trailer.sizeY = 16;
    size = GvspBuildTrailer(packet, sizeof packet, header, trailer);
    frames.push_back(Framed(std::vector<uint8_t>(packet, packet + size)));
    for (const auto &frame : frames)
        EXPECT_GT(frame.size(), 4u);
    return frames;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> head, const std::vector<std::vector<uint8_t>> &frames)
{
    for (const auto &frame : frames)
        head.insert(head.end(), frame.begin(), frame.end());
    return head;
}

// A listener in place of the device: it accepts the stream's connection and sends what the case
// gives, a whole block behind a broken length. The stream must refuse the connection at the
// broken length (it closes its end while the device's stays open, and takes none of the packets
// behind it), hand its buffer back KY_NOT_CONNECTED at once and count as closed. The whole block
// alone comes through, which shows that the block is good.
TEST(TcpStreamFraming, StreamRefusesBrokenFramingFromTheDevice)
{
    const std::vector<std::vector<uint8_t>> block = FramedBlock();
    std::vector<uint8_t> cutShort = Joined({}, block);
    cutShort.resize(cutShort.size() - 3);
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
        bool deviceEnds;  // the device ends its side after the bytes, else only the stream may
        uint32_t result;  // of the buffer
        int64_t packets;  // packets the stream takes
    };
    const Case cases[] = {
        {"whole block", Joined({}, block), false, KY_OK, 3},
        {"beyond the largest packet", Joined({0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3}, block), false,
         KY_NOT_CONNECTED, 0},
        {"one above the largest packet", Joined({0x00, 0x00, 0xFF, 0xE4}, block), false, KY_NOT_CONNECTED, 0},
        {"an empty packet", Joined({0x00, 0x00, 0x00, 0x00}, block), false, KY_NOT_CONNECTED, 0},
        {"trailer cut short by the end of the connection", cutShort, true, KY_NOT_CONNECTED, 2},
    };
    constexpr uint32_t kLongWaitMs = 60000;  // reached only when the stream misses its connection's end
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GvcpPortListener listener;
        ASSERT_TRUE(listener.Listening());

        KyBuffer buffer(KyPayloadTypeImage);
        ASSERT_TRUE(buffer.Alloc(4096).IsOK());
        KyStreamGEV stream;
        ASSERT_TRUE(stream.GetParameters()
                        ->SetIntegerValue(KyString("DataReceiverType"), KyDataReceiverTypeTCP)
                        .IsOK());
        auto opened = std::async(std::launch::async, [&] { return stream.Open(KyString("127.0.0.1")); });
        const int peer = listener.AcceptClaimed();
        ASSERT_TRUE(opened.get().IsOK());
        ASSERT_GE(peer, 0);
        ASSERT_EQ(stream.QueueBuffer(&buffer).GetCode(), KY_PENDING);
        ASSERT_EQ(send(peer, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        if (c.deviceEnds)
            shutdown(peer, SHUT_WR);

        KyBuffer *out = nullptr;
        KyResult operation;
        ASSERT_TRUE(stream.RetrieveBuffer(&out, &operation, kLongWaitMs).IsOK());
        EXPECT_EQ(out, &buffer);
        EXPECT_EQ(operation.GetCode(), c.result) << operation.GetDescription().GetAscii();
        int64_t packets = -1;
        EXPECT_TRUE(stream.GetParameters()->GetIntegerValue(KyString("PacketsReceived"), packets).IsOK());
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(stream.IsOpen(), c.result == KY_OK);
        if (c.result == KY_OK) {
            EXPECT_EQ(buffer.GetAcquiredSize(), 256u);
            EXPECT_EQ(buffer.GetDataPointer()[255], 0x5A);
        } else if (!c.deviceEnds) {
            // The stream ended the connection on its own.
            uint8_t sink[64];
            pollfd wait{peer, POLLIN, 0};
            ASSERT_GT(poll(&wait, 1, static_cast<int>(kWaitMs)), 0);
            EXPECT_LE(recv(peer, sink, sizeof sink, 0), 0);
        }
        // A stream that ended counts as closed, and Close still ends what is left of it.
        EXPECT_EQ(stream.Close().GetCode(), KY_OK);
        close(peer);
    }
}

}  // namespace
