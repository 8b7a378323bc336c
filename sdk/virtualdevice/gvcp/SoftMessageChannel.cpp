/*
 * Sends EVENT and EVENTDATA commands to the destination the controller named and blocks each
 * caller until the matching acknowledge arrives or every retry has timed out. Open and Rebind
 * manage the UDP sending socket under mMutex. WireRegisters hooks writes of MCDA and MCP to
 * NameDestination, which resolves the TCP route under mRouteMutex, and hooks reads of MCSP to the
 * live source port. Both FireEvent overloads build and send under mMutex, so only one event is in
 * flight at a time. SendAndWait copies the route once, sends over the TCP link or by UDP, and
 * keeps only the acknowledge whose code and id match.
 */
#include "gvcp/SoftMessageChannel.h"

#include <algorithm>
#include <chrono>

#include "ky/device/KyGevConstants.h"

namespace ky::soft {

using namespace ky::gev;

namespace {

UdpSocket::Options SocketOptions()
{
    UdpSocket::Options options;
    options.broadcast = true;  // a controller may name a broadcast destination
    // Receive runs only after WaitReadable reported data, so a read never has to block.
    options.nonBlocking = true;
    return options;
}

}  // namespace

KyResult SoftMessageChannel::Open(uint32_t ip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBoundIp = ip;
    return mSocket.Open(ip, 0, SocketOptions());
}

KyResult SoftMessageChannel::Rebind(uint32_t ip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A closed socket has nothing to move, and the same address keeps the socket and its port;
    // both cases return OK without change.
    if (!mSocket.IsOpen() || ip == mBoundIp) {
        return KyResult(KY_OK);
    }
    const KyResult result = mSocket.Rebind(ip, SocketOptions());
    if (result.IsOK()) {
        // Recorded only on success, so after a failed rebind a later call for the same address
        // tries again.
        mBoundIp = ip;
    }
    return result;
}

void SoftMessageChannel::Close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSocket.Close();
}

KyResult SoftMessageChannel::WireRegisters()
{
    SoftRegister *mcda = mMap.Find(MCDA_OFFSET);
    SoftRegister *mcp = mMap.Find(MCP_OFFSET);
    if (mcda == nullptr || mcp == nullptr) {
        return KyResult(KY_GENERIC_ERROR, "the message channel has no bootstrap registers");
    }
    // The same hook goes in the last slot of both registers, so whichever of the two is written
    // last decides the route.
    auto named = [this](SoftRegister &) { NameDestination(); };
    mcda->SetHooks(nullptr, nullptr, named);
    mcp->SetHooks(nullptr, nullptr, named);
    if (SoftRegister *mcsp = mMap.Find(MCSP_OFFSET)) {
        // The value is refreshed on each read, so after a Rebind that had to change port MCSP
        // shows the port in use, not the constant the bootstrap stored.
        mcsp->SetHooks([this](SoftRegister &reg) { reg.SetRawU32(SourcePort()); }, nullptr, nullptr);
    }
    return KyResult(KY_OK);
}

void SoftMessageChannel::NameDestination()
{
    // Reading both registers and taking the route is one step, so that the write whose reaction
    // comes last names the last values of both.
    std::lock_guard<std::mutex> lock(mRouteMutex);
    SoftRegister *mcda = mMap.Find(MCDA_OFFSET);
    SoftRegister *mcp = mMap.Find(MCP_OFFSET);
    const uint32_t ip = mcda != nullptr ? mcda->GetRawU32() : 0;
    const uint32_t port = mcp != nullptr ? mcp->GetRawU32() : 0;
    SoftRegister *token = mMap.Find(MC_TCP_TOKEN_OFFSET);
    const uint16_t hostPort = static_cast<uint16_t>(port & MCP_HOST_PORT_MASK);
    TcpRoute route;
    // A TCP bit with host port 0 chooses no route; Destination then refuses port 0 as well.
    route.chosen = (port & MCP_TCP_CONNECTION_MASK) != 0 && hostPort != 0;
    // Without SetTcp the route is still chosen but has no link, so SendAndWait fails with
    // KY_NOT_CONNECTED and does not fall back to UDP.
    if (route.chosen && mTcp != nullptr) {
        // The connection that claimed the token written before the naming (see SoftTcpServer).
        route.link = mTcp->Find(ip, hostPort, token != nullptr ? token->GetRawU32() : 0);
    }
    // The whole route is replaced, so naming a destination without the bit drops any former
    // connection.
    mTcpRoute = std::move(route);
}

bool SoftMessageChannel::Destination(uint32_t &ip, uint16_t &port)
{
    SoftRegister *mcda = mMap.Find(MCDA_OFFSET);
    SoftRegister *mcp = mMap.Find(MCP_OFFSET);
    // Open only with the socket open, both registers present and a controller holding privilege; a
    // zero address or port also counts as closed.
    if (!mSocket.IsOpen() || mcda == nullptr || mcp == nullptr || !mPrivilege.HasController()) {
        return false;
    }
    ip = mcda->GetRawU32();
    port = static_cast<uint16_t>(mcp->GetRawU32() & MCP_HOST_PORT_MASK);
    return ip != 0 && port != 0;
}

bool SoftMessageChannel::IsOpened()
{
    uint32_t ip = 0;
    uint16_t port = 0;
    return Destination(ip, port);
}

uint16_t SoftMessageChannel::NextRequestId()
{
    // Wraps from 0xFFFF to 1 and skips 0; the first id handed out is 1.
    mRequestId = static_cast<uint16_t>(mRequestId == 0xFFFF ? 1 : mRequestId + 1);
    return mRequestId;
}

KyResult SoftMessageChannel::FireEvent(uint16_t aEventID, uint64_t aBlockID, uint16_t aChannelIndex)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!IsOpened()) {
        return KyResult(KY_STATE_ERROR, "the message channel is not open");
    }
    EventCmd command;
    command.header.requestId = NextRequestId();
    command.header.flags = FLAG_ACK_REQUIRED | (NeedsExtendedId(aBlockID) ? FLAG_EXTENDED_ID : 0);
    command.events.push_back(EventItem{aEventID, aChannelIndex, aBlockID, mContext.Timestamp()});
    Packet packet;
    Build(command, packet);
    mStatistics.Count(SoftDeviceStatistics::Events);
    return SendAndWait(packet, command.header.requestId, Command::EVENT_ACK);
}

KyResult SoftMessageChannel::FireEvent(uint16_t aEventID, uint8_t *aData, uint32_t aDataLength,
                                       uint64_t aBlockID, uint16_t aChannelIndex)
{
    const bool extended = NeedsExtendedId(aBlockID);
    const size_t limit = GVCP_MAX_PAYLOAD_SIZE - (extended ? EVENT_ITEM_EXTENDED_SIZE : EVENT_ITEM_SIZE);
    // Checked before taking mMutex, so a bad call fails at once instead of waiting behind an event
    // in flight.
    if (aData == nullptr || aDataLength == 0 || aDataLength % 4 != 0 || aDataLength > limit) {
        return KyResult(KY_INVALID_PARAMETER, KyString("event data must be 4 to ") + std::to_string(limit) +
                                                  " bytes, a multiple of 4; got " +
                                                  std::to_string(aDataLength));
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (!IsOpened()) {
        return KyResult(KY_STATE_ERROR, "the message channel is not open");
    }
    EventDataCmd command;
    command.header.requestId = NextRequestId();
    command.header.flags = FLAG_ACK_REQUIRED | (extended ? FLAG_EXTENDED_ID : 0);
    command.event = EventItem{aEventID, aChannelIndex, aBlockID, mContext.Timestamp()};
    command.data.assign(aData, aData + aDataLength);
    Packet packet;
    Build(command, packet);
    mStatistics.Count(SoftDeviceStatistics::EventDatas);
    return SendAndWait(packet, command.header.requestId, Command::EVENTDATA_ACK);
}

KyResult SoftMessageChannel::SendAndWait(const Packet &packet, uint16_t requestId, Command ackCode)
{
    uint32_t ip = 0;
    uint16_t port = 0;
    Destination(ip, port);
    SoftRegister *mctt = mMap.Find(MCTT_OFFSET);
    SoftRegister *mcrc = mMap.Find(MCRC_OFFSET);
    // Both values are clamped, MCTT to 10000 ms and MCRC to 100. With MCRC 3 the loop below sends
    // up to four times.
    const int timeoutMs =
        static_cast<int>(mctt ? std::min<uint32_t>(mctt->GetRawU32(), 10000) : MCTT_DEFAULT_MS);
    const uint32_t retries = mcrc ? std::min<uint32_t>(mcrc->GetRawU32(), 100) : MCRC_DEFAULT;
    TcpRoute route;
    {
        std::lock_guard<std::mutex> lock(mRouteMutex);
        route = mTcpRoute;
    }
    // Holding the shared pointer keeps the link alive for every attempt, even if the server drops
    // it meanwhile.
    const std::shared_ptr<SoftTcpLink> link = route.link.lock();
    if (route.chosen && (!link || link->socket.IsBroken())) {
        // By UDP the event would reach no receiver, or the wrong one.
        return KyResult(KY_NOT_CONNECTED,
                        "the TCP connection of the message channel's destination has ended");
    }
    // Retries reuse the same packet and request id, so an acknowledge of an earlier attempt still
    // matches.
    for (uint32_t attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0) {
            mStatistics.Count(SoftDeviceStatistics::EventRetries);
            mStatistics.CountMax(SoftDeviceStatistics::EventRetriesMax, attempt);
        }
        if (link) {
            link->socket.Send(packet.data(), packet.size());
        } else {
            mSocket.SendTo(packet.data(), packet.size(), ip, port);
        }
        // Each attempt gets a fresh deadline of the full timeout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // Only the acknowledge header is parsed; a longer TCP message is cut to these 64
            // bytes.
            uint8_t buffer[64];
            ssize_t size = -1;
            if (link) {
                Packet received;
                if (left <= 0 || !link->WaitAck(received, static_cast<int>(left))) {
                    break;
                }
                size = static_cast<ssize_t>(std::min(received.size(), sizeof(buffer)));
                std::copy(received.begin(), received.begin() + size, buffer);
            } else {
                if (left <= 0 || mSocket.WaitReadable(static_cast<int>(left)) <= 0) {
                    break;
                }
                size = mSocket.Receive(buffer, sizeof(buffer));
            }
            AckHeader ack;
            // A reply that fails to parse or carries another code or id is dropped, and waiting
            // goes on until the deadline.
            if (size > 0 && ParseAckHeader(buffer, static_cast<size_t>(size), ack) == CodecError::Ok &&
                ack.acknowledge == ackCode && ack.ackId == requestId) {
                // Any status other than SUCCESS ends the exchange at once, with no retry.
                return ack.status == Status::SUCCESS
                           ? KyResult(KY_OK)
                           : KyResult(KY_GENERIC_ERROR,
                                      KyString("the controller answered ") + StatusName(ack.status));
            }
        }
    }
    return KyResult(KY_TIMEOUT, "no acknowledge from the message channel destination");
}

}  // namespace ky::soft
