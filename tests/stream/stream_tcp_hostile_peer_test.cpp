// The soft device's TCP transport against peers that hold its connections without using them:
// a stranger that opens many connections and sends nothing, or half a packet on each, does not
// keep a controller out (it connects over TCP and streams the test pattern exactly), and the
// device's descriptors stay bounded; connections that play no part, or leave a packet
// unfinished, are closed by the device on their own; a controller that finds every connection
// in use is refused with KY_NOT_CONNECTED.
#include "TcpTransportHarness.h"

#include <dirent.h>

namespace {

using namespace tcp_test;

constexpr size_t kDeviceTable = 32;  // the connections the soft device keeps at most

// The descriptors the process has open.
size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// A stranger's connections to the device, each sent `bytes` once it is up.
class Stranger
{
public:
    Stranger(size_t connections, const std::vector<uint8_t> &bytes)
    {
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_port = htons(ky::gev::GVCP_PORT);
        device.sin_addr.s_addr = htonl(kLoopback);
        for (size_t i = 0; i < connections; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            (void)connect(fd, reinterpret_cast<sockaddr *>(&device), sizeof device);
            mFds.push_back(fd);
        }
        // Up (or refused) within the bound; the bytes go out on those that are up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::vector<bool> done(mFds.size(), false);
        size_t left = mFds.size();
        while (left > 0 && std::chrono::steady_clock::now() < end) {
            for (size_t i = 0; i < mFds.size(); ++i) {
                pollfd wait{mFds[i], POLLOUT, 0};
                if (done[i] || poll(&wait, 1, 0) <= 0)
                    continue;
                done[i] = true;
                --left;
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(mFds[i], SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    ++connected;
                    if (!bytes.empty())
                        (void)send(mFds[i], bytes.data(), bytes.size(), MSG_NOSIGNAL);
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    ~Stranger()
    {
        for (int fd : mFds)
            close(fd);
    }
    size_t Count() const { return mFds.size(); }
    size_t connected = 0;

private:
    std::vector<int> mFds;
};

class TcpHostilePeer : public TcpTransport
{
protected:
    void EndController()
    {
        (void)mStream.AbortQueuedBuffers();
        (void)mStream.Close();
        (void)mDevice.Disconnect();
        (void)mDevice.UnregisterEventSink(&mSink);
        mBuffers.clear();
    }
};

TEST_F(TcpHostilePeer, ControllerConnectsAndStreamsWhileAStrangerHoldsConnections)
{
    struct Case
    {
        const char *name;
        size_t connections;
        std::vector<uint8_t> bytes;  // sent on each, then nothing more
    };
    const std::vector<uint8_t> command = FramedReadCcp(1);
    const Case cases[] = {
        {"idle connections", 100, {}},
        {"half a length on each", 40, {0x00, 0x00}},
        {"half a command on each", 40, std::vector<uint8_t>(command.begin(), command.begin() + 8)},
    };
    const size_t before = OpenDescriptors();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stranger stranger(c.connections, c.bytes);
        ASSERT_EQ(stranger.Count(), c.connections);
        EXPECT_GT(stranger.connected, kDeviceTable);
        ConnectOverTcp();
        ExpectFrames(KyDataReceiverTypeTCP, 5);
        // The device keeps at most its table of connections, whatever the stranger holds; the
        // host has its control, message and stream connections and some descriptors of its own.
        EXPECT_LE(OpenDescriptors(), before + stranger.Count() + kDeviceTable + 16);
        EndController();
        if (HasFatalFailure())
            return;
    }
}

// Peers that keep commanding fill the device's table: a controller is refused as by a device
// without TCP, and gets in once a peer leaves.
TEST_F(TcpHostilePeer, ControllerRefusedByAFullTableGetsNotConnected)
{
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (size_t i = 0; i < kDeviceTable; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->connected);
        peers.back()->ExpectAnswer(static_cast<uint16_t>(i + 1));  // heard just now: none may go
    }
    ASSERT_TRUE(mDevice.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK());
    const KyResult refused = mDevice.Connect(KyString("127.0.0.1"));
    EXPECT_EQ(refused.GetCode(), KY_NOT_CONNECTED) << refused.GetDescription().GetAscii();
    EXPECT_FALSE(mDevice.IsConnected());
    peers.pop_back();
    EXPECT_TRUE(WaitFor([&] { return mDevice.Connect(KyString("127.0.0.1")).IsOK(); }));
}

// Each peer connects and sends what its case gives, then nothing more: the device closes every
// such connection on its own, while a peer that commands keeps its connection.
TEST_F(TcpHostilePeer, DeviceClosesConnectionsThatPlayNoPartOrLeaveAPacketUnfinished)
{
    const std::vector<uint8_t> command = FramedReadCcp(3);
    std::vector<uint8_t> commandAndHalf = command;
    commandAndHalf.insert(commandAndHalf.end(), command.begin(), command.begin() + 6);
    struct Case
    {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"half a length", {0x00, 0x00}},
        {"a command cut short", std::vector<uint8_t>(command.begin(), command.end() - 2)},
        {"a command and half of the next", commandAndHalf},
    };
    RawPeer witness;
    ASSERT_TRUE(witness.connected);
    witness.ExpectAnswer(1);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const Case &c : cases) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->connected) << c.name;
        if (!c.bytes.empty())
            peers.back()->Send(c.bytes);
    }
    for (size_t i = 0; i < peers.size(); ++i)
        EXPECT_TRUE(peers[i]->ClosedByDevice()) << cases[i].name;
    witness.ExpectAnswer(2);
}

}  // namespace
