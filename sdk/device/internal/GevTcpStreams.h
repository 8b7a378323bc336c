// GevTcpStreams: the TCP stream connections this process holds to devices (a KyStreamGEV with
// the TCP data receiver), by the device's address and the connection's local address and port.
// A controller that names one of them as a stream channel's destination names it as a TCP
// destination (SCP_TCP_CONNECTION_MASK): the device then carries the channel over that connection
// and no other. An address and port alone name no connection: a UDP port and a TCP port of the
// same number belong to different sockets, of other programs perhaps.
//
// One registry per process, in libKyDevice as GevResendRoutes, so that libKyStream lists its
// connections where the controller looks. All members are safe on any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <tuple>

#include "ky/device/KyDeviceExport.h"

namespace ky {
namespace device {

class KY_DEVICE_API GevTcpStreams
{
public:
    // Addresses in host byte order.
    using Key = std::tuple<uint32_t, uint32_t, uint16_t>;  // device, local address, local port

    static GevTcpStreams &Instance();

    // A connection listed while the object lives (an empty one lists nothing).
    class Listing
    {
    public:
        Listing() = default;
        Listing(uint32_t deviceIp, uint32_t localIp, uint16_t localPort);
        ~Listing();
        Listing(Listing &&other) noexcept;
        Listing &operator=(Listing &&other) noexcept;
        Listing(const Listing &) = delete;
        Listing &operator=(const Listing &) = delete;

    private:
        void Leave();
        Key mKey{};
        bool mListed = false;
    };

    // Whether a stream of this process receives from deviceIp over a TCP connection whose local
    // end is localIp:localPort.
    bool Holds(uint32_t deviceIp, uint32_t localIp, uint16_t localPort) const;

private:
    GevTcpStreams() = default;

    mutable std::mutex mMutex;
    std::multiset<Key> mListed;
};

}  // namespace device
}  // namespace ky
