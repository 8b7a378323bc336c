// GvspSender: the streaming side of a soft device's stream channel.
//
// SendBlock sends one block (leader, payload packets, trailer) to the channel's destination on
// the caller's thread, in sendmmsg batches or paced by the inter-packet delay. The last blocks
// stay in a resend cache from which ServeResend answers packet resend requests (the GVCP server
// calls it on PACKETRESEND), from any thread. Test options make the sender drop a fraction of
// its first transmissions, or stop in the middle of a block, on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "streaming/GvspResendCache.h"
#include "ky/base/KyResult.h"
#include "gev/Gvsp.h"
#include "gev/GvspPacketBatch.h"
#include "gev/UdpSocket.h"

namespace ky::gev {

struct GvspSenderConfig
{
    std::string localAddress;  // empty: any
    uint16_t localPort = 0;    // 0: any
    std::string destinationAddress = "127.0.0.1";
    uint16_t destinationPort = 0;
    uint32_t packetSize = 1500;       // stream channel packet size, IP and UDP headers included
    uint32_t interPacketDelayNs = 0;  // pause between packets; 0 sends in batches
    bool extendedIds = false;
    size_t resendCacheBlocks = 4;  // 0: no resends, payload sent straight from the caller's memory
    // Older blocks stay for resends while this young, all within resendCacheBytes (the newest
    // block is always kept): see GvspResendCache.
    std::chrono::milliseconds resendCacheTime{0};
    size_t resendCacheBytes = SIZE_MAX;
    uint32_t sendBufferSize = 4u << 20;
    bool segmentationOffload = true;  // let the kernel cut runs of equal packets (UDP_SEGMENT)
};

// One block to send. The payload is copied into the resend cache unless keepAlive is given, in
// which case the sender keeps keepAlive (which must own data) as long as the block is cached.
struct GvspOutgoingBlock
{
    uint64_t blockId = 1;
    GvspLeader leader;  // payload type, timestamp, geometry; the parts of a multi-part block
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::shared_ptr<const void> keepAlive;
    uint32_t chunkLayoutId = 0;  // extended chunk payloads
};

struct GvspSenderCounters
{
    uint64_t blocksSent = 0;
    uint64_t packetsSent = 0;
    uint64_t packetsDroppedOnPurpose = 0;
    uint64_t resendRequests = 0;
    uint64_t packetsResent = 0;
    uint64_t resendsUnavailable = 0;
    uint64_t testPacketsSent = 0;
    uint64_t sendErrors = 0;
};

class GvspSender
{
public:
    GvspSender();
    ~GvspSender();
    GvspSender(const GvspSender &) = delete;
    GvspSender &operator=(const GvspSender &) = delete;

    KyResult Open(const GvspSenderConfig &config);
    void Close();
    bool IsOpen() const;
    uint16_t LocalPort() const;
    // Sends from localAddress from now on (the device's address after a FORCEIP), keeping the
    // port where it is free there. The block or resend in progress ends on the socket it began
    // on; the next one leaves from the new address. Nothing while closed.
    KyResult Rebind(const std::string &localAddress);

    // Channel settings may change between blocks (register writes on the device). overTcp: the
    // destination is the host's TCP connection from address:port that claimed `token` (see
    // SetTcpLinkLookup).
    KyResult SetDestination(const std::string &address, uint16_t port, bool overTcp = false,
                            uint32_t token = 0);
    KyResult SetPacketSize(uint32_t packetSize);
    void SetInterPacketDelay(uint32_t nanoseconds);
    void SetExtendedIds(bool extended);
    // How long blocks stay for resends (as the configuration's resendCache fields).
    void SetResendKeep(const GvspResendKeep &keep);

    KyResult SendBlock(const GvspOutgoingBlock &block);
    // Sends the packets firstPacketId..lastPacketId of a cached block again (lastPacketId past
    // the trailer means "to the end"). A block no longer cached, or a range outside it, is
    // answered with one header-only packet of status PacketUnavailable, and KY_NOT_FOUND. A
    // destination named over TCP gets nothing by UDP: not a packet, and KY_NOT_FOUND.
    KyResult ServeResend(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId);
    // A test packet of the channel's packet size, to the destination.
    KyResult SendTestPacket();

    // Where a destination named over TCP finds its connection (the device's TCP transport): the
    // connection for an address and port (host order) that claimed a token, null for none. It is
    // looked up once, when
    // the destination is named: that connection carries the blocks, whole, without drops on
    // purpose, and no other ever does; nothing is resent, and test packets stay on UDP. With none
    // there, or once it has ended, a block fails (KY_NOT_CONNECTED, a send error) rather than
    // going by UDP, until a destination is named again. A destination named without TCP never
    // looks for a connection. Set before the first destination.
    using TcpLinkLookup =
        std::function<std::shared_ptr<TcpPacketSocket>(uint32_t ip, uint16_t port, uint32_t token)>;
    void SetTcpLinkLookup(TcpLinkLookup lookup) { mTcpLookup = std::move(lookup); }

    // Test only: drop this fraction (0..1) of first transmissions, chosen by a seeded generator.
    void SetTestDropFraction(double fraction, uint32_t seed);
    // Test only: the next block stops after this many packets (leader counted), as a sender
    // that dies mid-frame; its cached copy is dropped so resends find nothing either.
    void SetTestStopAfterPackets(uint32_t packets);

    GvspSenderCounters Counters() const;

private:
    // The destination's connection, where it was named over TCP.
    struct TcpRoute
    {
        bool chosen = false;
        std::weak_ptr<TcpPacketSocket> link;  // the server keeps it while it is open
    };

    // The block's packets and destination, and the route with that destination.
    KyResult PrepareBlock(const GvspOutgoingBlock &block, GvspCachedBlock &entry, TcpRoute &route);
    // The packets of a multi-part block: each part starts a packet of its own.
    KyResult PlanParts(const GvspOutgoingBlock &block, bool extendedIds, GvspCachedBlock &entry);
    // toPeer: the packets go to the peer the socket is connected to (ConnectTo), not block.destination.
    KyResult SendRange(const GvspCachedBlock &block, uint32_t first, uint32_t last, bool resend,
                       GvspPacketBatch &batch, uint32_t stopAfter, const TcpPacketSocket *link = nullptr,
                       bool toPeer = false);
    // Connects the socket to the destination unless it already is; false when it cannot be
    // (the blocks then name their destination in every message). Under mSendMutex.
    bool ConnectTo(const sockaddr_in &destination);
    bool DropOnPurpose();
    bool OverTcp() const;  // the destination was named over TCP
    void Count(uint64_t GvspSenderCounters::*field, uint64_t amount);

    mutable std::mutex mConfigMutex;
    GvspSenderConfig mConfig;
    sockaddr_in mDestination{};
    UdpSocket mSocket;
    TcpLinkLookup mTcpLookup;
    GvspResendCache mCache{0};
    std::mutex mSendMutex;  // one block at a time, with its batch
    // The stream's destination the socket is connected to, under mSendMutex: a connected socket
    // sends on the route it keeps, where an address in each message costs a route lookup per
    // packet. Resends and test packets name their destination, which a connected socket allows.
    sockaddr_in mPeer{};
    bool mConnected = false;
    TcpRoute mTcpRoute;       // under mConfigMutex, named with mDestination
    std::mutex mResendMutex;  // one resend at a time, with its batch
    std::unique_ptr<GvspPacketBatch> mSendBatch;
    std::unique_ptr<GvspPacketBatch> mResendBatch;

    std::mutex mTestMutex;
    double mDropFraction = 0.0;
    std::atomic<bool> mDropping{false};
    std::minstd_rand mDropRandom;
    std::atomic<uint32_t> mStopAfterPackets{0};

    mutable std::mutex mCountersMutex;
    GvspSenderCounters mCounters;
};

}  // namespace ky::gev
