// SoftGvcpServer: the device's GVCP port. A receive thread takes datagrams (broadcasts on the
// wildcard socket, filtered to the device's own adapter; unicasts on the socket bound to the
// device's address), answers discovery at once, and hands every other command to a worker
// thread, one at a time. While the worker runs a command, a repeat of it is answered with
// PENDING_ACK and any other command with BUSY, except that a command of the controller waits
// for another peer's to end and runs next; a repeat of a finished command gets its stored
// acknowledge again, so no command runs twice. The receive thread also ends a silent
// controller's session when its heartbeat times out. A controller over UDP has its datagrams (its
// address and port) arrive on a socket of their own, served first; it follows the former
// controller over UDP until another comes. A controller over TCP sends over its connection only:
// a datagram from its port number is a stranger's. An address that floods the shared unicast
// socket gets a socket of its own too, served a bounded batch a round, so that its backlog never
// fills the socket where other hosts' discovery and commands arrive; the UDP controller's own
// socket is the one exception, and its host's other ports are separated like any host's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gvcp/SoftGvcpHandler.h"
#include "gev/TcpPacketSocket.h"
#include "gev/UdpSocket.h"

namespace ky::soft {

class SoftGvcpServer
{
public:
    struct Setup
    {
        unsigned adapterIndex = 0;
        unsigned peerIndex = 0;     // the other end of a point-to-point adapter (veth), 0 if none
        SoftNetworkConfig address;  // where the device answers unicasts
        std::vector<uint32_t> adapterAddresses;  // every IPv4 address of the device's adapter
        bool loopback = false;
    };

    SoftGvcpServer(SoftGvcpHandler &handler, SoftRegisterMap &map, SoftControlPrivilege &privilege,
                   SoftDeviceStatistics &statistics, SoftDeviceContext &context, SoftDeviceHost &host);
    ~SoftGvcpServer() { Stop(); }

    KyResult Start(const Setup &setup);
    void Stop();
    // A command that came over a host's TCP connection (SoftTcpServer): handled as a unicast
    // command, answered on that connection. Discovery and resend requests are not taken there.
    void DispatchTcp(const uint8_t *data, size_t size, const SoftPeer &peer,
                     const std::shared_ptr<ky::gev::TcpPacketSocket> &link);
    // True on the receive or the worker thread (where event sinks run).
    bool IsServerThread() const
    {
        const auto self = std::this_thread::get_id();
        return self == mReceiver.get_id() || self == mWorker.get_id();
    }

private:
    struct Job
    {
        SoftPeer peer;
        ky::gev::CommandHeader header;
        ky::gev::Packet packet;
        ky::gev::UdpSocket *replyVia = nullptr;
        std::shared_ptr<ky::gev::TcpPacketSocket> link;  // set: the answer goes there instead
    };
    struct Answered
    {
        ky::gev::Packet command;  // a retry repeats these bytes exactly
        ky::gev::Packet ack;
        uint32_t retries = 0;
    };

    // The sockets of the GVCP port (receive thread). Each round serves them in the order of
    // mSockets, skipping a closed one, each as its role says (the table in the constructor).
    enum class Role {
        Controller,  // connected to the controller: its datagrams alone (FollowController)
        Wildcard,    // every device's broadcasts, filtered to this device's adapter
        Unicast,     // the device's address, shared by every host
        Forced,      // an address a FORCEIP added to the adapter, shared by every host
        Flood,       // connected to one flooding host's address (SeparateFlood)
    };
    // Where the replies to a socket's datagrams leave from. The wildcard socket is bound to no
    // address of the device; the controller's and the flood sockets only receive: one may close
    // (the device's address changed, a flood over) while a command that came on it still runs,
    // and it took whatever arrived between its bind and connect.
    enum class Reply {
        Itself,
        DeviceAddress,  // the forced address's socket while it is open, else the unicast one
    };
    struct PortSocket
    {
        Role role = Role::Flood;
        Reply reply = Reply::DeviceAddress;
        ky::gev::UdpSocket socket{};
        uint32_t sourceIp = 0;                              // Flood: the host it takes
        std::chrono::steady_clock::time_point lastHeard{};  // Flood: when it last had a datagram waiting
    };
    static constexpr size_t SOCKET_COUNT = 8;

    void ReceiveLoop();
    void WorkLoop();
    // Waits for any socket to be readable, then serves each in turn.
    void ServeSockets();
    void Serve(PortSocket &entry, bool ready);
    // Takes up to `most` datagrams waiting on the socket.
    void Receive(PortSocket &entry, size_t most);
    // The most taken from the controller's socket at once.
    size_t ControllerBatch();
    // A batch from a socket shared by every host, bound to localIp: a source address that sent
    // most of a full batch is moved to a socket of its own (SeparateFlood).
    void ReceiveShared(PortSocket &entry, uint32_t localIp);
    // false: none was waiting. source: where the datagram taken came from.
    bool ReceiveOne(PortSocket &entry, SoftPeer *source = nullptr);
    void SeparateFlood(uint32_t sourceIp, uint32_t localIp);
    // Serves a flood socket its batch, and closes it once its host went quiet.
    void ServeFlood(PortSocket &flood, bool ready);
    PortSocket &SocketOf(Role role);
    static void Close(PortSocket &entry);
    // Connects the controller's socket to the peer that takes control over UDP (receive thread).
    void FollowController();
    void Dispatch(const uint8_t *data, size_t size, const SoftPeer &peer, ky::gev::UdpSocket &replyVia,
                  const std::shared_ptr<ky::gev::TcpPacketSocket> &link = nullptr);
    bool AnswerRepeat(const ky::gev::Packet &command, const ky::gev::CommandHeader &header,
                      const SoftPeer &peer, ky::gev::UdpSocket &replyVia,
                      const ky::gev::TcpPacketSocket *link);
    void SendPending(const Job &job);
    void CheckHeartbeat();
    void Send(ky::gev::UdpSocket &socket, const ky::gev::Packet &packet, const SoftPeer &peer,
              const ky::gev::TcpPacketSocket *link = nullptr);
    bool IsForThisAdapter(const ky::gev::DatagramInfo &info);
    void ReleaseAddress();
    bool IsBroadcastCopy(const uint8_t *data, size_t size, const SoftPeer &peer);
    void BindForcedAddress(uint32_t ip);
    ky::gev::UdpSocket &ReplySocket();

    SoftGvcpHandler &mHandler;
    SoftRegisterMap &mMap;
    SoftControlPrivilege &mPrivilege;
    SoftDeviceStatistics &mStatistics;
    SoftDeviceContext &mContext;
    SoftDeviceHost &mHost;
    Setup mSetup;
    bool mOwnsAddress = false;

    struct LastBroadcast
    {
        SoftPeer peer;
        uint16_t requestId = 0;
        ky::gev::Command command = ky::gev::Command::DISCOVERY_CMD;
        std::chrono::steady_clock::time_point time;
    } mLastBroadcast;  // receive thread only

    PortSocket mSockets[SOCKET_COUNT];  // the table: see the constructor
    SoftPeer mControllerPeer;           // whom the controller's socket follows (UDP); ip 0: nobody
    uint32_t mControllerAddress = 0;    // the device's address it is bound to
    std::thread mReceiver;
    std::thread mWorker;

    std::mutex mMutex;
    std::condition_variable mWork;
    bool mStopping = false;
    // The command in work first. Behind it waits at most one more, the controller's, which
    // came while another peer's ran and runs next.
    std::vector<Job> mJobs;
    bool mTaken = false;  // the worker has taken the first
    std::chrono::steady_clock::time_point mLastPending;
    std::map<SoftPeer, Answered> mAnswered;
    uint32_t mForcedIp = 0;        // the address the forced socket is bound to, 0 if it is closed
    uint32_t mForcedIpToBind = 0;  // set by the worker, bound by the receive thread
    bool mForcedIpChanged = false;
    std::vector<SoftNetworkConfig> mForcedToDrop;  // replaced by FORCEIPs whose acknowledge is sent
};

}  // namespace ky::soft
