/*
 * Opens the stream's own control socket, connected to the device, and sends PACKETRESEND requests
 * for missing packet ranges. Request first asks Allowed, which keeps a fixed table of recent
 * blocks and how often each range start was requested. It then tries the controlling connection's
 * socket through GevChannelRecord, and falls back to the stream's own socket when that fails or
 * has no route. Request sends nothing until Open has succeeded.
 */
#include "gvsp/GvcpResendSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "ky/base/KyEnums.h"
#include "gev/Gvcp.h"
#include "internal/GevChannelRecord.h"

namespace ky::gev {

KyResult GvcpResendSender::Open(const std::string &localAddress, const std::string &deviceAddress,
                                uint16_t devicePort, uint16_t channel)
{
    // Reopening drops the previous socket and forgets every block asked for before.
    Close();
    mAskedUsed = 0;
    mAskedNext = 0;
    // Room for the largest (extended) resend command is reserved once, so building a request later
    // need not grow the packet.
    mPacket.reserve(GVCP_HEADER_SIZE + PACKETRESEND_EXTENDED_PAYLOAD_SIZE);
    mChannel = channel;
    sockaddr_in device{};
    KyResult result = gev::UdpSocket::MakeAddress(deviceAddress, devicePort, device);
    if (result.IsFailure())
        return result;
    // Port 0 lets the system pick any free local port.
    result = mSocket.Open(localAddress, 0);
    if (result.IsFailure())
        return result;
    // A connected UDP socket: the kernel picks the route now, and sends need no address.
    sockaddr_in local{};
    result = mSocket.Connect(device, local);
    if (result.IsFailure()) {
        mSocket.Close();
        // Connect reports a missing route as KY_NOT_CONNECTED; any other failure is worded as not
        // reading the local address.
        const bool noRoute = result.GetCode() == KY_NOT_CONNECTED;
        return KyResult(result.GetCode(),
                        KyString(noRoute ? "no route from this host to " + deviceAddress
                                         : "cannot read the local address of the route to " + deviceAddress));
    }
    // Kept in host byte order, the form GevChannelRecord is asked with, together with the channel.
    mDeviceIp = ntohl(device.sin_addr.s_addr);
    char text[INET_ADDRSTRLEN] = {};
    // local now holds the address the kernel chose for the route to the device.
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    mRouteAddress = text;
    return KyResult();
}

// Looks up the block first; an unknown block claims an entry, and its range starts are then
// counted separately.
bool GvcpResendSender::Allowed(uint64_t blockId, uint32_t firstPacketId)
{
    Asked *asked = nullptr;
    for (size_t i = 0; i < mAskedUsed && asked == nullptr; ++i) {
        if (mAsked[i].blockId == blockId)
            asked = &mAsked[i];
    }
    if (asked == nullptr) {
        // A new block takes a free entry, else that of the oldest block asked for.
        if (mAskedUsed < kRememberedBlocks) {
            asked = &mAsked[mAskedUsed++];
        } else {
            // Entries are filled in order, so mAskedNext cycling 0..31 always evicts the block
            // that entered the table earliest.
            asked = &mAsked[mAskedNext];
            mAskedNext = (mAskedNext + 1) % kRememberedBlocks;
        }
        asked->blockId = blockId;
        asked->starts = 0;
    }
    size_t start = 0;
    while (start < asked->starts && asked->firstPacketId[start] != firstPacketId)
        ++start;
    if (start == asked->starts) {
        // A block asked for at more starts than the table holds is bounded by the receiver's
        // rounds alone: its further starts are not counted.
        if (asked->starts == kRememberedStarts)
            return true;
        asked->firstPacketId[start] = firstPacketId;
        asked->times[start] = 0;
        ++asked->starts;
    }
    // With mMaximumRetries 3, a start is let through at counts 0, 1, 2 and 3 (the first request
    // plus three retries) and refused once the count reaches 4.
    if (asked->times[start] > mMaximumRetries)
        return false;
    ++asked->times[start];
    return true;
}

void GvcpResendSender::Request(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId)
{
    if (!mSocket.IsOpen())
        return;
    if (!Allowed(blockId, firstPacketId))
        return;
    // The controller's socket is tried first; a request it sends counts in both totals.
    switch (device::GevChannelRecord::Instance().SendResend(mDeviceIp, mChannel, blockId, firstPacketId,
                                                            lastPacketId)) {
    case device::GevChannelRecord::Outcome::Sent:
        ++mSent;
        ++mSentByController;
        return;
    case device::GevChannelRecord::Outcome::Failed:  // the controller's socket is full: try our own
    case device::GevChannelRecord::Outcome::NoRoute:
        break;
    }
    // 0 is skipped when the 16-bit id wraps, so 65535 is followed by 1.
    if (++mRequestId == 0)
        mRequestId = 1;
    const gev::PacketResendCmd command =
        gev::MakePacketResend(mRequestId, mChannel, blockId, firstPacketId, lastPacketId);
    // A command that fails to encode is dropped, yet Allowed has already counted it.
    if (gev::Build(command, mPacket) != gev::CodecError::Ok)
        return;
    // Counted only when the whole datagram went out.
    if (mSocket.Send(mPacket.data(), mPacket.size(), true) == static_cast<ssize_t>(mPacket.size()))
        ++mSent;
}

}  // namespace ky::gev
