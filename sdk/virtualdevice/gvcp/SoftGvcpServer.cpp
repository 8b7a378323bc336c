#include "gvcp/SoftGvcpServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "SoftDeviceThreads.h"
#include "SoftLog.h"
#include "ky/device/KyGevConstants.h"
#include "ky/Ipv4Text.h"

namespace ky::soft {

using namespace ky::gev;

namespace {

constexpr int POLL_INTERVAL_MS = 20;
constexpr auto PENDING_INTERVAL = std::chrono::milliseconds(PENDING_TIMEOUT_MS / 2);
constexpr size_t MAX_REMEMBERED_PEERS = 64;
constexpr size_t RECEIVE_BUFFER_SIZE = 2048;
constexpr size_t RECEIVE_BATCH = 32;  // datagrams taken from one socket a round
constexpr size_t ALL = SIZE_MAX;
// A host whose datagrams are this many of a full batch floods: no client has as many commands
// in flight.
constexpr size_t FLOOD_SHARE = RECEIVE_BATCH / 2;
// A flood socket whose host sent nothing for this long goes: the host shares the unicast socket
// again.
constexpr auto FLOOD_QUIET = std::chrono::seconds(1);
constexpr auto BROADCAST_COPY_WINDOW = std::chrono::milliseconds(200);

// Every device of the process listens on the wildcard port; each socket tells where a datagram
// arrived, and a reply may be a broadcast out of a chosen adapter.
UdpSocket::Options ServerSocketOptions()
{
    UdpSocket::Options options;
    options.reuseAddress = true;
    options.broadcast = true;
    options.packetInfo = true;
    options.nonBlocking = true;
    return options;
}

// Addresses at which a device of this process answers: with SO_REUSEADDR a second device could
// bind the same address, and unicasts would reach only one of them.
std::mutex gAddressesMutex;
std::set<uint32_t> gAddresses;

}  // namespace

SoftGvcpServer::SoftGvcpServer(SoftGvcpHandler &handler, SoftRegisterMap &map,
                               SoftControlPrivilege &privilege, SoftDeviceStatistics &statistics,
                               SoftDeviceContext &context, SoftDeviceHost &host)
    : mHandler(handler),
      mMap(map),
      mPrivilege(privilege),
      mStatistics(statistics),
      mContext(context),
      mHost(host),
      // Served in this order each round (Serve): the controller's socket first, flooding hosts
      // last, so that what arrived from any other host is served before them. A batch is
      // RECEIVE_BATCH datagrams. Role, where replies leave from, and what a round takes:
      mSockets{
          {Role::Controller, Reply::DeviceAddress},  // all, a batch while it follows a former controller
          {Role::Wildcard, Reply::DeviceAddress},    // a batch
          {Role::Unicast, Reply::Itself},            // a batch; an address that floods it is separated
          {Role::Forced, Reply::Itself},             // the same
          {Role::Flood, Reply::DeviceAddress},       // a batch; closed after FLOOD_QUIET without one
          {Role::Flood, Reply::DeviceAddress},
          {Role::Flood, Reply::DeviceAddress},
          {Role::Flood, Reply::DeviceAddress},
      }
{ }

KyResult SoftGvcpServer::Start(const Setup &setup)
{
    {
        std::lock_guard<std::mutex> lock(gAddressesMutex);
        if (!gAddresses.insert(setup.address.ip).second) {
            return KyResult(KY_NETWORK_ERROR, KyString("another soft device already answers at ") +
                                                  ky::base::FormatIPv4(setup.address.ip));
        }
    }
    mSetup = setup;
    mOwnsAddress = true;
    UdpSocket &wildcard = SocketOf(Role::Wildcard).socket;
    KyResult result = wildcard.Open(UdpSocket::ANY_IP, GVCP_PORT, ServerSocketOptions());
    if (result.IsOK()) {
        result = SocketOf(Role::Unicast).socket.Open(setup.address.ip, GVCP_PORT, ServerSocketOptions());
    }
    if (result.IsFailure()) {
        wildcard.Close();
        ReleaseAddress();
        return result;
    }
    mStopping = false;
    mJobs.clear();
    mJobs.reserve(2);
    mTaken = mForcedIpChanged = false;
    mForcedToDrop.clear();
    mAnswered.clear();
    mReceiver = std::thread(&SoftGvcpServer::ReceiveLoop, this);
    mWorker = std::thread(&SoftGvcpServer::WorkLoop, this);
    return KyResult(KY_OK);
}

void SoftGvcpServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWork.notify_all();
    if (mReceiver.joinable()) {
        mReceiver.join();
    }
    if (mWorker.joinable()) {
        mWorker.join();
    }
    for (PortSocket &entry : mSockets) {
        Close(entry);
    }
    mControllerPeer = SoftPeer{};
    mControllerAddress = 0;
    mForcedIp = 0;
    ReleaseAddress();
}

void SoftGvcpServer::ReleaseAddress()
{
    if (mOwnsAddress) {
        std::lock_guard<std::mutex> lock(gAddressesMutex);
        gAddresses.erase(mSetup.address.ip);
        mOwnsAddress = false;
    }
}

void SoftGvcpServer::ReceiveLoop()
{
    MarkDeviceThread(mContext);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStopping) {
                return;
            }
            if (mForcedIpChanged) {
                // The acknowledges are out: what the FORCEIPs replaced can go.
                mForcedIpChanged = false;
                BindForcedAddress(mForcedIpToBind);
                for (const SoftNetworkConfig &replaced : mForcedToDrop) {
                    mHost.DropForcedIp(replaced);
                }
                mForcedToDrop.clear();
            }
        }
        FollowController();
        ServeSockets();
        CheckHeartbeat();
        std::lock_guard<std::mutex> lock(mMutex);
        SoftRegister *config = mMap.Find(GVCP_CONFIG_OFFSET);
        const bool pendingEnabled = config && (config->GetRawU32() & GVCP_CONFIG_PENDING_ACK_ENABLE_MASK);
        const auto now = std::chrono::steady_clock::now();
        if (!mJobs.empty() && pendingEnabled && now - mLastPending >= PENDING_INTERVAL) {
            mLastPending = now;
            for (const Job &job : mJobs) {
                SendPending(job);
            }
        }
    }
}

void SoftGvcpServer::ServeSockets()
{
    const UdpSocket *sockets[SOCKET_COUNT];
    for (size_t i = 0; i < SOCKET_COUNT; ++i) {
        sockets[i] = &mSockets[i].socket;
    }
    bool ready[SOCKET_COUNT] = {};
    UdpSocket::WaitReadable(sockets, SOCKET_COUNT, POLL_INTERVAL_MS, ready);
    for (size_t i = 0; i < SOCKET_COUNT; ++i) {
        Serve(mSockets[i], ready[i]);
    }
}

void SoftGvcpServer::Serve(PortSocket &entry, bool ready)
{
    if (!entry.socket.IsOpen()) {
        return;
    }
    switch (entry.role) {
    case Role::Controller:
        if (ready) {
            Receive(entry, ControllerBatch());
        }
        break;
    case Role::Wildcard:
        if (ready) {
            Receive(entry, RECEIVE_BATCH);
        }
        break;
    case Role::Unicast:
        if (ready) {
            ReceiveShared(entry, mSetup.address.ip);
        }
        break;
    case Role::Forced:
        if (ready) {
            ReceiveShared(entry, mForcedIp);
        }
        break;
    case Role::Flood:
        ServeFlood(entry, ready);
        break;
    }
}

SoftGvcpServer::PortSocket &SoftGvcpServer::SocketOf(Role role)
{
    return *std::find_if(std::begin(mSockets), std::end(mSockets),
                         [role](const PortSocket &entry) { return entry.role == role; });
}

void SoftGvcpServer::Close(PortSocket &entry)
{
    entry.socket.Close();
    entry.sourceIp = 0;
}

void SoftGvcpServer::BindForcedAddress(uint32_t ip)
{
    UdpSocket &forced = SocketOf(Role::Forced).socket;
    forced.Close();
    mForcedIp = 0;
    if (ip != 0 && ip != mSetup.address.ip) {
        KyResult result = forced.Open(ip, GVCP_PORT, ServerSocketOptions());
        if (result.IsOK()) {
            mForcedIp = ip;
        } else {
            SoftLog("SoftGvcpServer::BindForcedAddress", "%s", result.GetDescription().GetAscii());
        }
    }
    mHost.AnswersAlsoOn(mForcedIp);
}

UdpSocket &SoftGvcpServer::ReplySocket()
{
    UdpSocket &forced = SocketOf(Role::Forced).socket;
    return forced.IsOpen() ? forced : SocketOf(Role::Unicast).socket;
}

bool SoftGvcpServer::IsForThisAdapter(const DatagramInfo &info)
{
    // A broadcast that a program of this host sends out of the far end of a point-to-point link
    // (a veth pair) comes back looped locally with that end's index; the copy crossing the link
    // is usually dropped for its local source address. Both copies count as this adapter's.
    if (info.arrivalIndex != mSetup.adapterIndex &&
        (mSetup.peerIndex == 0 || info.arrivalIndex != mSetup.peerIndex)) {
        return false;
    }
    // What a program of this host sends out of the device's own end of such a link goes to the far
    // end; the copy looped back here is not something a camera on that link would ever hear.
    if (mSetup.peerIndex != 0 && info.arrivalIndex == mSetup.adapterIndex) {
        for (uint32_t ip : mSetup.adapterAddresses) {
            if (ip == info.sourceIp) {
                return false;
            }
        }
    }
    if (info.destinationIp == 0xFFFFFFFF) {
        return true;
    }
    const SoftNetworkConfig &own = mSetup.address;
    return own.mask != 0 && info.destinationIp == (own.ip | ~own.mask);
}

void SoftGvcpServer::FollowController()
{
    const SoftPeer controller = mPrivilege.HeldBy();
    const uint32_t address = mForcedIp != 0 ? mForcedIp : mSetup.address.ip;
    // While nobody holds control the socket keeps following the former controller: closed, it
    // would lose what the former controller sent between the last look and the close. So it does
    // while a controller over TCP holds control, which sends nothing by UDP.
    if (controller.ip == 0 || controller.transport != SoftTransport::Udp ||
        (controller == mControllerPeer && mControllerAddress == address)) {
        return;
    }
    // Bound beside the unicast socket and connected to the controller: the kernel hands the
    // controller's datagrams to this socket alone (before a flood socket of its address, which
    // matches no port), so that no flood from other peers or other ports fills its receive
    // buffer and drops them.
    PortSocket &own = SocketOf(Role::Controller);
    KyResult result(KY_OK);
    uint32_t local = 0;
    if (own.socket.IsOpen() && mControllerAddress == address) {
        // Connected anew: what the former controller sent before stays queued here and is
        // served; what it sends after goes to the shared socket.
        result = own.socket.Connect(controller.ip, controller.port, local);
    } else {
        if (own.socket.IsOpen()) {
            Receive(own, ControllerBatch());  // sent to an address the device no longer answers at
            Close(own);
        }
        result = own.socket.Open(address, GVCP_PORT, ServerSocketOptions());
        if (result.IsOK()) {
            result = own.socket.Connect(controller.ip, controller.port, local);
        }
    }
    if (result.IsFailure()) {
        Close(own);
        SoftLog("SoftGvcpServer::FollowController", "%s", result.GetDescription().GetAscii());
    }
    // Also on failure: tried once per controller, whose commands then come by the shared socket.
    mControllerPeer = controller;
    mControllerAddress = address;
}

size_t SoftGvcpServer::ControllerBatch()
{
    // Emptied while it follows the controller, so that a flood elsewhere delays the controller's
    // commands by one batch of each other socket at most. A former controller, whom it follows
    // until another comes, holds no such right.
    return mControllerPeer == mPrivilege.HeldBy() ? ALL : RECEIVE_BATCH;
}

void SoftGvcpServer::Receive(PortSocket &entry, size_t most)
{
    for (size_t i = 0; i < most && ReceiveOne(entry); ++i) {
    }
}

void SoftGvcpServer::ReceiveShared(PortSocket &entry, uint32_t localIp)
{
    SoftPeer sources[RECEIVE_BATCH];
    size_t taken = 0;
    while (taken < RECEIVE_BATCH && ReceiveOne(entry, &sources[taken])) {
        ++taken;
    }
    if (taken < RECEIVE_BATCH) {
        return;  // the socket is keeping up
    }
    // A full batch: the socket has a backlog. The address that sent most of it floods; only the
    // controller's own socket does not count, as it has a socket of its own on the device. Its
    // host's other ports count as any host's: a flood from them would fill this socket for
    // everyone else, and separated they still leave the controller's commands to its socket. A
    // controller over TCP has no socket here: every datagram of its address is another peer's.
    const SoftPeer controller = mPrivilege.HeldBy();
    const bool controllerApart =
        controller.transport != SoftTransport::Udp ||
        (SocketOf(Role::Controller).socket.IsOpen() && mControllerPeer == controller);
    for (size_t i = 0; i < taken; ++i) {
        const uint32_t ip = sources[i].ip;
        if (sources[i] == controller || (ip == controller.ip && !controllerApart)) {
            continue;  // the controller is not apart yet: its address would take its commands too
        }
        const auto sent = std::count_if(sources, sources + taken, [&](const SoftPeer &source) {
            return source.ip == ip && source != controller;
        });
        if (static_cast<size_t>(sent) >= FLOOD_SHARE) {
            SeparateFlood(ip, localIp);
            return;
        }
    }
}

void SoftGvcpServer::SeparateFlood(uint32_t sourceIp, uint32_t localIp)
{
    PortSocket *free = nullptr;
    for (PortSocket &flood : mSockets) {
        if (flood.role != Role::Flood) {
            continue;
        }
        if (flood.socket.IsOpen() && flood.sourceIp == sourceIp) {
            return;  // separated already; what waits on the shared socket came before
        }
        if (!flood.socket.IsOpen() && free == nullptr) {
            free = &flood;
        }
    }
    if (free == nullptr || localIp == 0) {
        return;  // as many floods as the device separates: the rest share the unicast socket
    }
    // Bound beside the unicast socket and connected to the host's address with no port: the
    // kernel hands every datagram from that address (any port) to this socket, as it prefers a
    // connected socket, and the host's own backlog overflows here. The controller's socket,
    // connected to its port too, still takes the controller's datagrams.
    uint32_t local = 0;
    KyResult result = free->socket.Open(localIp, GVCP_PORT, ServerSocketOptions());
    if (result.IsOK()) {
        result = free->socket.Connect(sourceIp, 0, local);
    }
    if (result.IsFailure()) {
        Close(*free);
        SoftLog("SoftGvcpServer::SeparateFlood", "%s", result.GetDescription().GetAscii());
        return;
    }
    free->sourceIp = sourceIp;
    free->lastHeard = std::chrono::steady_clock::now();
    SoftLog("SoftGvcpServer::SeparateFlood", "%s floods the GVCP port: served from a socket of its own",
            ky::base::FormatIPv4(sourceIp).c_str());
}

void SoftGvcpServer::ServeFlood(PortSocket &flood, bool ready)
{
    const auto now = std::chrono::steady_clock::now();
    if (ready) {
        flood.lastHeard = now;
        Receive(flood, RECEIVE_BATCH);
    } else if (now - flood.lastHeard >= FLOOD_QUIET) {
        // What the host sends after this is taken by the unicast socket again.
        Receive(flood, RECEIVE_BATCH);
        Close(flood);
    }
}

bool SoftGvcpServer::ReceiveOne(PortSocket &entry, SoftPeer *source)
{
    uint8_t buffer[RECEIVE_BUFFER_SIZE];
    DatagramInfo info;
    const ssize_t size = entry.socket.Receive(buffer, sizeof(buffer), &info);
    if (size < 0) {
        return false;
    }
    if (source != nullptr) {
        *source = SoftPeer{info.sourceIp, info.sourcePort};
    }
    if (info.truncated) {
        return true;  // larger than any GVCP command: not ours
    }
    SoftPeer peer{info.sourceIp, info.sourcePort};
    if (SoftTrafficLogEnabled()) {
        SoftTrafficLog("SoftGvcpServer::Receive", "command from %08x:%u on adapter %u: %s", info.sourceIp,
                       info.sourcePort, info.arrivalIndex,
                       DescribeGvcp(buffer, static_cast<size_t>(size)).c_str());
    }
    if (entry.role == Role::Wildcard &&
        (!IsForThisAdapter(info) || IsBroadcastCopy(buffer, static_cast<size_t>(size), peer))) {
        return true;
    }
    Dispatch(buffer, static_cast<size_t>(size), peer,
             entry.reply == Reply::Itself ? entry.socket : ReplySocket());
    return true;
}

// When both copies of one broadcast arrive, the second is dropped: same sender, same id and
// command, shortly after the first.
bool SoftGvcpServer::IsBroadcastCopy(const uint8_t *data, size_t size, const SoftPeer &peer)
{
    CommandHeader header;
    ParseCommandHeader(data, size, header);
    const auto now = std::chrono::steady_clock::now();
    const bool copy = mLastBroadcast.peer == peer && mLastBroadcast.requestId == header.requestId &&
                      mLastBroadcast.command == header.command &&
                      now - mLastBroadcast.time < BROADCAST_COPY_WINDOW;
    mLastBroadcast = LastBroadcast{peer, header.requestId, header.command, now};
    if (copy) {
        SoftLog("SoftGvcpServer::IsBroadcastCopy", "second copy of %s %u dropped",
                CommandName(header.command), header.requestId);
    }
    return copy;
}

void SoftGvcpServer::DispatchTcp(const uint8_t *data, size_t size, const SoftPeer &peer,
                                 const std::shared_ptr<TcpPacketSocket> &link)
{
    CommandHeader header;
    // As on UDP, a packet larger than any GVCP command is not one.
    if (link == nullptr || size > RECEIVE_BUFFER_SIZE ||
        ParseCommandHeader(data, size, header) != CodecError::Ok ||
        header.command == Command::DISCOVERY_CMD || header.command == Command::PACKETRESEND_CMD) {
        return;  // a host on TCP knows the device, and its streams need no resends
    }
    SoftPeer connection = peer;
    connection.transport = SoftTransport::Tcp;  // never the UDP socket of its port number
    Dispatch(data, size, connection, SocketOf(Role::Unicast).socket, link);
}

void SoftGvcpServer::Dispatch(const uint8_t *data, size_t size, const SoftPeer &peer, UdpSocket &replyVia,
                              const std::shared_ptr<TcpPacketSocket> &link)
{
    CommandHeader header;
    if (ParseCommandHeader(data, size, header) != CodecError::Ok &&
        (size < GVCP_HEADER_SIZE || data[0] != GVCP_KEY)) {
        return;  // not a GVCP command: dropped
    }
    mPrivilege.Heard(peer);
    if (header.command == Command::DISCOVERY_CMD) {
        uint32_t unused = 0;
        Packet ack = mHandler.Execute(data, size, peer, unused);
        const bool broadcast = (header.flags & FLAG_DISCOVERY_BROADCAST_ACK) &&
                               ((peer.ip ^ mSetup.address.ip) & mSetup.address.mask) != 0;
        if (header.AckRequired() && !ack.empty()) {
            if (broadcast) {
                replyVia.SendTo(ack.data(), ack.size(), 0xFFFFFFFF, peer.port, mSetup.adapterIndex);
            } else {
                Send(replyVia, ack, peer);
            }
        }
        return;
    }
    if (header.command == Command::PACKETRESEND_CMD) {
        // Served at once, beside any command in progress, and never acknowledged: a receiver
        // asks again with the same content when packets stay missing, which is no retry.
        uint32_t unused = 0;
        mHandler.Execute(data, size, peer, unused);
        return;
    }
    Packet command(data, data + size);
    const bool fromController = mPrivilege.IsController(peer);
    std::unique_lock<std::mutex> lock(mMutex);
    if (AnswerRepeat(command, header, peer, replyVia, link.get())) {
        return;
    }
    if (!mJobs.empty()) {
        // The controller's command waits behind another peer's and runs next: strangers sending
        // commands as fast as they can must not keep the controller out.
        if (fromController && mJobs.size() == 1 && mJobs.front().peer != peer) {
            mJobs.push_back(Job{peer, header, std::move(command), &replyVia, link});
            return;
        }
        lock.unlock();
        if (header.AckRequired()) {
            Send(replyVia, SoftGvcpHandler::ErrorAck(header, Status::BUSY), peer, link.get());
        }
        return;
    }
    mJobs.push_back(Job{peer, header, std::move(command), &replyVia, link});
    mLastPending = std::chrono::steady_clock::now();
    lock.unlock();
    mWork.notify_all();
}

// A retry is the same datagram again from the same peer (same request id, same content); a new
// command that happens to reuse an id runs normally. Called with mMutex held.
bool SoftGvcpServer::AnswerRepeat(const Packet &command, const CommandHeader &header, const SoftPeer &peer,
                                  UdpSocket &replyVia, const TcpPacketSocket *link)
{
    const auto inWork = std::find_if(mJobs.begin(), mJobs.end(), [&](const Job &job) {
        return job.peer == peer && job.packet == command;
    });
    if (inWork != mJobs.end()) {
        mStatistics.Count(SoftDeviceStatistics::Retries);
        mStatistics.CountMax(SoftDeviceStatistics::RetriesMax, 1);
        if (header.AckRequired()) {
            mLastPending = std::chrono::steady_clock::now();
            SendPending(*inWork);
        }
        return true;
    }
    auto found = mAnswered.find(peer);
    if (found == mAnswered.end() || found->second.command != command) {
        return false;
    }
    mStatistics.Count(SoftDeviceStatistics::Retries);
    mStatistics.CountMax(SoftDeviceStatistics::RetriesMax, ++found->second.retries);
    if (header.AckRequired() && !found->second.ack.empty()) {
        Send(replyVia, found->second.ack, peer, link);
    }
    return true;
}

void SoftGvcpServer::SendPending(const Job &job)
{
    PendingAck pending;
    pending.header.ackId = job.header.requestId;
    pending.timeToCompletionMs = PENDING_TIMEOUT_MS;
    Packet packet;
    Build(pending, packet);
    mStatistics.Count(SoftDeviceStatistics::PendingAcks);
    Send(*job.replyVia, packet, job.peer, job.link.get());
}

void SoftGvcpServer::WorkLoop()
{
    MarkDeviceThread(mContext);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWork.wait(lock, [this] { return mStopping || (!mJobs.empty() && !mTaken); });
            if (mStopping) {
                return;
            }
            job = mJobs.front();
            mTaken = true;
        }
        uint32_t forcedIp = 0;
        SoftNetworkConfig replaced;
        Packet ack = mHandler.Execute(job.packet.data(), job.packet.size(), job.peer, forcedIp, &replaced);
        mPrivilege.Heard(job.peer);  // a slow command must not cost its sender the session
        std::lock_guard<std::mutex> lock(mMutex);
        if (mAnswered.size() >= MAX_REMEMBERED_PEERS) {
            mAnswered.erase(mAnswered.begin());
        }
        mAnswered[job.peer] = Answered{job.packet, ack, 0};
        if (job.header.AckRequired() && !ack.empty()) {
            Send(*job.replyVia, ack, job.peer, job.link.get());
        }
        if (job.header.command == Command::FORCEIP_CMD && !ack.empty()) {
            mForcedIpToBind = forcedIp;
            mForcedIpChanged = true;
        }
        if (replaced.ip != 0) {
            mForcedToDrop.push_back(replaced);  // after the acknowledge that may leave from it
            mForcedIpChanged = true;
        }
        mJobs.erase(mJobs.begin());
        mTaken = false;
        if (!mJobs.empty()) {
            mLastPending = std::chrono::steady_clock::now();  // the loop takes it at once
        }
    }
}

void SoftGvcpServer::CheckHeartbeat()
{
    SoftRegister *config = mMap.Find(GVCP_CONFIG_OFFSET);
    SoftRegister *timeout = mMap.Find(HEARTBEAT_TIMEOUT_OFFSET);
    if (config == nullptr || timeout == nullptr ||
        (config->GetRawU32() & GVCP_CONFIG_HEARTBEAT_DISABLE_MASK)) {
        return;
    }
    const std::chrono::milliseconds limit(timeout->GetRawU32());
    if (mPrivilege.SilentLongerThan(limit)) {
        // This thread may have been held up since its last look: what the controller sent
        // meanwhile waits in its socket and counts before the session ends.
        Receive(SocketOf(Role::Controller), ControllerBatch());
    }
    const SoftPeer controller = mPrivilege.Controller();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The controller waits for its own command (in work, or the one that waits), so it is not
        // silent; another peer's command in progress says nothing of the controller.
        if (mJobs.size() > 1 || (!mJobs.empty() && mJobs.front().peer == controller)) {
            return;
        }
    }
    if (mPrivilege.ExpireIfSilent(limit)) {
        if (SoftRegister *ccp = mMap.Find(CCP_OFFSET)) {
            ccp->SetRawU32(0);
        }
        mStatistics.Count(SoftDeviceStatistics::HeartbeatFailed);
        mStatistics.Count(SoftDeviceStatistics::SessionsClosed);
        mHost.ControlChanged(SoftControlPrivilege::Change::Disconnected, controller, KyAccessOpen);
    }
}

void SoftGvcpServer::Send(UdpSocket &socket, const Packet &packet, const SoftPeer &peer,
                          const TcpPacketSocket *link)
{
    if (SoftTrafficLogEnabled()) {
        SoftTrafficLog("SoftGvcpServer::Send", "ack to %08x:%u%s: %s", peer.ip, peer.port,
                       link ? " (TCP)" : "", DescribeGvcp(packet.data(), packet.size()).c_str());
    }
    if (link != nullptr) {
        // Never waits on one host: a connection that cannot take the acknowledge now is ended
        // (its host stopped reading), as a full UDP socket drops a datagram.
        if (link->Send(packet.data(), packet.size(), true) != static_cast<ssize_t>(packet.size())) {
            SoftLog("SoftGvcpServer::Send", "no acknowledge to %08x:%u over TCP: %s", peer.ip, peer.port,
                    std::strerror(errno));
        }
        return;
    }
    if (socket.SendTo(packet.data(), packet.size(), peer.ip, peer.port) !=
        static_cast<ssize_t>(packet.size())) {
        SoftLog("SoftGvcpServer::Send", "could not send %zu bytes", packet.size());
    }
}

}  // namespace ky::soft
