// GevChannelRecord: the one record of what this process's controllers told which device about
// which stream channel, over which transport. Every receiver of the process that asks who its
// peer is asks here:
// - controllers: the control links of this process that hold control of a device (over UDP or
//   TCP), by device address; a stream of a device this process controls reads and writes the
//   device's registers through its controller, whatever the controller's transport;
// - readers: the links of this process to a device that hold no control (monitor or read-only
//   access); where no controller of this process answers, a GVSP stream reads its channel's
//   destination and source port through one of them (Ask with orReader): the port the device
//   reports, not one learnt from whoever sent first;
// - resend routes: a stream sends its PACKETRESEND commands from its controller's socket when that
//   controller speaks UDP (a device may take them from its primary application's socket only);
// - namings: the destination (address, port, transport) a controller named for a channel, and the
//   port the device reports its channel sends from (SCSP), read when a stream of that destination
//   listens. A GVSP stream takes its camera's packets from that port only; an RTP stream opened
//   on an address and port that a controller of this process named takes that device's packets
//   only, from its reported source port;
// - TCP stream connections: a controller names a destination as a TCP one only when it is such a
//   connection of this process to that device: an address and port alone name no connection (a
//   UDP port and a TCP port of one number belong to different sockets).
//
// A naming is recorded when a controller of this process names a channel's destination
// (SetStreamDestination, a write of the channel's SCDA or SCP through a node map or WriteRegister,
// values as written) and when a stream asks for its device's channel (read through the device's
// controller). A device's namings are forgotten when its last controller of this process goes:
// the device is nobody's here then. A naming that cannot be read back tells the channel's GVSP
// streams to learn their port from the traffic: none waits for a naming that may not come.
//
// One record per process: it lives in libKyDevice, which the stream library links, and is
// exported for libKyStream to reach the same instance.
//
// Threads: all members are safe on any thread. Offer and Withdraw come from the control link
// (connect, close, loss); Withdraw waits until no resend and no register access uses the link, so
// a link that was withdrawn may close its socket at once; the link must not hold its command lock
// while it withdraws (a register access waits for that lock). Namings are read and told one at a
// time, so a listener hears them in the order the device was read. A listener runs on the naming
// thread, outside the record's lock, and must not block; Forget waits for a call of its listener
// in progress. A receiver looks up when it opens, is told, or doubts a port a reader reported, and
// keeps what it heard: the record is never asked per packet. A reader offered after a stream
// opened is asked for it (AskListeners).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ky/base/KyResult.h"

#include "ky/device/KyDeviceExport.h"

namespace ky {
namespace device {

class GvcpClient;

class KY_DEVICE_API GevChannelRecord
{
public:
    static GevChannelRecord &Instance();

    // How a channel's packets travel to its destination.
    enum class Transport { Udp, Tcp };

    // A stream's destination as a listener gives it (addresses in host byte order).
    struct Destination
    {
        uint32_t deviceIp = 0;  // 0: any device of this process's controllers (then any channel)
        uint16_t channel = 0;
        uint32_t ip = 0;  // the stream's address or multicast group; 0: any address of this host
        uint16_t port = 0;
        Transport transport = Transport::Udp;
    };
    // What a controller of this process named, as read from the device.
    struct Naming
    {
        uint32_t deviceIp = 0;
        uint16_t channel = 0;
        uint32_t ip = 0;  // the destination (SCDA)
        uint16_t port = 0;
        Transport transport = Transport::Udp;
        uint16_t sourcePort = 0;  // the port the channel sends from (SCSP); 0 when the device does not say
        // Read through a controller of this process (its word), or through a link that only reads
        // the device, which names nothing and is not told when another process names anew.
        bool controlled = true;
        // Read through such a link, told to a stream of the channel whose destination the channel
        // does not name (another one, or none): nothing the device sends is the stream's yet.
        bool elsewhere = false;
    };
    // Told each naming of a listened destination; a naming with port 0 tells that the channel's
    // destination could not be read back (the GVSP stream learns its port from the traffic). A
    // listener of a device's channel is told each read of it through a link that does not control
    // it, its destination or not (`elsewhere`).
    using Listener = std::function<void(const Naming &naming)>;

    // ---- controllers

    // The link controls the device (ip in host byte order) from now on, in place of another.
    void Offer(uint32_t deviceIp, GvcpClient *client);
    // The link reads the device (ip in host byte order) without control, from now on.
    void OfferReader(uint32_t deviceIp, GvcpClient *client);
    // Where no controller of this process controls the device, asks again (as Ask, orReader) for
    // each channel of the device that a stream listens for: a reader offered after the stream
    // opened serves it. The caller holds no lock a register access of the device's links takes.
    void AskListeners(uint32_t deviceIp);
    // Removes the link if it is the device's controller (the device's namings go with it) or
    // one of its readers.
    void Withdraw(uint32_t deviceIp, const GvcpClient *client);

    // Reads registers (values in the order of the addresses) through the device's controller,
    // with the host address the device is reached from, and writes registers in order.
    // KY_NOT_CONNECTED when no controller of this process controls the device; otherwise the
    // first failing access's result. The record is not locked over the accesses (resends go on);
    // the link is kept from being withdrawn.
    KyResult ReadRegisters(uint32_t deviceIp, const std::vector<uint32_t> &addresses,
                           std::vector<uint32_t> &values, uint32_t &localIp);
    KyResult WriteRegisters(uint32_t deviceIp, const std::vector<std::pair<uint32_t, uint32_t>> &writes);

    // ---- resend routes

    enum class Outcome { NoRoute, Sent, Failed };
    // Sends one PACKETRESEND through the device's controller when it speaks UDP; NoRoute when
    // there is none, or it speaks TCP (its connection carries no datagram).
    Outcome SendResend(uint32_t deviceIp, uint16_t channel, uint64_t blockId, uint32_t firstPacketId,
                       uint32_t lastPacketId);

    // ---- namings

    // The listener hears every naming of the destination until Forget. Returns its ticket.
    uint64_t Listen(const Destination &destination, Listener listener);
    void Forget(uint64_t ticket);

    // The client (a link that controls its device) wrote `bytes` bytes at `address` (`data`, as
    // sent: big-endian): the destinations of the channels whose SCDA or SCP it covered are
    // recorded, and read and told when a stream of this process listens for that device.
    void Written(GvcpClient &client, uint32_t address, const uint8_t *data, size_t bytes);
    // The client named the channel's destination ip:port (host order) over the transport: it is
    // recorded, and its SCSP read and told when a stream listens.
    void Named(GvcpClient &client, uint16_t channel, uint32_t ip, uint16_t port, Transport transport);
    // How a channel's destination was read when asked for.
    enum class Asked { Unanswered, ByController, ByReader };
    // Reads the channel's destination through the device's controller (orReader: else through a
    // reader of it), records (a controller's) and tells it. Unanswered when it cannot be read:
    // this process has no such link to the device, or the device does not answer.
    Asked Ask(uint32_t deviceIp, uint16_t channel, bool orReader = false);
    // Asks (as Ask) for the channel that a controller of this process last named ip:port over UDP
    // (ip 0: any address of this host; a multicast group as itself). False when none named it, or
    // it cannot be read.
    bool AskNamedTo(uint32_t ip, uint16_t port);

    // ---- TCP stream connections

    // A TCP stream connection to a device, claimed with `token`, listed while the object lives
    // (an empty one lists nothing).
    class TcpListing
    {
    public:
        TcpListing() = default;
        TcpListing(uint32_t deviceIp, uint32_t localIp, uint16_t localPort, uint32_t token);
        ~TcpListing();
        TcpListing(TcpListing &&other) noexcept;
        TcpListing &operator=(TcpListing &&other) noexcept;
        TcpListing(const TcpListing &) = delete;
        TcpListing &operator=(const TcpListing &) = delete;

    private:
        void Leave();
        std::tuple<uint32_t, uint32_t, uint16_t> mKey{};
        uint32_t mToken = 0;
        bool mListed = false;
    };
    // The token of the TCP connection a stream of this process receives from deviceIp over,
    // whose local end is localIp:localPort; 0 when there is none.
    uint32_t TcpClaim(uint32_t deviceIp, uint32_t localIp, uint16_t localPort) const;

private:
    GevChannelRecord() = default;
    using ReadRegister = std::function<KyResult(uint32_t address, uint32_t &value)>;
    struct Entry
    {
        Destination destination;
        Listener listener;
        int calls = 0;  // under mMutex
    };
    // What the record knows of a channel's destination; a field is known once written or read.
    struct Known
    {
        bool ipKnown = false;
        bool portKnown = false;
        uint32_t ip = 0;
        uint16_t port = 0;
        Transport transport = Transport::Udp;
        uint64_t order = 0;  // when it was last named: the latest naming of a destination wins
    };
    using ChannelKey = std::pair<uint32_t, uint16_t>;  // device, channel

    // Runs `access` on the device's controller (orReader: else on a reader of it), counted as a
    // user of the link; byController tells which ran it. KY_NOT_CONNECTED without one.
    KyResult Use(uint32_t deviceIp, const std::function<KyResult(GvcpClient &)> &access,
                 bool orReader = false, bool *byController = nullptr);
    bool Listened(uint32_t deviceIp);
    void Record(const Naming &naming, bool ipKnown, bool portKnown);
    // Reads the channel's SCDA and SCP (unless `named` gives them), then its SCSP, records the
    // destination and tells the listeners of it.
    void Name(uint32_t deviceIp, uint16_t channel, const ReadRegister &read, const Naming *named);
    // With mNameMutex held: reads SCSP and tells.
    void Tell(Naming named, const ReadRegister &read);
    void TellAll(const Naming &named);
    Asked AskLocked(uint32_t deviceIp, uint16_t channel, bool orReader);

    std::mutex mNameMutex;  // one naming at a time, taken before mMutex
    mutable std::mutex mMutex;
    std::condition_variable mChanged;  // a listener's call or a link's use ended
    std::unordered_map<uint32_t, GvcpClient *> mControllers;
    std::unordered_multimap<uint32_t, GvcpClient *> mReaders;
    std::unordered_map<const GvcpClient *, int> mUsers;  // register accesses under way
    std::map<ChannelKey, Known> mNamings;
    uint64_t mNextOrder = 1;
    uint64_t mNextTicket = 1;
    std::unordered_map<uint64_t, std::shared_ptr<Entry>> mEntries;
    // (device, local address, port) -> the token the connection claimed
    std::multimap<std::tuple<uint32_t, uint32_t, uint16_t>, uint32_t> mTcpListed;
};

}  // namespace device
}  // namespace ky
