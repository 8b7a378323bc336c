// The soft device's TCP transport against peers that hold its connections without using them:
// a stranger that opens many connections and sends nothing, or half a packet on each, or keeps
// commanding on each, or reconnects all the time, does not keep a controller out (it connects
// over TCP and streams the test pattern exactly), nor takes the controller's connections (its
// control connection, silent or not, and its stream connection before the destination is
// written, however late), and the device's descriptors stay bounded; connections that play no
// part, or leave a packet unfinished, are closed by the device on their own; a controller whose
// TCP connection the device closes at once is refused with KY_NOT_CONNECTED.
#include "TcpTransportHarness.h"

#include <netinet/tcp.h>

namespace {

using namespace tcp_test;

constexpr size_t kDeviceTable = 32;  // the connections the soft device keeps at most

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

// Another host (a source address of its own) that opens `keep` connections to the device on a
// thread of its own, sends a READREG on each every `commandPeriod` (zero: never) and reads what
// comes back. Every `openInterval` it opens a new connection in place of one the device closed,
// or, with `churn`, always, closing its own oldest beyond `keep`. Bounded: it ends with the
// object, or after kRunMs.
class StrangerHost
{
public:
    struct Behaviour
    {
        size_t keep = 0;
        std::chrono::milliseconds commandPeriod{0};
        std::chrono::microseconds openInterval{0};
        bool churn = false;
    };

    StrangerHost(uint32_t from, Behaviour behaviour)
        : mFrom(from), mBehaviour(behaviour), mThread([this] { Run(); })
    { }
    ~StrangerHost()
    {
        mStop = true;
        mThread.join();
    }
    // Connections the device answered a command on, and ones it closed.
    size_t Answered() const { return mAnswered; }
    size_t ClosedByDevice() const { return mClosedByDevice; }

private:
    static constexpr uint32_t kRunMs = 60000 * KY_TEST_TIME_SCALE;
    static constexpr size_t kOpensPerTurn = 4;  // the rate at which it fills its connections first

    struct Connection
    {
        int fd = -1;
        bool up = false;
        bool answered = false;
        std::chrono::steady_clock::time_point lastSent;
    };

    void Open()
    {
        Connection c;
        c.fd = SocketFrom(mFrom, SOCK_NONBLOCK);
        sockaddr_in device{};
        device.sin_family = AF_INET;
        device.sin_port = htons(ky::gev::GVCP_PORT);
        device.sin_addr.s_addr = htonl(kLoopback);
        (void)connect(c.fd, reinterpret_cast<sockaddr *>(&device), sizeof device);
        mConnections.push_back(c);
    }

    void Run()
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(kRunMs);
        auto nextOpen = Clock::now();
        size_t opened = 0;
        uint16_t id = 1;
        std::vector<pollfd> waits;
        while (!mStop && Clock::now() < end) {
            const auto now = Clock::now();
            for (size_t turn = 0; turn < kOpensPerTurn && opened < mBehaviour.keep; ++turn, ++opened)
                Open();
            if (opened >= mBehaviour.keep && now >= nextOpen &&
                (mBehaviour.churn || mConnections.size() < mBehaviour.keep)) {
                Open();
                if (mConnections.size() > mBehaviour.keep) {
                    close(mConnections.front().fd);
                    mConnections.erase(mConnections.begin());
                }
                nextOpen = now + mBehaviour.openInterval;
            }
            for (Connection &c : mConnections) {
                if (c.up && mBehaviour.commandPeriod.count() > 0 &&
                    now - c.lastSent >= mBehaviour.commandPeriod) {
                    const std::vector<uint8_t> command = FramedReadCcp(id++);
                    (void)send(c.fd, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    c.lastSent = now;
                }
            }
            waits.clear();
            for (const Connection &c : mConnections)
                waits.push_back(pollfd{c.fd, static_cast<short>(c.up ? POLLIN : POLLOUT), 0});
            if (poll(waits.data(), waits.size(), 2) <= 0)
                continue;
            for (size_t i = waits.size(); i-- > 0;) {
                Connection &c = mConnections[i];
                const short events = waits[i].revents;
                if (events == 0)
                    continue;
                bool ended = (events & (POLLERR | POLLHUP)) != 0;
                if (!ended && !c.up) {
                    c.up = true;  // the first command goes at the next turn
                } else if (!ended) {
                    uint8_t buffer[512];
                    const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                    if (got > 0 && !c.answered) {
                        c.answered = true;
                        ++mAnswered;
                    }
                }
                if (ended) {
                    if (c.answered)
                        --mAnswered;
                    if (c.up)
                        ++mClosedByDevice;
                    close(c.fd);
                    mConnections.erase(mConnections.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        for (const Connection &c : mConnections)
            close(c.fd);
    }

    const uint32_t mFrom;
    const Behaviour mBehaviour;
    std::vector<Connection> mConnections;  // the thread's
    std::atomic<bool> mStop{false};
    std::atomic<size_t> mAnswered{0};
    std::atomic<size_t> mClosedByDevice{0};
    std::thread mThread;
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

// Another host keeps every connection it can have busy with a command every 2 s (and opens a
// new one for each the device closes): a controller still connects and streams, and the stranger
// keeps the rest of the table.
TEST_F(TcpHostilePeer, ControllerConnectsAndStreamsBesideAStrangerThatKeepsCommanding)
{
    for (const size_t connections : {kDeviceTable, size_t(100)}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        StrangerHost stranger(kOtherHost, {connections, 2000ms, 20ms, false});
        // The stranger holds the table, answered. With more connections than the table, the
        // device pushes one out for each the stranger opens anew, every 20 ms: the newcomer has
        // its answer only some time after, so all of the table is rarely answered at one time.
        const size_t held = connections > kDeviceTable ? kDeviceTable - 8 : kDeviceTable;
        ASSERT_TRUE(WaitFor([&] {
            return stranger.Answered() >= held &&
                   (connections == kDeviceTable || stranger.ClosedByDevice() > 0);
        })) << stranger.Answered()
            << " answered, " << stranger.ClosedByDevice() << " closed by the device";
        ConnectOverTcp();
        ExpectFrames(KyDataReceiverTypeTCP, 10);
        // The controller's host takes what it needs (control, message and stream connections, and
        // on a slow build a connect it retried until the device closes the first): the stranger
        // keeps the rest of the table, never loses the whole of it. Each connection it opens anew
        // pushes out one of its own, answered only some time after: the count is waited for.
        EXPECT_TRUE(WaitFor([&] { return stranger.Answered() >= kDeviceTable - 8; }))
            << stranger.Answered() << " answered";
        EndController();
        if (HasFatalFailure())
            return;
    }
}

// Another host reconnects about 300 times a second and keeps more connections than the table
// holds: a controller's stream connection waits for its destination while the whole table turns
// over twice, and streams every frame, in every run.
TEST_F(TcpHostilePeer, ControllersStreamAwaitsItsDestinationBesideAReconnectingStranger)
{
    ConnectOverTcp();
    StrangerHost stranger(kOtherHost, {kDeviceTable + 16, {}, 3333us, true});
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectFrames(KyDataReceiverTypeTCP, 10, [&] {
            const size_t pushedOut = stranger.ClosedByDevice();
            EXPECT_TRUE(WaitFor([&] { return stranger.ClosedByDevice() >= pushedOut + 2 * kDeviceTable; }));
        });
        ASSERT_TRUE(mStream.Close().IsOK());
        mBuffers.clear();
        if (HasFatalFailure())
            return;
    }
}

// A controller's stream connection carries nothing until its destination is written, however
// long the application takes: the device closes another host's idle connection made at the same
// time, and keeps the controller's.
TEST_F(TcpHostilePeer, ControllersStreamAwaitsItsDestinationBeyondTheClaimTime)
{
    ConnectOverTcp();
    ExpectFrames(KyDataReceiverTypeTCP, 10, [&] {
        RawPeer idle(kOtherHost);
        ASSERT_TRUE(idle.connected);
        EXPECT_TRUE(idle.ClosedByDevice());
        EXPECT_TRUE(mStream.IsOpen());
    });
}

// A controller holds control with its heartbeat off and stays silent while peers of its own host
// come and keep commanding: each newcomer beyond the table takes the place of the peer silent
// longest, never the controller's connection.
TEST_F(TcpHostilePeer, PeersThatKeepCommandingNeverTakeTheControllersConnection)
{
    RawPeer controller;
    ASSERT_TRUE(controller.connected);
    controller.ExpectWritten(ky::gev::CCP_OFFSET, ky::gev::CCP_CONTROL_MASK, 1);
    controller.ExpectWritten(ky::gev::GVCP_CONFIG_OFFSET, ky::gev::GVCP_CONFIG_HEARTBEAT_DISABLE_MASK, 2);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (size_t i = 0; i < kDeviceTable + 1; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->connected);
        peers.back()->ExpectAnswer(static_cast<uint16_t>(i + 1));
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(peers[0]->ClosedByDevice());
    EXPECT_TRUE(peers[1]->ClosedByDevice());
    controller.ExpectAnswer(100);
}

// A device that takes no more TCP connections closes the one it accepted: the controller is
// refused with KY_NOT_CONNECTED, as by a device without TCP. A listener that closes what it
// accepts stands in for the full device's TCP port, beside a device serving UDP.
TEST_F(TcpHostilePeer, ControllerWhoseConnectionTheDeviceClosesAtOnceGetsNotConnected)
{
    ASSERT_TRUE(mCamera.Stop().IsOK());
    ASSERT_TRUE(mCamera.SetTCPTransportEnabled(false).IsOK());
    ASSERT_TRUE(mCamera.Start(KyString("00:00:00:00:00:00")).IsOK());
    GvcpPortListener listener;
    ASSERT_TRUE(listener.Listening());
    std::atomic<bool> stop{false};
    std::thread full([&] {
        while (!stop) {
            pollfd wait{listener.Fd(), POLLIN, 0};
            if (poll(&wait, 1, 5) > 0)
                close(listener.Accept());
        }
    });
    ASSERT_TRUE(mDevice.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK());
    const KyResult refused = mDevice.Connect(KyString("127.0.0.1"));
    stop = true;
    full.join();
    EXPECT_EQ(refused.GetCode(), KY_NOT_CONNECTED) << refused.GetDescription().GetAscii();
    EXPECT_NE(refused.GetDescription().str().find("takes no more"), std::string::npos)
        << refused.GetDescription().GetAscii();
    EXPECT_FALSE(mDevice.IsConnected());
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
