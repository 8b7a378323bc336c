// SoftControlPrivilege: which controller holds the control channel (a peer: its transport, IP
// address and port), with what access, and when it was last heard from.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <tuple>

#include "ky/base/KyEnums.h"
#include "gev/Gvcp.h"

namespace ky::soft {

enum class SoftTransport : uint8_t { Udp, Tcp };

// Who sent a command. A TCP connection and a UDP socket of one port number are different peers:
// any program of the host may bind the other transport's socket on the controller's port number.
struct SoftPeer
{
    uint32_t ip = 0;  // host order
    uint16_t port = 0;
    SoftTransport transport = SoftTransport::Udp;
    bool operator==(const SoftPeer &other) const
    {
        return ip == other.ip && port == other.port && transport == other.transport;
    }
    bool operator!=(const SoftPeer &other) const { return !(*this == other); }
    bool operator<(const SoftPeer &other) const
    {
        return std::tie(ip, port, transport) < std::tie(other.ip, other.port, other.transport);
    }
};

class SoftControlPrivilege
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Change { None, Connected, Disconnected, Updated };

    // Reads: refused only while another controller holds exclusive access.
    bool MayRead(const SoftPeer &peer);
    // Writes: only the controller may write.
    bool MayWrite(const SoftPeer &peer);
    // PACKETRESEND: while an application holds control (exclusive or not), it may ask for the
    // packets it misses from its control socket and from any other socket of its host (a receiver
    // beside the controller), and so may the stream channel's destination (streamDestinationIp,
    // 0 for none): resends go to that destination anyway. Other peers are refused. Without a
    // controller anyone may ask.
    bool MayRequestResend(const SoftPeer &peer, uint32_t streamDestinationIp);
    // A CCP write from a peer. SUCCESS with the change it made, or ACCESS_DENIED while another
    // controller holds control.
    ky::gev::Status WriteCcp(const SoftPeer &peer, uint32_t value, Change &change);
    // Any command from the controller counts as its heartbeat.
    void Heard(const SoftPeer &peer);
    // True once when the controller has been silent longer than the timeout; control is then released.
    bool ExpireIfSilent(std::chrono::milliseconds timeout);
    // Whether a controller has been silent longer than the timeout (nothing changes).
    bool SilentLongerThan(std::chrono::milliseconds timeout);
    void Release();

    bool HasController();
    // Whether the peer holds control.
    bool IsController(const SoftPeer &peer);
    // The peer that holds control; address 0 when none does.
    SoftPeer HeldBy();
    SoftPeer Controller();
    KyAccessType Access();

private:
    std::mutex mMutex;
    bool mHeld = false;
    SoftPeer mController;
    uint32_t mCcp = 0;
    Clock::time_point mLastHeard;
};

}  // namespace ky::soft
