// SoftMessageChannel: sends EVENT and EVENTDATA commands to the controller's message channel
// destination (MCDA, MCP) and waits for each acknowledge, retrying as MCTT and MCRC say.
//
// A destination named with MCP_TCP_CONNECTION_MASK is the host's TCP connection to the device
// (SoftTcpServer) from that address and port that claimed the token in MC_TCP_TOKEN (written
// before the naming): the channel takes it when MCDA or MCP is written,
// and events go over it and no other; once it has ended they fail (KY_NOT_CONNECTED) and none
// goes by UDP, until a destination is named again. Without the bit events go by UDP and no
// connection is looked at: a UDP port and a TCP port of one number are different sockets, of
// other programs perhaps.
#pragma once

#include <memory>
#include <mutex>

#include "ky/virtualdevice/IKyMessageChannel.h"
#include "gvcp/SoftControlPrivilege.h"
#include "tcp/SoftTcpServer.h"
#include "registers/SoftDeviceRegisters.h"
#include "SoftDeviceStatistics.h"
#include "registers/SoftRegisterMap.h"
#include "gev/UdpSocket.h"

namespace ky::soft {

class SoftMessageChannel : public IKyMessageChannel
{
public:
    SoftMessageChannel(SoftRegisterMap &map, SoftControlPrivilege &privilege,
                       SoftDeviceStatistics &statistics, SoftDeviceContext &context)
        : mMap(map), mPrivilege(privilege), mStatistics(statistics), mContext(context)
    { }

    // Opens the sending socket on the device's address; its port shows in MCSP.
    KyResult Open(uint32_t ip);
    // Sends from ip from now on, the address the device answers on after a FORCEIP: a camera's
    // events leave from its current address, and a controller takes them from no other. The
    // event in flight ends first, on the socket it left from; the port stays where it is free
    // there, and MCSP reads the one in use.
    KyResult Rebind(uint32_t ip);
    void Close();
    uint16_t SourcePort() const { return mSocket.LocalPort(); }
    // The device's TCP transport, where a destination may be a connection; before Open.
    void SetTcp(SoftTcpServer *tcp) { mTcp = tcp; }
    // Has writes of MCDA and MCP name the destination; once the bootstrap registers are in the map.
    KyResult WireRegisters();
    // Takes the destination that MCDA and MCP hold now (judged afresh, see above): on their
    // writes, and when the device clears them.
    void NameDestination();

    KyResult FireEvent(uint16_t aEventID, uint64_t aBlockID = 0, uint16_t aChannelIndex = 0xFFFF) override;
    KyResult FireEvent(uint16_t aEventID, uint8_t *aData, uint32_t aDataLength, uint64_t aBlockID = 0,
                       uint16_t aChannelIndex = 0xFFFF) override;
    bool IsOpened() override;

private:
    // The destination's connection, where it was named over TCP.
    struct TcpRoute
    {
        bool chosen = false;
        std::weak_ptr<SoftTcpLink> link;  // the server keeps it while it is open
    };

    bool Destination(uint32_t &ip, uint16_t &port);
    KyResult SendAndWait(const ky::gev::Packet &packet, uint16_t requestId, ky::gev::Command ackCode);
    uint16_t NextRequestId();

    SoftRegisterMap &mMap;
    SoftControlPrivilege &mPrivilege;
    SoftDeviceStatistics &mStatistics;
    SoftDeviceContext &mContext;
    std::mutex mMutex;  // one event in flight
    ky::gev::UdpSocket mSocket;
    uint32_t mBoundIp = 0;  // under mMutex
    SoftTcpServer *mTcp = nullptr;
    uint16_t mRequestId = 0;
    std::mutex mRouteMutex;  // the route and its naming; never held while an event waits
    TcpRoute mTcpRoute;
};

}  // namespace ky::soft
