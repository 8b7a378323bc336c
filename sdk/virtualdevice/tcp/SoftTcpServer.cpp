/*
 * A TCP transport server for the software device. One thread (Loop) polls a main listener, an
 * optional second listener on a forced address, and every accepted connection, and turns the bytes
 * of each connection into packets. Claim packets bind a token to a connection. GVCP commands go to
 * the command handler. Anything else is queued on the link as an acknowledgement for a sender
 * blocked in WaitAck. Links are shared_ptr entries in mLinks under mMutex. Each turn, Loop serves
 * a snapshot of them, replaces one when MAX_LINKS is reached, expires idle or stalled ones, and
 * removes broken ones. Find lets a stream channel reach the connection its controller claimed.
 */
#include "tcp/SoftTcpServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SoftLog.h"
#include "ky/Ipv4Text.h"

namespace ky::soft {

using namespace ky::gev;

namespace {

using Clock = SoftTcpLink::Clock;

// Each poll waits at most this long, so mStop, a new forced address and Expire are checked at
// least this often, even with no traffic.
constexpr int POLL_INTERVAL_MS = 20;
// Per-link cap on queued acknowledgements: the 17th push discards the oldest one.
constexpr size_t MAX_WAITING_ACKS = 16;
// Room for a burst of connections between two turns of the server's thread.
constexpr int LISTEN_BACKLOG = 64;

// A listening socket on ip:port that never blocks; -1 with `error` set when none can be had.
int OpenListener(uint32_t ip, uint16_t port, KyResult &error)
{
    // SOCK_NONBLOCK lets AcceptWaiting drain the queue with accept4 until it fails, instead of
    // blocking the loop thread.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error =
            KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(errno), "cannot open the TCP listening socket");
        return -1;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = UdpSocket::MakeAddress(ip, port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, LISTEN_BACKLOG) != 0) {
        // errno is saved before close, which may overwrite it, so the message reports the bind or
        // listen failure.
        const int code = errno;
        ::close(fd);
        error = KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(code),
                         KyString("cannot listen for TCP at ") + ky::base::FormatIPv4(ip) + ":" +
                             std::to_string(port) + ": " + std::strerror(code));
        return -1;
    }
    return fd;
}

// Resets fd to -1 so a second close of the same variable does nothing; Stop and
// FollowForcedAddress both call this.
void CloseListener(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool CarriesChannel(const SoftTcpLink &link) { return link.carriesChannel.load(); }

// A link that neither carries a channel nor has sent a GVCP command: it expires after CLAIM_TIME
// and is preferred for replacement.
bool PlaysNoPart(const SoftTcpLink &link) { return !link.carriesChannel.load() && !link.commanded.load(); }

// Shutdown ends the connection's traffic; Ended wakes any WaitAck so it returns without waiting
// out its timeout.
void Drop(SoftTcpLink &link)
{
    link.socket.Shutdown();
    link.Ended();
}

}  // namespace

// A negative timeout counts as 0 (the predicate is checked once). An acknowledgement still queued
// is returned even after the link ended; false only when the queue is empty.
bool SoftTcpLink::WaitAck(Packet &ack, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mArrived.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                      [this] { return mEnded || !mAcks.empty(); });
    if (mAcks.empty()) {
        return false;
    }
    ack = std::move(mAcks.front());
    mAcks.pop_front();
    return true;
}

void SoftTcpLink::PushAck(const uint8_t *data, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mAcks.size() >= MAX_WAITING_ACKS) {
            mAcks.pop_front();  // nobody waits for these: the oldest goes
        }
        mAcks.emplace_back(data, data + size);
    }
    // The lock is released before notifying, so a woken waiter does not block at once on mMutex.
    mArrived.notify_all();
}

void SoftTcpLink::Ended()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
    }
    mArrived.notify_all();
}

KyResult SoftTcpServer::Start(uint32_t ip, uint16_t port, CommandHandler handler, ControllerLookup controller)
{
    // A repeated Start first joins the old thread and drops its links before the new listener
    // opens.
    Stop();
    KyResult error;
    const int fd = OpenListener(ip, port, error);
    if (fd < 0) {
        return error;
    }
    mHandler = std::move(handler);
    mController = std::move(controller);
    mIp = ip;
    mPort = port;
    // Cleared before the thread starts, or Loop would exit at once.
    mStop = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mListen = fd;
        // A second listener wanted before Start is forgotten; ListenAlsoOn must be called again.
        mForcedWanted = mForcedIp = 0;
        mRunning = true;
    }
    try {
        mThread = std::thread(&SoftTcpServer::Loop, this);
    } catch (const std::exception &failure) {
        // Stop closes the listener just opened and clears mRunning, so a failed Start leaves the
        // server stopped.
        Stop();
        return KyResult(KY_THREAD_ERROR, std::string("cannot start the TCP transport: ") + failure.what());
    }
    return KyResult(KY_OK);
}

void SoftTcpServer::Stop()
{
    mStop = true;
    if (mThread.joinable()) {
        // Loop checks mStop every turn, so the join waits at most about one poll interval plus the
        // work in hand.
        mThread.join();
    }
    std::vector<std::shared_ptr<SoftTcpLink>> links;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRunning = false;
        // The links are taken out under the lock and dropped after it is released.
        links.swap(mLinks);
        CloseListener(mListen);
        CloseListener(mForcedListen);
        mForcedIp = mForcedWanted = 0;
    }
    // A sender may still hold a link: it finds it lost, and the last holder closes it.
    for (const auto &link : links) {
        Drop(*link);
    }
}

void SoftTcpServer::ListenAlsoOn(uint32_t ip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Only records the wish; the loop thread opens the listener at its next turn. The main address
    // maps to 0 so it is not listened on twice.
    mForcedWanted = ip == mIp ? 0 : ip;
}

void SoftTcpServer::FollowForcedAddress()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Runs on the loop thread only. If opening fails, mForcedIp still takes the wanted value, so
    // the same address is not retried until a different one is wanted.
    if (mForcedWanted == mForcedIp) {
        return;
    }
    CloseListener(mForcedListen);
    mForcedIp = mForcedWanted;
    if (mForcedIp != 0) {
        KyResult error;
        mForcedListen = OpenListener(mForcedIp, mPort, error);
        if (mForcedListen < 0) {
            SoftLog("SoftTcpServer", "%s", error.GetDescription().GetAscii());
        }
    }
}

void SoftTcpServer::AcceptWaiting()
{
    // The caller holds mMutex (Loop does).
    if (!mRunning) {
        return;
    }
    for (const int listener : {mListen, mForcedListen}) {
        while (listener >= 0) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                break;  // none waiting (a listening socket never blocks)
            }
            Accept(fd);
        }
    }
}

// The caller holds mMutex. At MAX_LINKS, one chosen link is dropped to make room; if none may go,
// the newcomer is closed instead.
void SoftTcpServer::Accept(int fd)
{
    auto link = std::make_shared<SoftTcpLink>();
    link->socket.Adopt(fd);
    link->accepted = Clock::now();
    if (mLinks.size() >= MAX_LINKS) {
        const std::shared_ptr<SoftTcpLink> given = ChooseLinkToReplace(link->socket.PeerIp());
        if (!given) {
            SoftLog("SoftTcpServer", "a TCP connection refused: %zu carry the device's channels or control",
                    mLinks.size());
            Drop(*link);
            return;
        }
        Drop(*given);
        // given comes from mLinks, so find locates it.
        mLinks.erase(std::find(mLinks.begin(), mLinks.end(), given));
    }
    mLinks.push_back(std::move(link));
}

// A broken link is returned first. Otherwise links carrying a channel and the controller's own
// connection are kept. Ties between hosts rank the newcomer's host 2, other hosts 1 and the
// controller's host 0. Example: the newcomer's host A and host B each have two links that may go,
// so A is chosen.
std::shared_ptr<SoftTcpLink> SoftTcpServer::ChooseLinkToReplace(uint32_t newcomerIp)
{
    const SoftPeer controller = Controller();
    const auto now = Clock::now();
    auto mayGo = [&](const SoftTcpLink &link) {
        const SoftPeer peer{link.socket.PeerIp(), link.socket.PeerPort(), SoftTransport::Tcp};
        // With no controller (ip 0), only channel links are protected.
        return !CarriesChannel(link) && (controller.ip == 0 || peer != controller);
    };
    // The host to take from: the most connections that may go; ties as the header says.
    uint32_t host = 0;
    size_t most = 0;
    auto rank = [&](uint32_t ip) { return ip == newcomerIp ? 2 : ip != controller.ip ? 1 : 0; };
    for (const auto &link : mLinks) {
        if (link->socket.IsBroken()) {
            return link;  // going anyway
        }
        if (!mayGo(*link)) {
            continue;
        }
        const uint32_t ip = link->socket.PeerIp();
        const size_t count =
            static_cast<size_t>(std::count_if(mLinks.begin(), mLinks.end(), [&](const auto &other) {
                return other->socket.PeerIp() == ip && mayGo(*other);
            }));
        // Any link that may go counts at least 1 for its host, so the first one beats the initial
        // most of 0.
        if (count > most || (count == most && rank(ip) > rank(host))) {
            host = ip;
            most = count;
        }
    }
    if (most == 0) {
        // Nothing may go, and Accept refuses the newcomer.
        return nullptr;
    }
    std::shared_ptr<SoftTcpLink> stale, silent, fresh;
    for (const auto &link : mLinks) {
        if (link->socket.PeerIp() != host || !mayGo(*link)) {
            continue;
        }
        if (PlaysNoPart(*link)) {
            // The idle link accepted earliest is kept separately for links older than FRESH_TIME
            // and for younger ones.
            std::shared_ptr<SoftTcpLink> &oldest = now - link->accepted >= FRESH_TIME ? stale : fresh;
            if (!oldest || link->accepted < oldest->accepted) {
                oldest = link;
            }
        } else if (!silent || link->lastHeard.load() < silent->lastHeard.load()) {
            silent = link;
        }
    }
    // Preference: an old idle link, then the least recently heard active one, then the oldest
    // young idle one.
    return stale ? stale : silent ? silent : fresh;
}

std::shared_ptr<SoftTcpLink> SoftTcpServer::Find(uint32_t ip, uint16_t port, uint32_t token)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A channel's connection is one of its controller's host: a connection from another host's
    // address and that port is a stranger's, whatever the destination registers name. On that
    // host it is the one that claimed the controller's token: another program may hold a
    // connection from the port named.
    const SoftPeer controller = Controller();
    // Only the controller's host qualifies, and token 0 never matches.
    if (controller.ip == 0 || controller.ip != ip || token == 0) {
        return nullptr;
    }
    for (const auto &link : mLinks) {
        if (link->socket.PeerIp() == ip && link->socket.PeerPort() == port && link->claim.load() == token &&
            !link->socket.IsBroken()) {
            // Marking it protects the link from replacement and from idle expiry.
            link->carriesChannel = true;
            return link;
        }
    }
    return nullptr;
}

std::shared_ptr<TcpPacketSocket> SoftTcpServer::FindSocket(uint32_t ip, uint16_t port, uint32_t token)
{
    std::shared_ptr<SoftTcpLink> link = Find(ip, port, token);
    // The aliasing pointer shares ownership of the link, which stays alive while a sender holds
    // the socket, even after removal from mLinks.
    return link ? std::shared_ptr<TcpPacketSocket>(link, &link->socket) : nullptr;
}

void SoftTcpServer::Serve(const std::shared_ptr<SoftTcpLink> &link)
{
    TcpPacketSocket &socket = link->socket;
    // Reads what has arrived; Next then yields each complete packet held in the buffer.
    socket.Pump();
    const uint8_t *data = nullptr;
    size_t size = 0;
    const SoftPeer peer{socket.PeerIp(), socket.PeerPort(), SoftTransport::Tcp};
    std::shared_ptr<TcpPacketSocket> asSocket(link, &socket);
    bool took = false;
    while (!mStop && socket.Next(data, size)) {
        took = true;
        // Stored as a raw clock count so it can be atomic; ChooseLinkToReplace picks the smallest.
        link->lastHeard = Clock::now().time_since_epoch().count();
        uint32_t token = 0;
        if (ParseTcpClaim(data, size, token)) {
            uint32_t none = 0;
            // Only the first claim binds; later claims get no answer.
            if (link->claim.compare_exchange_strong(none, token)) {
                // Answered before any naming can look for it: the host names it only after this.
                const TcpClaimPacket answer = MakeTcpClaim(token);
                (void)socket.Send(answer.data(), answer.size(), true);
            }
        } else if (data[0] == GVCP_KEY) {
            link->commanded = true;
            if (mHandler) {
                // The handler gets the link's socket so it can reply over the same connection.
                mHandler(data, size, peer, asSocket);
            }
        } else {
            // Anything else is treated as an acknowledgement for a sender waiting in WaitAck.
            link->PushAck(data, size);
        }
    }
    // The time a packet may take runs from its first byte, or from the end of the one before.
    if (socket.Buffered() == 0) {
        link->partial = false;
    } else if (took || !link->partial) {
        link->partial = true;
        link->partialSince = Clock::now();
    }
}

void SoftTcpServer::Expire(const std::vector<std::shared_ptr<SoftTcpLink>> &links)
{
    const auto now = Clock::now();
    const uint32_t controllerHost = Controller().ip;
    for (const auto &link : links) {
        const char *why = nullptr;
        // Idle connections from the controller's host are never expired here.
        if (PlaysNoPart(*link) && now - link->accepted >= CLAIM_TIME &&
            (controllerHost == 0 || link->socket.PeerIp() != controllerHost)) {
            why = "plays no part";
        } else if (link->partial && now - link->partialSince >= PARTIAL_FRAME_TIME) {
            why = "leaves a packet unfinished";
        }
        // Broken links are skipped; the end of Loop removes them.
        if (why != nullptr && !link->socket.IsBroken()) {
            SoftLog("SoftTcpServer", "the TCP connection of %08x:%u closed: it %s", link->socket.PeerIp(),
                    link->socket.PeerPort(), why);
            Drop(*link);
        }
    }
}

void SoftTcpServer::Loop()
{
    std::vector<std::shared_ptr<SoftTcpLink>> links;
    std::vector<pollfd> waits;
    while (!mStop) {
        FollowForcedAddress();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            links = mLinks;
            // Only this thread changes the listeners: they stay open through the poll.
            waits.assign({pollfd{mListen, POLLIN, 0}, pollfd{mForcedListen, POLLIN, 0}});
        }
        for (const auto &link : links) {
            waits.push_back(pollfd{link->socket.Fd(), POLLIN, 0});
        }
        // poll ignores a negative fd (an absent listener) and reports no events for it, so the
        // link entries always start at index 2.
        const int ready = poll(waits.data(), waits.size(), POLL_INTERVAL_MS);
        if (ready > 0 && (waits[0].revents != 0 || waits[1].revents != 0)) {
            std::lock_guard<std::mutex> lock(mMutex);
            // AcceptWaiting changes mLinks, hence the lock; new links are polled from the next
            // turn.
            AcceptWaiting();
        }
        for (size_t i = 0; ready > 0 && i < links.size(); ++i) {
            if (waits[i + 2].revents != 0) {
                // Serve runs on the snapshot without mMutex; the shared_ptr keeps a link alive
                // even if it is removed meanwhile.
                Serve(links[i]);
            }
        }
        Expire(links);
        bool lost = false;
        for (const auto &link : links) {
            lost = lost || link->socket.IsBroken();
        }
        if (lost) {
            std::lock_guard<std::mutex> lock(mMutex);
            // Removes every broken link in mLinks, not only the snapshot's; Ended wakes its
            // waiters.
            for (auto it = mLinks.begin(); it != mLinks.end();) {
                if ((*it)->socket.IsBroken()) {
                    (*it)->Ended();
                    it = mLinks.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

}  // namespace ky::soft
