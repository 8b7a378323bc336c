// What the tests of the soft device's TCP transport share: a device with TCP on the loopback
// adapter and the kit's host for it (TcpTransport), and a raw TCP peer that is not the kit's host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "GvcpPortListener.h"
#include "ProcessCounts.h"
#include "TestDeadline.h"
#include "WaitFor.h"
#include "gev/Gvcp.h"
#include "gev/TcpPacketSocket.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/device/KyDeviceEventSink.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyGevConstants.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/IKyMessageChannel.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"

namespace tcp_test {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kOtherHost = 0x7F000002;  // a source address of the loopback adapter: another host
inline const uint32_t kWaitMs = TestDeadlineMs(10000);  // bound of every wait; only a hang reaches it

class RecordingSink : public KyDeviceEventSink
{
public:
    void OnLinkDisconnected(KyDevice *) override { ++linkLosses; }
    void OnEvent(KyDevice *, uint16_t id, uint16_t, uint64_t blockId, uint64_t, const void *,
                 uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(id, blockId);
    }
    std::vector<std::pair<uint16_t, uint64_t>> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::atomic<int> linkLosses{0};

private:
    std::mutex mutex;
    std::vector<std::pair<uint16_t, uint64_t>> events;
};

// A packet behind its 4-byte length.
inline std::vector<uint8_t> Framed(const std::vector<uint8_t> &packet)
{
    std::vector<uint8_t> frame(4 + packet.size());
    for (size_t i = 0; i < 4; ++i)
        frame[i] = static_cast<uint8_t>(packet.size() >> (8 * (3 - i)));
    std::copy(packet.begin(), packet.end(), frame.begin() + 4);
    return frame;
}

// A framed READREG of the CCP register (request id `id`).
inline std::vector<uint8_t> FramedReadCcp(uint16_t id)
{
    ky::gev::ReadRegCmd command;
    command.header.requestId = id;
    command.addresses.push_back(ky::gev::CCP_OFFSET);
    ky::gev::Packet packet;
    EXPECT_EQ(ky::gev::Build(command, packet), ky::gev::CodecError::Ok);
    return Framed(packet);
}

// A framed WRITEREG of one register (request id `id`).
inline std::vector<uint8_t> FramedWrite(uint32_t address, uint32_t value, uint16_t id)
{
    ky::gev::WriteRegCmd command;
    command.header.requestId = id;
    command.writes.push_back(ky::gev::RegisterWrite{address, value});
    ky::gev::Packet packet;
    EXPECT_EQ(ky::gev::Build(command, packet), ky::gev::CodecError::Ok);
    return Framed(packet);
}

// A TCP socket bound to the source address `from` (host order; 0: any) and port `port` (0: one
// chosen at connect), not yet connected.
inline int SocketFrom(uint32_t from, int flags = 0, uint16_t port = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | flags, 0);
    if (fd >= 0 && (from != 0 || port != 0)) {
        const int on = 1;
        (void)setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);  // the port at connect
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from != 0 ? from : kLoopback);
        local.sin_port = htons(port);
        (void)bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    return fd;
}

// A raw TCP connection to the device, as a peer that is not the kit's host, from source address
// `from` (0: the loopback address, as the kit's host) and port `port` (0: any).
class RawPeer
{
public:
    explicit RawPeer(uint32_t from = 0, uint16_t port = 0)
    {
        mFd = SocketFrom(from, 0, port);
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_port = htons(ky::gev::GVCP_PORT);
        device.sin_addr.s_addr = htonl(kLoopback);
        connected = connect(mFd, reinterpret_cast<sockaddr *>(&device), sizeof device) == 0;
    }
    ~RawPeer()
    {
        if (mFd >= 0)
            close(mFd);
    }
    // The port the connection leaves from.
    uint16_t LocalPort() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        return getsockname(mFd, reinterpret_cast<sockaddr *>(&local), &length) == 0 ? ntohs(local.sin_port)
                                                                                    : 0;
    }
    // Ends the connection with a reset: no TIME_WAIT holds the port afterwards.
    void Abort()
    {
        const linger reset{1, 0};
        (void)setsockopt(mFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(mFd);
        mFd = -1;
    }
    void Send(const std::vector<uint8_t> &bytes)
    {
        ASSERT_EQ(send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void EndSending() { shutdown(mFd, SHUT_WR); }
    // The bytes that came on the connection and were not read yet, read without waiting.
    size_t Unread()
    {
        size_t total = 0;
        uint8_t buffer[4096];
        for (ssize_t got; (got = recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            total += static_cast<size_t>(got);
        return total;
    }
    // Whether the device closes the connection (reads until the end, within the bound).
    bool ClosedByDevice()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        uint8_t buffer[256];
        while (std::chrono::steady_clock::now() < end) {
            pollfd wait{mFd, POLLIN, 0};
            if (poll(&wait, 1, 50) > 0) {
                const ssize_t got = recv(mFd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return true;
            }
        }
        return false;
    }
    // Reads one framed packet, within the bound.
    bool ReadFrame(std::vector<uint8_t> &packet)
    {
        std::vector<uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (bytes.size() >= 4) {
                const size_t length =
                    (size_t(bytes[0]) << 24) | (size_t(bytes[1]) << 16) | (size_t(bytes[2]) << 8) | bytes[3];
                if (bytes.size() >= 4 + length) {
                    packet.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(length));
                    return true;
                }
            }
            pollfd wait{mFd, POLLIN, 0};
            if (poll(&wait, 1, 50) > 0) {
                uint8_t buffer[1024];
                const ssize_t got = recv(mFd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    return false;
                bytes.insert(bytes.end(), buffer, buffer + got);
            }
        }
        return false;
    }
    // Claims the connection with `token`, as the kit's host does its stream and message
    // connections; the device answers with the claim.
    void ExpectClaimed(uint32_t token)
    {
        const ky::gev::TcpClaimPacket claim = ky::gev::MakeTcpClaim(token);
        Send(Framed(std::vector<uint8_t>(claim.begin(), claim.end())));
        std::vector<uint8_t> packet;
        ASSERT_TRUE(ReadFrame(packet));
        uint32_t answered = 0;
        EXPECT_TRUE(ky::gev::ParseTcpClaim(packet.data(), packet.size(), answered));
        EXPECT_EQ(answered, token);
    }
    // The device acknowledges a framed WRITEREG on this connection with success.
    void ExpectWritten(uint32_t address, uint32_t value, uint16_t id)
    {
        Send(FramedWrite(address, value, id));
        std::vector<uint8_t> packet;
        ASSERT_TRUE(ReadFrame(packet));
        ky::gev::WriteRegAck ack;
        ASSERT_EQ(ky::gev::Parse(packet.data(), packet.size(), ack), ky::gev::CodecError::Ok);
        EXPECT_EQ(ack.header.ackId, id);
        EXPECT_EQ(ack.header.status, ky::gev::Status::SUCCESS);
    }
    // The device answers a framed READREG on this connection.
    void ExpectAnswer(uint16_t id)
    {
        Send(FramedReadCcp(id));
        std::vector<uint8_t> packet;
        ASSERT_TRUE(ReadFrame(packet));
        ky::gev::ReadRegAck ack;
        ASSERT_EQ(ky::gev::Parse(packet.data(), packet.size(), ack), ky::gev::CodecError::Ok);
        EXPECT_EQ(ack.header.ackId, id);
        EXPECT_EQ(ack.header.status, ky::gev::Status::SUCCESS);
        EXPECT_EQ(ack.values.size(), 1u);
    }
    bool connected = false;

private:
    int mFd = -1;
};

// Another program on the controller's host, its connection from a port of its own: unclaimed, or
// claimed with a token of its own, never the one the controller's connection claimed.
struct StrangerCase
{
    const char *name;
    bool claims;
};
constexpr StrangerCase kStrangersOnTheHost[] = {{"its connection unclaimed", false},
                                                {"its connection claimed with a token of its own", true}};

// Readies `stranger` (a RawPeer on the controller's host) as the case says.
inline void ReadyStranger(RawPeer &stranger, const StrangerCase &c)
{
    ASSERT_TRUE(stranger.connected);
    if (c.claims)
        stranger.ExpectClaimed(ky::gev::NewTcpClaimToken());
}

// The local ports of this process's TCP connections to the device's GVCP port.
inline std::vector<uint16_t> HostConnectionPorts()
{
    std::vector<uint16_t> ports;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return ports;
    while (const dirent *entry = readdir(fds)) {
        const int fd = atoi(entry->d_name);
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_in peer{}, local{};
        socklen_t peerLength = sizeof peer, localLength = sizeof local;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == ky::gev::GVCP_PORT &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) == 0)
            ports.push_back(ntohs(local.sin_port));
    }
    closedir(fds);
    return ports;
}

class TcpTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mCamera.SetTCPTransportEnabled(true).IsOK());
        ASSERT_TRUE(mCamera.AddStream(&mSource).IsOK());
        ASSERT_TRUE(mCamera.Start(KyString("00:00:00:00:00:00")).IsOK());
    }
    void TearDown() override
    {
        (void)mStream.AbortQueuedBuffers();
        (void)mStream.Close();
        (void)mDevice.Disconnect();
        if (mCamera.GetInfo() != nullptr)
            (void)mCamera.Stop();
    }

    void ConnectOverTcp() { Connect(true); }
    // Connects the kit's host as the controller, with its control and message channels over TCP
    // or UDP.
    void Connect(bool overTcp)
    {
        ASSERT_TRUE(
            mDevice.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), overTcp).IsOK());
        ASSERT_TRUE(mDevice.RegisterEventSink(&mSink).IsOK());
        const KyResult connected = mDevice.Connect(KyString("127.0.0.1"));
        ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
        mFeatures = mDevice.GetParameters();
        ASSERT_NE(mFeatures, nullptr);
    }

    struct NamedPort
    {
        const char *name;
        uint16_t port;
    };
    // The local ports of the host's own control and message connections (connected over TCP, no
    // stream open).
    void HostOwnPorts(std::vector<NamedPort> &ports)
    {
        int64_t message = 0;
        ASSERT_TRUE(mFeatures->GetIntegerValue(KyString("GevMCPHostPort"), message).IsOK());
        const std::vector<uint16_t> connections = HostConnectionPorts();
        ASSERT_EQ(connections.size(), 2u) << "the control and message connections";
        ASSERT_NE(std::find(connections.begin(), connections.end(), message), connections.end());
        const uint16_t control = connections[0] == message ? connections[1] : connections[0];
        ports = {{"the control connection's", control},
                 {"the message connection's", static_cast<uint16_t>(message)}};
    }

    // Opens the stream with that data receiver (on localPort, 0: any), runs `beforeDestination`
    // (where given), points the device at the stream, queues 8 buffers and starts the acquisition.
    void StartStreaming(KyDataReceiverType receiver, const std::function<void()> &beforeDestination = nullptr,
                        uint16_t localPort = 0)
    {
        ASSERT_TRUE(mStream.GetParameters()->SetIntegerValue(KyString("DataReceiverType"), receiver).IsOK());
        const KyResult opened = mStream.Open(KyString("127.0.0.1"), localPort);
        ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        EXPECT_EQ(mStream.GetDataReceiverType(), receiver);
        if (beforeDestination)
            beforeDestination();
        const KyResult named =
            mDevice.SetStreamDestination(mStream.GetLocalIPAddress(), mStream.GetLocalPort());
        ASSERT_TRUE(named.IsOK()) << named.GetDescription().GetAscii();
        const uint32_t payload = mDevice.GetPayloadSize();
        ASSERT_EQ(payload, kWidth * kHeight);
        for (int i = 0; i < 8; ++i) {
            mBuffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(mBuffers.back()->Alloc(payload).IsOK());
            ASSERT_EQ(mStream.QueueBuffer(mBuffers.back().get()).GetCode(), KY_PENDING);
        }
        ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
    }

    // Checks that the buffer holds frame `frame` of the test pattern, whole.
    static void ExpectPattern(const KyBuffer &buffer, uint64_t frame)
    {
        ASSERT_EQ(buffer.GetAcquiredSize(), kWidth * kHeight);
        const uint8_t *pixels = buffer.GetDataPointer();
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(pixels[size_t(y) * kWidth + x],
                          KyStreamingChannelSourceDefault::TestPatternValue(x, y, frame))
                    << "block " << buffer.GetBlockID() << " pixel " << x << "," << y;
    }

    // StartStreaming, then checks `frames` frames of the test pattern: frames count from 0 in
    // every streaming run, so the run's first block is frame 0.
    void ExpectFrames(KyDataReceiverType receiver, int frames,
                      const std::function<void()> &beforeDestination = nullptr, uint16_t localPort = 0)
    {
        StartStreaming(receiver, beforeDestination, localPort);
        if (HasFatalFailure())
            return;
        uint64_t firstBlock = 0;
        for (int n = 0; n < frames; ++n) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK()) << "frame " << n;
            ASSERT_TRUE(operation.IsOK()) << "frame " << n << ": " << operation.GetDescription().GetAscii();
            if (n == 0)
                firstBlock = buffer->GetBlockID();
            ExpectPattern(*buffer, buffer->GetBlockID() - firstBlock);
            if (HasFatalFailure())
                return;
            ASSERT_EQ(mStream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
        ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        ASSERT_TRUE(mStream.AbortQueuedBuffers().IsOK());
        while (mStream.GetQueuedBufferCount() > 0) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(mStream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
        }
    }

    int64_t StreamCounter(const char *name)
    {
        int64_t value = -1;
        EXPECT_TRUE(mStream.GetParameters()->GetIntegerValue(KyString(name), value).IsOK()) << name;
        return value;
    }

    KyStreamingChannelSourceTestPattern mSource{kWidth, kHeight, KyPixelMono8, 8, 0.0};
    KySoftDeviceGEV mCamera;
    std::vector<std::unique_ptr<KyBuffer>> mBuffers;  // outlive the stream that holds them
    RecordingSink mSink;
    KyDeviceGEV mDevice;
    KyStreamGEV mStream;
    KyGenParameterArray *mFeatures = nullptr;
};

}  // namespace tcp_test
