/*
 * Carries packets over a TCP connection, with each packet framed by a header that holds its length
 * in big-endian order. Connect or Adopt installs the descriptor. Sends are serialized by
 * mSendMutex and block at most for the send time-out. Reads never block: Pump fills a
 * TcpFrameReader, Next takes whole packets from it, WaitReadable can park one packet in mPacket,
 * and Receive copies it out. A failed send or a malformed frame calls Lose, which marks the
 * connection broken and shuts it down; only Close gives up the descriptor. Claim ties a connection
 * to a token by sending it and expecting the device to echo it.
 */
#include "gev/TcpPacketSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ky/ByteOrder.h"

namespace ky::gev {
namespace {

// A send that the peer does not take within this long ends the connection.
constexpr int kSendTimeoutMs = 5000;
// Room for the length header plus up to seven caller vectors.
constexpr size_t kMostPieces = 8;

KyResult SystemError(int error, const char *what)
{
    return KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(error),
                    KyString(std::string(what) + ": " + std::strerror(error)));
}

}  // namespace

TcpPacketSocket::~TcpPacketSocket() { Close(); }

void TcpPacketSocket::TakeConnection(int fd)
{
    const int on = 1;
    // Commands and acknowledges are small and wait for each other: no coalescing delay.
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // 5000 ms becomes {5 s, 0 µs}.
    timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
        mLocalIp = ntohl(local.sin_addr.s_addr);
        mLocalPort = ntohs(local.sin_port);
    }
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0) {
        mPeerIp = ntohl(peer.sin_addr.s_addr);
        mPeerPort = ntohs(peer.sin_port);
    }
    // mFd is set last, after the flags and the fresh reader are in place.
    mBroken = false;
    mHavePacket = false;
    mReader = TcpFrameReader(TCP_PACKET_FRAMING);
    mFd = fd;
}

KyResult TcpPacketSocket::Connect(uint32_t ip, uint16_t port, int timeoutMs, uint32_t localIp,
                                  uint16_t localPort)
{
    Close();
    // Non-blocking, so the connect can be bounded by timeoutMs through poll.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SystemError(errno, "cannot open a TCP socket");
    // Bound only when the caller asks for a local address or port; otherwise the kernel chooses
    // both.
    if (localIp != 0 || localPort != 0) {
        const sockaddr_in local = UdpSocket::MakeAddress(localIp, localPort);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            const int error = errno;
            ::close(fd);
            return SystemError(error, "cannot bind the TCP socket");
        }
    }
    const sockaddr_in address = UdpSocket::MakeAddress(ip, port);
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            // A negative time-out becomes 0: poll returns at once and reports ETIMEDOUT unless the
            // connection is already established.
            const int ready = poll(&wait, 1, std::max(timeoutMs, 0));
            socklen_t length = sizeof error;
            if (ready <= 0)
                error = ready == 0 ? ETIMEDOUT : errno;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(fd);
        return KyResult(KY_NOT_CONNECTED, static_cast<uint32_t>(error),
                        KyString(std::string("no TCP connection to the device: ") + std::strerror(error)));
    }
    // Sends wait (bounded by the send time-out); reads never do.
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    TakeConnection(fd);
    return KyResult();
}

// Takes ownership of fd, which Close or the destructor will close; a negative fd just leaves the
// socket closed.
void TcpPacketSocket::Adopt(int fd)
{
    Close();
    if (fd >= 0) {
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        TakeConnection(fd);
    }
}

void TcpPacketSocket::Close()
{
    // A send that waits on the connection returns once it is shut down; the descriptor is given
    // up only when no send can still be using it (its number may be reused at once).
    Lose();
    std::lock_guard<std::mutex> lock(mSendMutex);
    const int fd = mFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    mBroken = false;
    mHavePacket = false;
}

void TcpPacketSocket::Shutdown() { Lose(); }

// Shuts the connection down without closing the descriptor, so its number cannot be reused while
// another thread may still be using it.
void TcpPacketSocket::Lose() const
{
    mBroken = true;
    const int fd = mFd.load();
    if (fd >= 0)
        (void)::shutdown(fd, SHUT_RDWR);
}

bool TcpPacketSocket::PeerEnded() const
{
    if (mBroken)
        return true;
    // If a send holds the mutex, false is returned without waiting.
    std::unique_lock<std::mutex> lock(mSendMutex, std::try_to_lock);
    if (!lock.owns_lock() || mFd < 0)
        return false;  // a send in progress finds out itself
    pollfd wait{mFd, POLLRDHUP, 0};
    // POLLRDHUP reports that the peer has closed its side even while unread data remains.
    return poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

ssize_t TcpPacketSocket::Send(const void *data, size_t size, bool dontWait) const
{
    iovec part{const_cast<void *>(data), size};
    return SendVectors(&part, 1, dontWait);
}

// Returns the length of the caller's data (the frame header is not counted), or -1 with errno set.
// An empty packet, one over TCP_MAX_PACKET_SIZE, or more than seven vectors is refused with
// EMSGSIZE.
ssize_t TcpPacketSocket::SendVectors(const iovec *parts, size_t count, bool dontWait) const
{
    size_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += parts[i].iov_len;
    if (size == 0 || size > TCP_MAX_PACKET_SIZE || count + 1 > kMostPieces) {
        errno = EMSGSIZE;
        return -1;
    }
    uint8_t header[TCP_FRAME_HEADER_SIZE];
    ky::base::StoreBig32(header, static_cast<uint32_t>(size));
    iovec pieces[kMostPieces];
    pieces[0] = iovec{header, sizeof header};
    std::copy(parts, parts + count, pieces + 1);
    size_t pieceCount = count + 1;
    std::unique_lock<std::mutex> lock(mSendMutex, std::defer_lock);
    // A send that may not wait drops its packet instead of queueing behind another sender.
    if (!dontWait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        errno = EAGAIN;  // another packet is on its way out: this one is dropped
        return -1;
    }
    const int fd = mFd.load();
    if (mBroken || fd < 0) {
        errno = EPIPE;
        return -1;
    }
    iovec *next = pieces;
    while (pieceCount > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = pieceCount;
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (sent < 0 && errno == EINTR)
            continue;
        // A send that cannot finish (timed out or refused, perhaps midway; without waiting, a
        // socket that cannot take the whole packet now) ends the connection: what follows could
        // no longer be framed.
        const bool cut = dontWait && sent >= 0 && static_cast<size_t>(sent) < size + sizeof header;
        if (sent <= 0 || cut) {
            // A return of 0 becomes EPIPE and a partial non-waiting write becomes EAGAIN; both
            // EAGAIN and an expired SO_SNDTIMEO are reported as ETIMEDOUT.
            const int error = sent < 0 ? errno : cut ? EAGAIN : EPIPE;
            Lose();
            errno = error == EAGAIN || error == EWOULDBLOCK ? ETIMEDOUT : error;
            return -1;
        }
        size_t left = static_cast<size_t>(sent);
        // Skips the pieces that were sent whole and trims the one that was cut. For example, with
        // a 4-byte header and 1400 bytes of payload, sent = 1000 drops the header and leaves 404
        // payload bytes, starting 996 bytes in.
        while (pieceCount > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --pieceCount;
        }
        if (pieceCount > 0) {
            next->iov_base = static_cast<uint8_t *>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return static_cast<ssize_t>(size);
}

// Returns false only when the connection is closed or broken. While a packet is parked, it reads
// nothing, so the reader buffer cannot move and mPacket stays valid.
bool TcpPacketSocket::Pump()
{
    if (mFd < 0 || mBroken)
        return false;
    if (mHavePacket)
        return true;
    // At most four reads per call, so a fast peer cannot hold the caller in this loop.
    for (int reads = 0; reads < 4; ++reads) {
        size_t capacity = 0;
        uint8_t *room = mReader.Room(capacity);
        // No room means the buffer is full of unread data, so whole packets must be taken first.
        if (capacity == 0)
            return true;  // whole packets wait to be taken first
        const ssize_t got = recv(mFd, room, capacity, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            Lose();  // the peer closed (a packet cut short is lost with it) or an error
            return false;
        }
        mReader.Commit(static_cast<size_t>(got));
        // A short read means the socket has been drained for now.
        if (static_cast<size_t>(got) < capacity)
            return true;
    }
    return true;
}

bool TcpPacketSocket::Next(const uint8_t *&data, size_t &length)
{
    // A packet parked by WaitReadable is handed out before any new one is parsed.
    if (mHavePacket) {
        mHavePacket = false;
        data = mPacket;
        length = mPacketLength;
        return true;
    }
    if (mFd < 0)
        return false;
    switch (mReader.Next(data, length)) {
    case TcpFrameReader::Result::Packet:
        return true;
    case TcpFrameReader::Result::Malformed:
        Lose();
        return false;
    case TcpFrameReader::Result::NeedMore:
        break;
    }
    return false;
}

// Returns 1 when a packet is parked or the connection is broken, so that Receive then reports
// ECONNRESET. It returns 0 on time-out or when wakeFd is readable, and -1 on error.
int TcpPacketSocket::WaitReadable(int timeoutMs, int wakeFd)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (mHavePacket)
            return 1;
        if (mFd < 0) {
            errno = EBADF;
            return -1;
        }
        if (Next(mPacket, mPacketLength)) {
            mHavePacket = true;
            return 1;
        }
        if (mBroken)
            return 1;
        // The remaining time is recomputed on each turn, so EINTR and partial frames do not extend
        // the overall wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd wait[2] = {{mFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};  // poll skips a negative wakeFd
        const int ready = poll(wait, 2, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno != EINTR)
            return -1;
        // A readable wake descriptor ends the wait even if the socket is readable too.
        if (ready > 0 && wait[1].revents != 0)
            return 0;
        if (ready > 0) {
            Pump();
            continue;
        }
        if (left <= 0)
            return 0;
    }
}

ssize_t TcpPacketSocket::Receive(void *buffer, size_t capacity, DatagramInfo *info)
{
    if (!mHavePacket)
        Pump();
    const uint8_t *data = nullptr;
    size_t length = 0;
    if (!Next(data, length)) {
        // ECONNRESET tells the caller the connection is gone; EAGAIN means only that no whole
        // packet has arrived yet.
        errno = mBroken || mFd < 0 ? ECONNRESET : EAGAIN;
        return -1;
    }
    const size_t copied = std::min(length, capacity);
    std::memcpy(buffer, data, copied);
    if (info != nullptr) {
        *info = DatagramInfo();
        info->sourceIp = mPeerIp;
        info->sourcePort = mPeerPort;
        info->destinationIp = mLocalIp;
        // A packet larger than capacity is cut to fit, and the rest of it is discarded.
        info->truncated = copied < length;
    }
    return static_cast<ssize_t>(copied);
}

// Byte 0 holds the key, bytes 1 to 3 stay zero, and bytes 4 to 7 hold the token big-endian; a
// token of 0x01020304 becomes 01 02 03 04.
TcpClaimPacket MakeTcpClaim(uint32_t token)
{
    TcpClaimPacket packet{};
    packet[0] = TCP_CLAIM_KEY;
    for (size_t i = 0; i < 4; ++i)
        packet[4 + i] = static_cast<uint8_t>(token >> (8 * (3 - i)));
    return packet;
}

bool ParseTcpClaim(const uint8_t *data, size_t size, uint32_t &token)
{
    token = 0;
    if (data == nullptr || size != TCP_CLAIM_SIZE || data[0] != TCP_CLAIM_KEY || data[1] != 0 ||
        data[2] != 0 || data[3] != 0)
        return false;
    for (size_t i = 0; i < 4; ++i)
        token = (token << 8) | data[4 + i];
    // A zero token is rejected, so NewTcpClaimToken never produces one.
    return token != 0;
}

uint32_t NewTcpClaimToken()
{
    uint32_t token = 0;
    while (token == 0) {
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token)) {
            // No entropy to be had (an interrupted call, say): a clock's low bits, mixed.
            token = static_cast<uint32_t>(
                std::chrono::steady_clock::now().time_since_epoch().count() * 0x9E3779B97F4A7C15ull >> 32);
        }
    }
    return token;
}

KyResult TcpPacketSocket::Claim(uint32_t token, int timeoutMs)
{
    const TcpClaimPacket claim = MakeTcpClaim(token);
    if (Send(claim.data(), claim.size()) != static_cast<ssize_t>(claim.size()))
        return KyResult(KY_NOT_CONNECTED, "the connection ended before it was claimed");
    // One byte larger than a claim, so an oversized reply arrives with the wrong length and fails
    // ParseTcpClaim.
    uint8_t answer[TCP_CLAIM_SIZE + 1];
    uint32_t echoed = 0;
    if (WaitReadable(timeoutMs) <= 0)
        return KyResult(KY_NOT_CONNECTED, "the device did not answer the connection's claim");
    const ssize_t got = Receive(answer, sizeof answer);
    if (got < 0 || !ParseTcpClaim(answer, static_cast<size_t>(got), echoed) || echoed != token)
        return KyResult(KY_NOT_CONNECTED, "the device did not take the connection's claim");
    return KyResult();
}

}  // namespace ky::gev
