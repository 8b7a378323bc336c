/*
 * Holds broadcast-enabled UDP sockets for sending GVCP packets and gathering answers: one per host
 * adapter that has an address, bound to its first address, or a single socket bound to any address
 * when built without adapters. SendTo sends to one IP through every socket, while SendToAll sends
 * per adapter to broadcast addresses or, where broadcast is not possible, to the adapter's own
 * addresses. Collect then waits on all sockets until the handler accepts an answer, the deadline
 * passes or the wait is interrupted.
 */
#include "AdapterSockets.h"

#include <vector>

#include "ky/WaitSlices.h"

namespace ky {
namespace device {

namespace {
using Clock = std::chrono::steady_clock;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

const std::vector<HostAdapter> &NoAdapters()
{
    static const std::vector<HostAdapter> none;
    return none;
}

// Out of one adapter: the adapter index picks the outgoing adapter for a broadcast without
// binding the socket to the device, so answers that the kernel delivers locally (through lo)
// still reach it.
void SendThrough(const gev::UdpSocket &socket, unsigned int ifindex, uint32_t destination,
                 const gev::Packet &packet)
{
    (void)socket.SendTo(packet.data(), packet.size(), destination, gev::GVCP_PORT,
                        ifindex);  // UDP: no promise
}
}  // namespace

AdapterSockets::AdapterSockets(const std::vector<HostAdapter> &adapters) : mAdapters(adapters)
{
    // Adapters without addresses get no socket, and sockets that fail to open are dropped without
    // error.
    for (size_t i = 0; i < adapters.size(); ++i)
        if (!adapters[i].addresses.empty())
            Open(i, adapters[i].addresses.front().ip);
}

// Tagged adapter 0 while mAdapters is empty, so SendToAll skips it.
AdapterSockets::AdapterSockets() : mAdapters(NoAdapters()) { Open(0, gev::UdpSocket::ANY_IP); }

void AdapterSockets::Open(size_t adapter, uint32_t bindIp)
{
    gev::UdpSocket::Options options;
    options.broadcast = true;
    auto socket = std::make_unique<gev::UdpSocket>();
    if (socket->Open(bindIp, 0, options).IsOK())
        mSockets.push_back({adapter, std::move(socket)});
}

void AdapterSockets::SendTo(uint32_t ip, const gev::Packet &packet)
{
    // Interface index 0 leaves the choice of adapter to routing.
    for (const Entry &entry : mSockets)
        SendThrough(*entry.socket, 0, ip, packet);
}

void AdapterSockets::SendToAll(const gev::Packet &packet, bool subnetBroadcast)
{
    for (const Entry &entry : mSockets) {
        if (entry.adapter >= mAdapters.size())
            continue;  // the socket of SendTo, not tied to an adapter
        const HostAdapter &adapter = mAdapters[entry.adapter];
        if (adapter.loopback || !adapter.broadcast) {
            for (const HostAddress &address : adapter.addresses)
                SendThrough(*entry.socket, adapter.index, address.ip, packet);
            continue;
        }
        SendThrough(*entry.socket, adapter.index, kLimitedBroadcast, packet);
        if (subnetBroadcast)
            for (const HostAddress &address : adapter.addresses)
                if (address.mask != 0 && address.mask != 0xFFFFFFFFu)
                    SendThrough(*entry.socket, adapter.index, address.ip | ~address.mask, packet);
    }
}

AdapterSockets::CollectEnd AdapterSockets::Collect(std::chrono::milliseconds timeout,
                                                   const AnswerHandler &onAnswer)
{
    // With no socket there is nothing to wait on, so this counts as a timeout at once.
    if (mSockets.empty())
        return CollectEnd::TimedOut;
    std::vector<const gev::UdpSocket *> sockets;
    for (const Entry &entry : mSockets)
        sockets.push_back(entry.socket.get());
    std::unique_ptr<bool[]> ready(new bool[sockets.size()]);
    const Clock::time_point deadline = Clock::now() + timeout;
    uint8_t buffer[2048];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return CollectEnd::TimedOut;
        // In slices where the host may interrupt the wait (ky/WaitSlices.h).
        const uint32_t slice = ky::base::WaitSlices::Slice(static_cast<uint32_t>(left.count()) + 1, 0);
        const int found = gev::UdpSocket::WaitReadable(sockets.data(), sockets.size(),
                                                       static_cast<int>(slice), ready.get());
        // A wait error, or an empty wait with an interruption flagged, ends collection as
        // Interrupted.
        if (found < 0 || (found == 0 && ky::base::WaitSlices::Interrupted()))
            return CollectEnd::Interrupted;
        for (size_t i = 0; found > 0 && i < sockets.size(); ++i) {
            if (!ready[i])
                continue;
            const ssize_t received = sockets[i]->Receive(buffer, sizeof buffer);
            if (received <= 0)
                continue;
            // Index i of sockets matches mSockets, since both follow one order; a true return from
            // the handler ends collection.
            if (onAnswer(mSockets[i].adapter, buffer, static_cast<size_t>(received)))
                return CollectEnd::Done;
        }
    }
}

}  // namespace device
}  // namespace ky
