// A controller's commands against a soft device that strangers flood with GVCP commands from
// other addresses of the link, or from other ports of the controller's own address: every read
// of the controller comes back, the link holds, and newcomers still find the device.
#include <gtest/gtest.h>

#include "AcceptLocalSources.h"
#include "ReadRegBatch.h"
#include "SoftDeviceLogRecords.h"
#include "TestDeadline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "GvcpClient.h"
#include "gev/Gvcp.h"
#include "gev/UdpSocket.h"
#include "ky/device/KyDeviceEventSink.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyGevConstants.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kDeviceIp = 0x0A0A0102;    // 10.10.1.2 on kyc1
constexpr uint32_t kStrangerIp = 0x0A0A0103;  // 10.10.1.3, and 10.10.1.4 for a second host
constexpr uint32_t kNewcomerIp = 0x0A0A0104;  // 10.10.1.4
// What the device logs when it serves a host from a socket of its own.
const std::string kSeparated = " floods the GVCP port: served from a socket of its own";

class LinkWatch : public KyDeviceEventSink
{
public:
    void OnLinkDisconnected(KyDevice *) override { ++lost; }
    std::atomic<int> lost{0};
};

// Sends READREG commands to the device's GVCP port from its own address and port, `perSecond`
// (0: as fast as the socket takes them, kBatch at a time), until stopped: each millisecond what
// is due, at most 100 ms worth when the thread was held up. Answers are read and dropped, as a
// careless application would.
class Stranger
{
public:
    Stranger(uint32_t ip, unsigned perSecond) : mPerSecond(perSecond)
    {
        uint32_t local = 0;
        EXPECT_TRUE(mSocket.Open(ip, 0).IsOK());
        EXPECT_TRUE(mSocket.Connect(kDeviceIp, ky::gev::GVCP_PORT, local).IsOK());
        mThread = std::thread([this] { Run(); });
    }
    ~Stranger()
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
        const auto start = std::chrono::steady_clock::now();
        uint64_t due = 0;  // sent so far plus what the rate allows now
        while (!mStop) {
            if (mPerSecond != 0 && mSent >= due) {
                std::this_thread::sleep_for(1ms);
                const auto elapsed = std::chrono::steady_clock::now() - start;
                due = static_cast<uint64_t>(std::chrono::duration<double>(elapsed).count() * mPerSecond);
                due = std::min<uint64_t>(due, mSent + mPerSecond / 10);
                continue;
            }
            const unsigned count =
                mPerSecond == 0 ? kBatch : static_cast<unsigned>(std::min<uint64_t>(kBatch, due - mSent));
            const int sent = mSocket.SendBatch(batch.Fill(count), count);
            if (sent > 0)
                mSent += static_cast<unsigned>(sent);
            while (mSocket.Receive(sink, sizeof sink) > 0) {
            }
        }
    }

    ky::gev::UdpSocket mSocket;
    unsigned mPerSecond;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};

// A host that looks for the device as discovery does, with DISCOVERY to the device's address.
class Newcomer
{
public:
    explicit Newcomer(uint32_t ip)
    {
        uint32_t local = 0;
        EXPECT_TRUE(mSocket.Open(ip, 0).IsOK());
        EXPECT_TRUE(mSocket.Connect(kDeviceIp, ky::gev::GVCP_PORT, local).IsOK());
    }
    // Sends one DISCOVERY and waits (bounded) for its answer: false when it was lost.
    bool Answered()
    {
        ky::gev::DiscoveryCmd command;
        command.header.flags = ky::gev::FLAG_ACK_REQUIRED;
        command.header.requestId = ++mId;
        ky::gev::Packet packet;
        ky::gev::Build(command, packet);
        mSocket.Send(packet.data(), packet.size());
        uint8_t buffer[1024];
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(2000));
        while (std::chrono::steady_clock::now() < deadline) {
            if (mSocket.WaitReadable(10) <= 0)
                continue;
            ky::gev::DiscoveryAck ack;
            const ssize_t size = mSocket.Receive(buffer, sizeof buffer);
            if (size > 0 &&
                ky::gev::Parse(buffer, static_cast<size_t>(size), ack) == ky::gev::CodecError::Ok &&
                ack.header.ackId == mId)
                return true;
        }
        return false;
    }

private:
    ky::gev::UdpSocket mSocket;
    uint16_t mId = 0;
};

class GvcpFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AcceptLocalSources(1);
        ASSERT_TRUE(camera.Start("02:00:0a:0a:01:02").IsOK());
        ASSERT_TRUE(controller.RegisterEventSink(&watch).IsOK());
        // The device answers discovery once its adapter is up.
        KyResult connected = controller.Connect(KyString("10.10.1.2"));
        for (int attempt = 0; attempt < 20 && !connected.IsOK(); ++attempt)
            connected = controller.Connect(KyString("10.10.1.2"));
        ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
    }
    void TearDown() override { (void)controller.Disconnect(); }

    // Waits (bounded) until the device said it serves `ip` from a socket of its own.
    bool WaitForSeparation(const std::string &ip)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(10000));
        while (log.Count(ip + kSeparated) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return log.Count(ip + kSeparated) != 0;
    }

    using Failures = std::map<std::string, int>;
    // Reads a register `count` times and for at least `atLeast`, a millisecond apart, until one
    // fails; the results that were not OK, by code and text.
    template <class Reader = KyDeviceGEV>
    static Failures Reads(Reader &reader, int count, std::chrono::milliseconds atLeast)
    {
        Failures failures;
        const auto until = std::chrono::steady_clock::now() + atLeast;
        for (int i = 0; i < count || (i < 10 * count && std::chrono::steady_clock::now() < until); ++i) {
            uint32_t value = 0;
            const KyResult result = reader.ReadRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, value);
            if (!result.IsOK()) {
                ++failures[std::to_string(result.GetCode()) + " " + result.GetDescription().str()];
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        return failures;
    }
    Failures Reads(int count, std::chrono::milliseconds atLeast) { return Reads(controller, count, atLeast); }

    // Waits (bounded) until `stranger` has sent `count` datagrams.
    static bool WaitForFlood(const Stranger &stranger, uint64_t count)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(5000));
        while (stranger.Sent() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return stranger.Sent() >= count;
    }

    SoftDeviceLogRecords log;  // before the camera, after it in destruction
    KySoftDeviceGEV camera;
    LinkWatch watch;
    KyDeviceGEV controller;
};

// The acceptance test's flood: 5,000 commands a second from another host.
TEST_F(GvcpFlood, EveryReadOfTheControllerSucceedsBesideAStrangersFlood)
{
    Stranger stranger(kStrangerIp, 5000);
    EXPECT_EQ(Reads(300, 0ms), Failures{});
    EXPECT_GT(stranger.Sent(), 0u);
    EXPECT_EQ(watch.lost, 0);
}

// Two hosts send as fast as they can, far more than the device serves: the controller's reads
// and heartbeats still come through, over several heartbeat timeouts.
TEST_F(GvcpFlood, TheLinkHoldsThroughAFloodFromTwoHosts)
{
    ASSERT_TRUE(controller.WriteRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, 1000).IsOK());
    Stranger first(kStrangerIp, 0), second(kStrangerIp + 1, 0);
    EXPECT_EQ(Reads(300, 3s), Failures{});
    EXPECT_EQ(watch.lost, 0);
    EXPECT_TRUE(controller.IsConnected());
}

// Hosts that were not connected when a stranger's flood began (two sockets of one host, each as
// fast as it goes: more than the device serves on any machine): each finds the device and takes
// control, and lets go for the next. A newcomer's discovery is one datagram, so it must not
// wait behind the stranger's or be dropped with them: the device serves the stranger from a
// socket of its own (and says so), where its backlog overflows.
TEST_F(GvcpFlood, NewControllersConnectThroughAStrangersFlood)
{
    ASSERT_TRUE(controller.Disconnect().IsOK());
    ASSERT_TRUE(log.added);
    Stranger first(kStrangerIp, 0), second(kStrangerIp, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(5000));
    while (first.Sent() + second.Sent() < 8000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(first.Sent() + second.Sent(), 8000u) << "the flood did not start";
    ASSERT_TRUE(WaitForSeparation("10.10.1.3")) << "the device never served the flood apart";
    int connected = 0;
    Failures failures;
    for (int i = 0; i < 10; ++i) {
        KyDeviceGEV newcomer;
        const KyResult result = newcomer.Connect(KyString("10.10.1.2"));
        if (result.IsOK()) {
            ++connected;
            EXPECT_TRUE(newcomer.Disconnect().IsOK());
        } else {
            ++failures[std::to_string(result.GetCode()) + " " + result.GetDescription().str()];
        }
    }
    EXPECT_GE(connected, 8) << ::testing::PrintToString(failures);
}

// Only the controller's own socket (address and port) is never taken for a flooder. Other
// sockets of the controller's address that flood, as fast as they go, are served apart like any
// host's: newcomers still find the device (their discovery shares the unicast socket), and the
// controller's reads, on its socket of its own, all come back.
TEST_F(GvcpFlood, AnotherPortOfTheControllersAddressIsServedApart)
{
    ASSERT_TRUE(log.added);
    // Both ends of the link are local: the controller sends from the device's address itself.
    Stranger first(kDeviceIp, 0), second(kDeviceIp, 0);
    ASSERT_TRUE(WaitForFlood(second, 20000)) << "the flood did not start";
    const bool apart = WaitForSeparation("10.10.1.2");
    Newcomer newcomer(kNewcomerIp);
    int answered = 0;
    // A millisecond apart, as hosts that come one by one: one sent at the answer to the last
    // would find room that the device just made.
    while (answered < 100 && newcomer.Answered()) {
        ++answered;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(answered, 100) << "a newcomer's DISCOVERY was lost";
    EXPECT_EQ(Reads(100, 0ms), Failures{});
    EXPECT_EQ(watch.lost, 0);
    EXPECT_TRUE(apart) << "the device never served the flood apart";
}

// A controller that let go of control is served from its socket of its own until another takes
// control: what it sends meanwhile is neither lost nor queued behind a flood, here one from
// another port of its own address.
TEST_F(GvcpFlood, AFormerControllerKeepsItsSocketUntilAnotherComes)
{
    ASSERT_TRUE(controller.Disconnect().IsOK());
    ASSERT_TRUE(log.added);
    ky::device::GvcpClient former;
    ASSERT_TRUE(former.Open(kDeviceIp, ky::device::GvcpClient::Settings{}).IsOK());
    ASSERT_TRUE(former.WriteRegister(ky::gev::CCP_OFFSET, ky::gev::CCP_CONTROL_MASK).IsOK());
    // It sends no heartbeat: its session must outlast the waits for the flood below.
    ASSERT_TRUE(former.WriteRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, TestDeadlineMs(60000)).IsOK());
    Stranger sameHost(kDeviceIp, 0);
    ASSERT_TRUE(WaitForFlood(sameHost, 20000)) << "the flood did not start";
    // The device serves the controller's address apart only once the controller has its socket.
    ASSERT_TRUE(WaitForSeparation("10.10.1.2")) << "the device never served the flood apart";
    ASSERT_TRUE(former.WriteRegister(ky::gev::CCP_OFFSET, 0).IsOK());
    EXPECT_EQ(Reads(former, 100, 0ms), Failures{});
}

}  // namespace
