// GvcpResendSender: asks the device for missing GVSP packets with PACKETRESEND commands (no
// acknowledge). When this process controls the device, the requests leave from the controlling
// connection's socket (GevChannelRecord), which even a device that takes commands only from its
// primary application accepts; otherwise from the stream's own control socket, which also finds
// the local address that the route to the device leaves from.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ky/base/KyResult.h"
#include "gev/Gvcp.h"
#include "gev/UdpSocket.h"

namespace ky::gev {

class GvcpResendSender
{
public:
    // Binds to localAddress (empty: any) and connects to the device's control port.
    // KY_INVALID_PARAMETER for a bad address text, KY_NOT_CONNECTED when no route leads there.
    KyResult Open(const std::string &localAddress, const std::string &deviceAddress, uint16_t devicePort,
                  uint16_t channel);
    void Close() { mSocket.Close(); }
    // The local address of the route to the device (dotted text).
    const std::string &RouteAddress() const { return mRouteAddress; }

    // Sends one request unless the packet range was asked for too often already. Called from
    // the receive thread only.
    void Request(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId);

    // How many times one packet may be asked for after its first request.
    void SetMaximumRetries(uint32_t retries) { mMaximumRetries = retries; }
    uint64_t RequestsSent() const { return mSent; }
    // Of the requests sent, those that left from the controlling connection's socket.
    uint64_t RequestsSentByController() const { return mSentByController; }

private:
    bool Allowed(uint64_t blockId, uint32_t firstPacketId);

    gev::UdpSocket mSocket;
    std::string mRouteAddress;
    uint32_t mDeviceIp = 0;  // host byte order
    uint16_t mChannel = 0;
    uint16_t mRequestId = 0;
    std::atomic<uint32_t> mMaximumRetries{3};
    std::atomic<uint64_t> mSent{0};
    std::atomic<uint64_t> mSentByController{0};
    // Times each range start was asked for, for the last blocks that needed resends: in tables
    // made once, so that the receive thread asks without allocating (a loaded machine asks on
    // many frames).
    static constexpr size_t kRememberedBlocks = 32;
    static constexpr size_t kRememberedStarts = 64;  // a round asks for 64 ranges at most
    struct Asked
    {
        uint64_t blockId = 0;
        size_t starts = 0;
        std::array<uint32_t, kRememberedStarts> firstPacketId{};
        std::array<uint32_t, kRememberedStarts> times{};
    };
    std::array<Asked, kRememberedBlocks> mAsked{};
    size_t mAskedUsed = 0;
    size_t mAskedNext = 0;  // the entry the next new block takes once all are used
    gev::Packet mPacket;    // the request, built in place
};

}  // namespace ky::gev
