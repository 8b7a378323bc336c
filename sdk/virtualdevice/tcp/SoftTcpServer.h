// SoftTcpServer: the device's TCP transport, beside its UDP ports, for hosts of this kit that
// ask for TCP. It listens on the GVCP port number of the device's address (and of an address a
// FORCEIP gave it); every connection carries packets framed as gev/TcpPacketSocket.h says, and
// plays whichever parts its host gives it:
// - control: GVCP commands that arrive on it go to the GVCP server, and their acknowledges come
//   back on it;
// - claim: the host's first packet on a stream or message connection may claim it with a token
//   (gev/TcpPacketSocket.h); the server answers the first claim with the same packet and ignores
//   any later one;
// - messaging: when the controller names its host end as the message channel's destination over
//   TCP (MCDA, MCP with MCP_TCP_CONNECTION_MASK) with the token it claimed (MC_TCP_TOKEN), the
//   channel takes it at that moment, events go over it and their acknowledges come back on it;
// - streaming: when the controller names its host end as a stream channel's destination over TCP
//   (SCDA, SCP with SCP_TCP_CONNECTION_MASK) with the token it claimed (SC_TCP_TOKEN), the
//   channel takes it at that moment and its GVSP packets go over it.
// A channel keeps the connection it took until its destination is named again, and sends over
// no other: once it has ended, the channel's sends fail. A connection is the controller's choice
// only by its claim: another program on the controller's host may hold a connection from the
// port named (a port the controller's process does not hold), and takes nothing without the
// token, which only the controller's process knows (the token register reads 0). Nor does a
// connection that only has a destination's address and port take a UDP destination, since a UDP
// port and a TCP port of one number belong to different sockets; nor a connection that comes
// later from the same host end, nor one from another host than the controller's, whatever the
// destination registers hold.
//
// A connection is closed at once when it breaks its framing (a length of 0 or above the largest
// packet), when it has played no part CLAIM_TIME after it came, and when a packet on it stays
// unfinished for PARTIAL_FRAME_TIME: so hosts that connect and say nothing, or half of something,
// cannot keep the device's connections. The claim rule spares the controller's host while it
// holds control: its application may open a stream long before it names its destination.
//
// With MAX_LINKS connections open, a new one takes the place of another, so that no host can
// hold the table against others. Never taken: the connection of the peer that holds control,
// and those that carry a channel (only the controller names a destination). Of the rest, the
// place is taken from the host (peer address) that holds the most of them; on a tie from the
// newcomer's own host, else from a host other than the controller's. Within that host goes the
// oldest connection that played no part for FRESH_TIME, else the connection of a non-controller
// peer silent longest, else the oldest that came just now. Any packet may be a command: commanding
// alone keeps no connection. When none can go, the new connection is closed.
//
// Threads: one thread accepts and reads; it never waits on one host (acknowledges go out with
// TcpPacketSocket's dontWait, as do the answers to claims). Find may be called from any thread:
// a host names a connection only after its claim was answered, so the server has taken it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gev/Gvcp.h"
#include "gev/TcpPacketSocket.h"
#include "gvcp/SoftControlPrivilege.h"
#include "ky/base/KyResult.h"

namespace ky::soft {

// One host's connection, and the acknowledges it sent to the device's events.
class SoftTcpLink
{
public:
    using Clock = std::chrono::steady_clock;

    ky::gev::TcpPacketSocket socket;

    // The next acknowledge, waiting up to timeoutMs; false when none came or the connection is gone.
    bool WaitAck(ky::gev::Packet &ack, int timeoutMs);
    void PushAck(const uint8_t *data, size_t size);
    void Ended();

    // The parts it plays, as far as the server knows (set on any thread).
    std::atomic<bool> commanded{false};       // a GVCP command came on it
    std::atomic<bool> carriesChannel{false};  // a channel's destination
    std::atomic<Clock::rep> lastHeard{0};     // when a whole packet last came (Clock ticks)
    std::atomic<uint32_t> claim{0};           // the token its first claim carried (0: none)
    Clock::time_point accepted;               // set before the link is shared
    // Server thread only: since when a packet on it is unfinished.
    bool partial = false;
    Clock::time_point partialSince;

private:
    std::mutex mMutex;
    std::condition_variable mArrived;
    std::deque<ky::gev::Packet> mAcks;
    bool mEnded = false;
};

class SoftTcpServer
{
public:
    static constexpr size_t MAX_LINKS = 32;
    // A host names its message or stream connection right after it connects, and a control
    // connection sends its first command at once.
    static constexpr std::chrono::milliseconds CLAIM_TIME{5000};
    // Commands and acknowledges are small: a host sends each in one go.
    static constexpr std::chrono::milliseconds PARTIAL_FRAME_TIME{2000};
    // A host says what its connection is for right after it connects: a connection younger than
    // this has had no chance yet, and goes only when no other of its host can.
    static constexpr std::chrono::milliseconds FRESH_TIME{1000};

    // A GVCP command from a connection; runs on the server's thread. data lives for the call.
    using CommandHandler = std::function<void(const uint8_t *data, size_t size, const SoftPeer &peer,
                                              const std::shared_ptr<ky::gev::TcpPacketSocket> &link)>;
    // The peer that holds control (address 0: none); called on any thread with the server's lock
    // held, so it takes no lock that is held while the server is called.
    using ControllerLookup = std::function<SoftPeer()>;

    SoftTcpServer() = default;
    ~SoftTcpServer() { Stop(); }
    SoftTcpServer(const SoftTcpServer &) = delete;
    SoftTcpServer &operator=(const SoftTcpServer &) = delete;

    // Listens on ip:port (host order) and starts the thread.
    KyResult Start(uint32_t ip, uint16_t port, CommandHandler handler, ControllerLookup controller = nullptr);
    // Joins the thread and ends every connection; Find then answers null.
    void Stop();
    // Also listens on ip, an address a FORCEIP gave the device (0, or the start address: only
    // there). Any thread; the server's thread changes the listener at its next turn.
    void ListenAlsoOn(uint32_t ip);

    // The open connection whose host end is ip:port (host order) and that claimed `token`, null
    // for none, and none unless ip is the address of the peer that holds control: a channel goes
    // over a connection of its controller's host only. It counts as carrying a channel from then
    // on. Only for a destination its controller names over TCP, at the naming: a channel never
    // looks for its connection again when it sends.
    std::shared_ptr<SoftTcpLink> Find(uint32_t ip, uint16_t port, uint32_t token);
    // The same as a packet socket (sharing the link's life), for the stream channels' senders.
    std::shared_ptr<ky::gev::TcpPacketSocket> FindSocket(uint32_t ip, uint16_t port, uint32_t token);

private:
    void Loop();
    void AcceptWaiting();  // with mMutex held
    void Accept(int fd);   // with mMutex held
    // With mMutex held: the connection a newcomer from newcomerIp takes the place of; null: none may go.
    std::shared_ptr<SoftTcpLink> ChooseLinkToReplace(uint32_t newcomerIp);
    SoftPeer Controller() const { return mController ? mController() : SoftPeer{}; }
    void Serve(const std::shared_ptr<SoftTcpLink> &link);
    void Expire(const std::vector<std::shared_ptr<SoftTcpLink>> &links);
    void FollowForcedAddress();

    CommandHandler mHandler;
    ControllerLookup mController;
    uint32_t mIp = 0;
    uint16_t mPort = 0;
    int mListen = -1;
    int mForcedListen = -1;  // opened and closed by the server's thread, under mMutex
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    bool mRunning = false;
    uint32_t mForcedIp = 0;  // the address mForcedListen listens on
    uint32_t mForcedWanted = 0;
    std::vector<std::shared_ptr<SoftTcpLink>> mLinks;
};

}  // namespace ky::soft
