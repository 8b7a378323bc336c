// Which TCP connection carries the soft device's message channel (events): the one its controller
// named as a TCP destination (MCP_TCP_CONNECTION_MASK), taken at the naming and kept while it
// lasts. A UDP message channel stays on UDP: another program's TCP connection from the host's
// message port number, made while events flow or before the destination is named anew, gets no
// byte of them and the host every event; nor do the host's own control and message connections
// take a UDP channel whose port has their number. Once the named connection has ended, events
// fail rather than go by UDP or to whoever connects next from its port, and a destination named
// anew is judged afresh: a connection or a UDP socket of that port then gets the events. A
// connection of another host than the controller's gets no event, whatever the registers name; nor
// does another program's connection on the controller's host from the port the registers name,
// without the token the controller's connection claimed. Over UDP, another program on the
// device's address that sends events to the host's message port from a port of its own gets no
// acknowledge, none of its events is handed out, and the host loses none of the device's, whatever
// request ids it sends. The kit's own TCP message channel is checked in stream_tcp_transport_test.
#include "TcpTransportHarness.h"
#include "gev/GvcpMessages.h"
#include "gev/UdpSocket.h"

#include <future>

namespace {

using namespace tcp_test;
using ky::gev::Packet;

// A place where the device's events may arrive in a test: takes the next packet within the
// bound, and sends an acknowledge back the way it came.
struct EventTaker
{
    std::function<bool(Packet &)> take;
    std::function<void(const Packet &)> answer;
};

EventTaker TakerOn(ky::gev::UdpSocket &socket)
{
    auto from = std::make_shared<ky::gev::DatagramInfo>();
    return {[&socket, from](Packet &packet) {
                packet.resize(ky::gev::GVCP_MAX_PACKET_SIZE);
                const ssize_t got = socket.WaitReadable(static_cast<int>(kWaitMs)) > 0
                                        ? socket.Receive(packet.data(), packet.size(), from.get())
                                        : -1;
                packet.resize(got > 0 ? static_cast<size_t>(got) : 0);
                return got > 0;
            },
            [&socket, from](const Packet &ack) {
                (void)socket.SendTo(ack.data(), ack.size(), from->sourceIp, from->sourcePort);
            }};
}

EventTaker TakerOn(RawPeer &peer)
{
    return {[&peer](Packet &packet) { return peer.ReadFrame(packet); },
            [&peer](const Packet &ack) { peer.Send(Framed(ack)); }};
}

class MessageBinding : public TcpTransport
{
protected:
    // Connects the host (see Connect) and waits until its message channel is named.
    void ConnectHost(bool overTcp)
    {
        Connect(overTcp);
        if (HasFatalFailure())
            return;
        mEvents = mCamera.GetMessagingChannel();
        ASSERT_NE(mEvents, nullptr);
        ASSERT_TRUE(WaitFor([&] { return mEvents->IsOpened(); }));
        uint32_t mcp = 0;
        ASSERT_TRUE(mDevice.ReadRegister(ky::gev::MCP_OFFSET, mcp).IsOK());
        EXPECT_EQ((mcp & ky::gev::MCP_TCP_CONNECTION_MASK) != 0, overTcp) << "named over TCP";
        mHostPort = static_cast<uint16_t>(mcp & ky::gev::MCP_HOST_PORT_MASK);
        // An event waits up to 3 s for its acknowledge (3 tries), for a taker off the processor.
        ASSERT_TRUE(mDevice.WriteRegister(ky::gev::MCTT_OFFSET, 1000).IsOK());
    }

    // Names the message channel's destination, as the kit's controller does: MCDA, the token its
    // connection claimed (where given), then MCP.
    void Name(uint16_t port, bool overTcp, uint32_t address = kLoopback, uint32_t token = 0)
    {
        ASSERT_TRUE(mDevice.WriteRegister(ky::gev::MCDA_OFFSET, address).IsOK());
        if (token != 0) {
            ASSERT_TRUE(mDevice.WriteRegister(ky::gev::MC_TCP_TOKEN_OFFSET, token).IsOK());
        }
        ASSERT_TRUE(
            mDevice
                .WriteRegister(ky::gev::MCP_OFFSET, port | (overTcp ? ky::gev::MCP_TCP_CONNECTION_MASK : 0))
                .IsOK());
    }

    // Fires the next event, which `taker` takes and acknowledges; the fire's result.
    KyResult FireTakenBy(const EventTaker &taker)
    {
        const uint16_t id = mNextId++;
        IKyMessageChannel *events = mEvents;
        auto fired = std::async(std::launch::async, [events, id] { return events->FireEvent(id); });
        Packet packet, ack;
        ky::gev::EventCmd event;
        if (taker.take(packet) &&
            ky::gev::Parse(packet.data(), packet.size(), event) == ky::gev::CodecError::Ok &&
            event.events.size() == 1 && event.events[0].eventId == id) {
            ky::gev::Build(
                ky::gev::EventAck{ky::gev::AckHeader{ky::gev::Status::SUCCESS, ky::gev::Command::EVENT_ACK, 0,
                                                     event.header.requestId}},
                ack);
            taker.answer(ack);
        } else {
            ADD_FAILURE() << "event " << id << " did not come";
        }
        return fired.get();
    }

    // Fires `count` events, each acknowledged by the host.
    void FireToHost(int count)
    {
        for (int n = 0; n < count; ++n) {
            const KyResult fired = mEvents->FireEvent(mNextId);
            ASSERT_TRUE(fired.IsOK()) << "event " << mNextId << ": " << fired.GetDescription().GetAscii();
            mToHost.push_back(mNextId++);
        }
    }

    // The host's sink got every event fired to it, in order.
    void ExpectHostGotAll()
    {
        ASSERT_TRUE(WaitFor([&] { return mSink.Events().size() >= mToHost.size(); }));
        const auto received = mSink.Events();
        ASSERT_EQ(received.size(), mToHost.size());
        for (size_t i = 0; i < received.size(); ++i)
            EXPECT_EQ(received[i].first, mToHost[i]) << "event " << i;
    }

    IKyMessageChannel *mEvents = nullptr;
    uint16_t mHostPort = 0;  // the host's message channel port
    uint16_t mNextId = 0x9000;
    std::vector<uint16_t> mToHost;
};

TEST_F(MessageBinding, StrangerFromTheHostsMessagePortTakesNoEvent)
{
    ConnectHost(false);
    if (HasFatalFailure())
        return;
    for (const bool beforeNaming : {false, true}) {
        SCOPED_TRACE(beforeNaming ? "connected before the destination is named anew"
                                  : "connected while events flow");
        FireToHost(2);
        RawPeer stranger(0, mHostPort);  // TCP, from the number of the host's UDP port
        ASSERT_TRUE(stranger.connected);
        if (beforeNaming)
            Name(mHostPort, false);
        FireToHost(5);
        EXPECT_EQ(stranger.Unread(), 0u);
        stranger.Abort();  // frees the port number for the next case
    }
    FireToHost(2);
    ExpectHostGotAll();
}

TEST_F(MessageBinding, EventsFromAnotherPortOfTheDevicesAddressAreNotTaken)
{
    ConnectHost(false);
    if (HasFatalFailure())
        return;
    constexpr uint16_t kStrangersEvent = 0x7777;
    const struct
    {
        const char *name;
        ky::gev::Command command;
    } cases[] = {{"EVENT", ky::gev::Command::EVENT_CMD}, {"EVENTDATA", ky::gev::Command::EVENTDATA_CMD}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ky::gev::UdpSocket stranger;  // the device's address, a port of its own
        ASSERT_TRUE(stranger.Open(kLoopback, 0).IsOK());
        const auto send = [&](uint16_t request) {
            Packet packet;
            ky::gev::EventItem item;
            item.eventId = kStrangersEvent;
            if (c.command == ky::gev::Command::EVENT_CMD) {
                ky::gev::EventCmd event;
                event.header.requestId = request;
                event.header.flags = ky::gev::FLAG_ACK_REQUIRED;
                event.events.push_back(item);
                ASSERT_EQ(ky::gev::Build(event, packet), ky::gev::CodecError::Ok);
            } else {
                ky::gev::EventDataCmd event;
                event.header.requestId = request;
                event.header.flags = ky::gev::FLAG_ACK_REQUIRED;
                event.event = item;
                event.data = {1, 2, 3, 4};
                ASSERT_EQ(ky::gev::Build(event, packet), ky::gev::CodecError::Ok);
            }
            ASSERT_EQ(stranger.SendTo(packet.data(), packet.size(), kLoopback, mHostPort),
                      ssize_t(packet.size()));
        };
        // The last with the request id of the device's next event (the soft device numbers them
        // from 1): a host that took it would drop the device's event as a repeat.
        for (uint16_t request = 1; request <= 16; ++request)
            send(request);
        send(static_cast<uint16_t>(mToHost.size() + 1));
        // The host serves its port in order: the device's events come after the stranger's.
        FireToHost(5);
        ExpectHostGotAll();
        uint8_t datagram[ky::gev::GVCP_MAX_PACKET_SIZE];
        EXPECT_LT(stranger.Receive(datagram, sizeof datagram), 0) << "the stranger's event was acknowledged";
    }
    for (const auto &event : mSink.Events())
        EXPECT_NE(event.first, kStrangersEvent) << "the stranger's event was handed out";
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
}

TEST_F(MessageBinding, ConnectionOfAnotherHostNamedOverTcpTakesNoEvent)
{
    ConnectHost(true);
    if (HasFatalFailure())
        return;
    FireToHost(2);
    // A connection of another host than the controller's, whose end the registers name.
    RawPeer stranger(kOtherHost);
    ASSERT_TRUE(stranger.connected);
    Name(stranger.LocalPort(), true, kOtherHost);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(mEvents->FireEvent(mNextId++).GetCode(), KY_NOT_CONNECTED) << "event " << n;
    EXPECT_EQ(stranger.Unread(), 0u);
    Name(mHostPort, true);
    FireToHost(2);
    ExpectHostGotAll();
}

TEST_F(MessageBinding, StrangerOnTheControllersHostHoldingTheNamedPortTakesNoEvent)
{
    ConnectHost(true);
    if (HasFatalFailure())
        return;
    for (const StrangerCase &c : kStrangersOnTheHost) {
        SCOPED_TRACE(c.name);
        FireToHost(2);
        RawPeer stranger;  // the controller's host, a port this process's host does not hold
        ASSERT_NO_FATAL_FAILURE(ReadyStranger(stranger, c));
        // The controller names the stranger's port over TCP; the token is its own connection's.
        Name(stranger.LocalPort(), true);
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(mEvents->FireEvent(mNextId++).GetCode(), KY_NOT_CONNECTED) << "event " << n;
        EXPECT_EQ(stranger.Unread(), 0u);
        Name(mHostPort, true);
        FireToHost(2);
        EXPECT_EQ(stranger.Unread(), 0u);
        stranger.Abort();
    }
    ExpectHostGotAll();
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
}

TEST_F(MessageBinding, HostsOwnConnectionsPortsAreNoUdpMessageDestination)
{
    ConnectHost(true);
    std::vector<NamedPort> cases;
    if (!HasFatalFailure())
        HostOwnPorts(cases);
    if (HasFatalFailure())
        return;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ky::gev::UdpSocket where;
        ASSERT_TRUE(where.Open(kLoopback, c.port).IsOK());
        Name(c.port, false);
        for (int n = 0; n < 3; ++n) {
            const KyResult fired = FireTakenBy(TakerOn(where));
            EXPECT_TRUE(fired.IsOK()) << fired.GetDescription().GetAscii();
        }
    }
    EXPECT_TRUE(mSink.Events().empty());
    EXPECT_TRUE(mDevice.IsConnected());
    EXPECT_EQ(mSink.linkLosses, 0);
}

TEST_F(MessageBinding, EndedConnectionPassesToNobodyUntilADestinationIsNamedAnew)
{
    ConnectHost(true);
    if (HasFatalFailure())
        return;
    const struct
    {
        const char *name;
        bool overTcp;
    } cases[] = {{"named anew: the newcomer's connection", true},
                 {"named anew: a UDP socket of that port number", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<RawPeer>();
        ASSERT_TRUE(first->connected);
        const uint32_t firstToken = ky::gev::NewTcpClaimToken();
        first->ExpectClaimed(firstToken);
        const uint16_t port = first->LocalPort();
        Name(port, true, kLoopback, firstToken);
        const KyResult fired = FireTakenBy(TakerOn(*first));
        EXPECT_TRUE(fired.IsOK()) << fired.GetDescription().GetAscii();
        first->Abort();
        ky::gev::UdpSocket where;  // where events went by UDP
        ASSERT_TRUE(where.Open(kLoopback, port).IsOK());
        EXPECT_FALSE(mEvents->FireEvent(mNextId++).IsOK()) << "its connection ended";
        RawPeer newcomer(0, port);
        ASSERT_TRUE(newcomer.connected);
        // It claims the connection with the token the registers still hold: no naming, no taking.
        newcomer.ExpectClaimed(firstToken);
        EXPECT_FALSE(mEvents->FireEvent(mNextId++).IsOK()) << "a newcomer from its port, not named";
        EXPECT_EQ(newcomer.Unread(), 0u);
        uint8_t datagram[ky::gev::GVCP_MAX_PACKET_SIZE];
        EXPECT_LT(where.Receive(datagram, sizeof datagram), 0) << "an event went by UDP";
        Name(port, c.overTcp);
        const KyResult named = FireTakenBy(c.overTcp ? TakerOn(newcomer) : TakerOn(where));
        EXPECT_TRUE(named.IsOK()) << named.GetDescription().GetAscii();
        if (!c.overTcp) {
            EXPECT_EQ(newcomer.Unread(), 0u);
        }
        newcomer.Abort();
    }
}

}  // namespace
