// The soft device's controller is its transport, address and port. A program that uses the
// controller's port number in the other transport (a TCP connection from a UDP controller's port
// number, UDP datagrams from a TCP controller's) is a stranger: each of its writes (stream and
// message destinations, over TCP or UDP, and CCP) is refused with ACCESS_DENIED, it gets no
// byte of the stream or of an event, and the host loses no frame, no event and not its control.
// A flood of such datagrams from a TCP controller's port number is served apart like any
// stranger's, so newcomers' discovery is still answered.
#include "ReadRegBatch.h"
#include "SoftDeviceLogRecords.h"
#include "TcpTransportHarness.h"
#include "StreamDrain.h"
#include "gev/GvcpMessages.h"
#include "gev/UdpSocket.h"
#include "ky/virtualdevice/IKySoftDeviceGEVEventSink.h"

namespace {

using namespace tcp_test;
using ky::gev::Packet;

constexpr double kFramesPerSecond = 25.0;
// More than the datagrams the device takes from one socket in a round of its GVCP thread.
constexpr uint16_t kMoreThanOneRound = 33;
// What the device logs when it serves a host from a socket of its own.
const std::string kSeparated = "127.0.0.1 floods the GVCP port: served from a socket of its own";

// The port from which the controller took control.
class ControllerPort : public IKySoftDeviceGEVEventSink
{
public:
    void OnApplicationConnect(IKySoftDeviceGEV *, const KyString &, uint16_t port, KyAccessType) override
    {
        this->port = port;
    }
    std::atomic<uint16_t> port{0};
};

// A local program on the controller's port number in the other transport: sends a command and
// takes what comes back, and counts whatever else came.
class OtherTransport
{
public:
    // A TCP connection from `port` (the controller speaks UDP).
    static std::unique_ptr<OtherTransport> Tcp(uint16_t port)
    {
        auto program = std::make_unique<OtherTransport>();
        program->mConnection = std::make_unique<RawPeer>(0, port);
        EXPECT_TRUE(program->mConnection->connected) << "no TCP connection from port " << port;
        return program;
    }
    // A UDP socket on `port` (the controller speaks TCP).
    static std::unique_ptr<OtherTransport> Udp(uint16_t port)
    {
        auto program = std::make_unique<OtherTransport>();
        EXPECT_TRUE(program->mSocket.Open(kLoopback, port).IsOK()) << "no UDP socket on port " << port;
        return program;
    }

    // Writes one register; the acknowledge's status (or none: BUSY is retried).
    ky::gev::Status Write(uint32_t address, uint32_t value)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const uint16_t id = mNextId++;
            Packet packet;
            if (mConnection) {
                mConnection->Send(FramedWrite(address, value, id));
                if (!mConnection->ReadFrame(packet))
                    return ky::gev::Status::ERROR;
            } else {
                const std::vector<uint8_t> framed = FramedWrite(address, value, id);
                (void)mSocket.SendTo(framed.data() + 4, framed.size() - 4, kLoopback, ky::gev::GVCP_PORT);
                if (!TakeDatagram(packet, id))
                    return ky::gev::Status::ERROR;
            }
            ky::gev::WriteRegAck ack;
            if (ky::gev::Parse(packet.data(), packet.size(), ack) != ky::gev::CodecError::Ok ||
                ack.header.ackId != id) {
                ++mOther;
                return ky::gev::Status::ERROR;
            }
            if (ack.header.status != ky::gev::Status::BUSY)
                return ack.header.status;
            std::this_thread::sleep_for(10ms);
        }
        return ky::gev::Status::BUSY;
    }

    // Bytes (TCP) or datagrams (UDP) that came and were no acknowledge of its own.
    size_t Unread()
    {
        if (mConnection)
            return mConnection->Unread() + mOther;
        uint8_t datagram[9000];
        while (mSocket.Receive(datagram, sizeof datagram) >= 0)
            ++mOther;
        return mOther;
    }

private:
    // The acknowledge with id `id`, counting anything else that came before it.
    bool TakeDatagram(Packet &packet, uint16_t id)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (mSocket.WaitReadable(50) <= 0)
                continue;
            packet.resize(9000);
            const ssize_t got = mSocket.Receive(packet.data(), packet.size());
            if (got <= 0)
                continue;
            packet.resize(static_cast<size_t>(got));
            ky::gev::WriteRegAck ack;
            if (ky::gev::Parse(packet.data(), packet.size(), ack) == ky::gev::CodecError::Ok &&
                ack.header.ackId == id)
                return true;
            ++mOther;
        }
        return false;
    }

    std::unique_ptr<RawPeer> mConnection;
    ky::gev::UdpSocket mSocket;
    uint16_t mNextId = 1;
    size_t mOther = 0;
};

class ControllerTransport : public TcpTransport, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mCamera.RegisterEventSink(&mControllerPort).IsOK());
        TcpTransport::SetUp();
        ASSERT_TRUE(mSource.SetFrameRate(kFramesPerSecond).IsOK());
    }

    // Connects the host over TCP or UDP (the parameter) and returns the port it took control from.
    uint16_t ConnectHost()
    {
        Connect(GetParam());
        if (HasFatalFailure())
            return 0;
        EXPECT_TRUE(WaitFor([&] { return mControllerPort.port != 0; }));
        IKyMessageChannel *events = mCamera.GetMessagingChannel();
        EXPECT_NE(events, nullptr);
        EXPECT_TRUE(WaitFor([&] { return events != nullptr && events->IsOpened(); }));
        return mControllerPort.port;
    }

    // Takes `frames` whole frames, queueing each again; their block ids join mBlockIds.
    void TakeFrames(int frames)
    {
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

    void ExpectNoFrameLost()
    {
        for (size_t i = 1; i < mBlockIds.size(); ++i) {
            if (KY_TEST_TIME_SCALE > 1)
                EXPECT_GT(mBlockIds[i], mBlockIds[i - 1]) << "after frame " << i - 1;
            else
                EXPECT_EQ(mBlockIds[i], mBlockIds[i - 1] + 1) << "after frame " << i - 1;
        }
    }

    ControllerPort mControllerPort;
    std::vector<uint64_t> mBlockIds;
};

std::string TransportName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "controller_over_tcp" : "controller_over_udp";
}

TEST_P(ControllerTransport, ProgramOnTheControllersPortNumberInTheOtherTransportIsRefused)
{
    const bool controllerOverTcp = GetParam();
    const uint16_t port = ConnectHost();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(mDevice.WriteRegister(ky::gev::MCTT_OFFSET, 1000).IsOK());
    StartStreaming(KyDataReceiverTypeUserMode);
    if (HasFatalFailure())
        return;
    TakeFrames(3);
    auto program = controllerOverTcp ? OtherTransport::Udp(port) : OtherTransport::Tcp(port);
    if (HasFatalFailure())
        return;
    // Each names the program itself, as a TCP destination where the bit is there to set.
    const uint32_t tcpBit = controllerOverTcp ? 0 : ky::gev::SCP_TCP_CONNECTION_MASK;
    const struct
    {
        const char *name;
        uint32_t address;
        uint32_t value;
    } writes[] = {
        {"SCDA", ky::gev::SCDA0_OFFSET, kLoopback},
        {"SCP", ky::gev::SCP0_OFFSET, port | tcpBit},
        {"MCDA", ky::gev::MCDA_OFFSET, kLoopback},
        {"MCP", ky::gev::MCP_OFFSET, port | tcpBit},
        {"CCP", ky::gev::CCP_OFFSET, 0},
    };
    for (const auto &write : writes)
        EXPECT_EQ(static_cast<unsigned>(program->Write(write.address, write.value)),
                  static_cast<unsigned>(ky::gev::Status::ACCESS_DENIED))
            << write.name << " (0x8006: access denied)";
    TakeFrames(10);
    IKyMessageChannel *events = mCamera.GetMessagingChannel();
    for (uint16_t id = 0x9000; id < 0x9003; ++id) {
        const KyResult fired = events->FireEvent(id);
        EXPECT_TRUE(fired.IsOK()) << "event " << id << ": " << fired.GetDescription().GetAscii();
    }
    ASSERT_TRUE(WaitFor([&] { return mSink.Events().size() >= 3; }));
    const auto received = mSink.Events();
    ASSERT_EQ(received.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(received[i].first, 0x9000 + i) << "event " << i;
    TakeFrames(3);
    ExpectNoFrameLost();
    EXPECT_EQ(program->Unread(), 0u) << "stream or event bytes reached the program";
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
    ASSERT_TRUE(mFeatures->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
    DrainAndClose(mStream, kWaitMs);
}

INSTANTIATE_TEST_SUITE_P(, ControllerTransport, ::testing::Values(false, true), TransportName);

// Sends READREG commands as fast as the socket takes them from its UDP socket until stopped.
class Flood
{
public:
    explicit Flood(ky::gev::UdpSocket &socket) : mSocket(socket)
    {
        mThread = std::thread([this] { Run(); });
    }
    ~Flood()
    {
        mStop = true;
        mThread.join();
    }
    uint64_t Sent() const { return mSent; }

private:
    void Run()
    {
        constexpr unsigned kBatch = ky::testing::ReadRegBatch::kSize;
        ky::testing::ReadRegBatch batch;
        uint8_t sink[64];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kWaitMs);
        while (!mStop && std::chrono::steady_clock::now() < end) {
            const int sent = mSocket.SendBatch(batch.Fill(kBatch), kBatch);
            if (sent > 0)
                mSent += static_cast<unsigned>(sent);
            while (mSocket.Receive(sink, sizeof sink) > 0) {
            }
        }
    }

    ky::gev::UdpSocket &mSocket;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};

// Another host that looks for the device with DISCOVERY to its address.
bool DiscoveryAnswered(ky::gev::UdpSocket &socket, uint16_t id)
{
    ky::gev::DiscoveryCmd command;
    command.header.flags = ky::gev::FLAG_ACK_REQUIRED;
    command.header.requestId = id;
    Packet packet;
    ky::gev::Build(command, packet);
    (void)socket.Send(packet.data(), packet.size());
    uint8_t buffer[1024];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(2000));
    while (std::chrono::steady_clock::now() < deadline) {
        if (socket.WaitReadable(10) <= 0)
            continue;
        ky::gev::DiscoveryAck ack;
        const ssize_t size = socket.Receive(buffer, sizeof buffer);
        if (size > 0 && ky::gev::Parse(buffer, static_cast<size_t>(size), ack) == ky::gev::CodecError::Ok &&
            ack.header.ackId == id)
            return true;
    }
    return false;
}

class ControllerOverTcp : public TcpTransport
{
};

// Datagrams as fast as they go from the port number of a controller over TCP land where any
// stranger's do: the device serves them apart (and says so), newcomers' discovery is answered,
// and the controller keeps its link and its reads.
TEST_F(ControllerOverTcp, FloodFromItsPortNumberIsServedApart)
{
    SoftDeviceLogRecords log;
    ASSERT_TRUE(log.added);
    ConnectOverTcp();
    std::vector<NamedPort> ports;
    HostOwnPorts(ports);
    if (HasFatalFailure())
        return;
    uint32_t local = 0;
    ky::gev::UdpSocket newcomer;
    ASSERT_TRUE(newcomer.Open(kOtherHost, 0).IsOK());
    ASSERT_TRUE(newcomer.Connect(kLoopback, ky::gev::GVCP_PORT, local).IsOK());
    // More commands one after the other than the device takes from a socket in one round: a
    // round began after the controller took control, so the device has looked at who holds it
    // (a device that followed a TCP controller's port number by UDP has done so by now, however
    // late its thread ran).
    for (uint16_t id = 1; id <= kMoreThanOneRound; ++id)
        ASSERT_TRUE(DiscoveryAnswered(newcomer, id)) << "before the flood, DISCOVERY " << id;
    ky::gev::UdpSocket flooding;
    ASSERT_TRUE(flooding.Open(kLoopback, ports[0].port).IsOK()) << ports[0].name;
    ASSERT_TRUE(flooding.Connect(kLoopback, ky::gev::GVCP_PORT, local).IsOK());
    Flood flood(flooding);
    ASSERT_TRUE(WaitFor([&] { return flood.Sent() >= 20000; })) << "the flood did not start";
    const bool apart = WaitFor([&] { return log.Count(kSeparated) != 0; });
    int answered = 0;
    // A millisecond apart, as hosts that come one by one.
    for (uint16_t id = kMoreThanOneRound + 1;
         id <= kMoreThanOneRound + 100 && DiscoveryAnswered(newcomer, id); ++id) {
        ++answered;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(answered, 100) << "a newcomer's DISCOVERY was lost";
    EXPECT_TRUE(apart) << "the device never served the flood apart";
    for (int i = 0; i < 100; ++i) {
        uint32_t value = 0;
        const KyResult read = mDevice.ReadRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, value);
        ASSERT_TRUE(read.IsOK()) << "read " << i << ": " << read.GetDescription().GetAscii();
    }
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
}

}  // namespace
