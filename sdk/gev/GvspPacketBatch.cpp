/*
 * Collects outgoing GVSP packets and sends them in batches: over UDP with sendmmsg, or over TCP as
 * one frame per packet. Each committed packet is a pair of iovecs, one for its header slot and one
 * for the caller's payload. When offload is on, consecutive packets of equal size are grouped into
 * one message that the kernel cuts into datagrams through UDP_SEGMENT. Flush turns the groups into
 * msghdrs, retries transient errors, and falls back to one message per packet if an offloaded send
 * keeps failing. Reset sets the destination before packets are committed, and both Flush overloads
 * empty the batch whether or not the send succeeded.
 */
#include "gev/GvspPacketBatch.h"

#include <cerrno>
#include <cstring>
#include <netinet/udp.h>
#include <string>
#include <thread>

namespace ky::gev {

// Only the pointer is kept, and BuildHeaders reads it at flush time, so the address must stay
// alive until then; a null destination leaves the name empty for a connected socket.
void GvspPacketBatch::Reset(const sockaddr_in *destination)
{
    mDestination = destination;
    mPackets = 0;
    mMessages = 0;
}

// The header bytes must already be written into mHeaders[mPackets], and the payload pointer is
// used as it stands until the flush, so the payload must not change or be freed before then.
void GvspPacketBatch::Commit(size_t headerLength, const uint8_t *payload, size_t payloadLength)
{
    iovec *v = mVectors[mPackets];
    v[0].iov_base = mHeaders[mPackets];
    v[0].iov_len = headerLength;
    v[1].iov_base = const_cast<uint8_t *>(payload);
    // A null payload yields an empty second vector, so the packet is sent as its header alone.
    v[1].iov_len = payload ? payloadLength : 0;
    const size_t size = headerLength + v[1].iov_len;
    Message *last = mMessages ? &mGroups[mMessages - 1] : nullptr;
    // A packet joins the last group only if it has exactly that group's segment size and the group
    // stays within MaxSegments and the datagram limit. For example, 1408-byte packets keep merging
    // while (n + 1) * 1408 <= GVSP_MAX_DATAGRAM_SIZE; a shorter final packet starts a group of its
    // own.
    if (mOffload && last && last->segmentSize == size && last->packets < MaxSegments &&
        (last->packets + 1) * size <= GVSP_MAX_DATAGRAM_SIZE) {
        ++last->packets;
    } else {
        mGroups[mMessages++] = Message{mPackets, 1, size};
    }
    ++mPackets;
}

// Turns the messages from the given one on into one message per packet.
void GvspPacketBatch::Split(size_t fromMessage)
{
    // Each packet keeps its firstPacket index, so its vector pair in mVectors still lines up after
    // the split.
    Message rest[MaxPackets];
    size_t count = 0;
    for (size_t m = fromMessage; m < mMessages; ++m) {
        for (size_t p = 0; p < mGroups[m].packets; ++p)
            rest[count++] = Message{mGroups[m].firstPacket + p, 1, mGroups[m].segmentSize};
    }
    // Overwrites the groups from fromMessage onward with the expanded list; the groups before it,
    // which were already sent, are left as they are.
    std::memcpy(mGroups + fromMessage, rest, count * sizeof(Message));
    mMessages = fromMessage + count;
}

void GvspPacketBatch::BuildHeaders()
{
    // Builds one mmsghdr per group; it is rebuilt on every flush because Split can change the
    // grouping.
    for (size_t m = 0; m < mMessages; ++m) {
        const Message &g = mGroups[m];
        msghdr &h = mHeadersOut[m].msg_hdr;
        std::memset(&h, 0, sizeof h);
        h.msg_name = const_cast<sockaddr_in *>(mDestination);
        h.msg_namelen = mDestination ? sizeof(sockaddr_in) : 0;
        // The pairs of vectors of consecutive packets are consecutive; empty payloads are skipped
        // by the kernel.
        h.msg_iov = mVectors[g.firstPacket];
        // Each row of mVectors holds two iovecs and the rows are contiguous, so a group of 3
        // packets spans 6 vectors starting at its first packet.
        h.msg_iovlen = 2 * g.packets;
        // Only a group of two or more packets carries the UDP_SEGMENT control message with its
        // segment size; a single packet goes out as an ordinary datagram.
        if (g.packets > 1) {
            h.msg_control = mControl[m];
            h.msg_controllen = sizeof mControl[m];
            cmsghdr *c = CMSG_FIRSTHDR(&h);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const uint16_t segment = static_cast<uint16_t>(g.segmentSize);
            std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        }
        mHeadersOut[m].msg_len = 0;
    }
}

// Returns OK, or the first error that could not be recovered; packetsSent is increased by the
// packets inside the messages that were accepted.
KyResult GvspPacketBatch::Flush(const UdpSocket &socket, size_t &packetsSent)
{
    BuildHeaders();
    size_t done = 0;
    int busyRetries = 0;
    KyResult result;
    while (done < mMessages) {
        // sendmmsg may accept only some of the messages, so the loop resumes from the first
        // message not yet sent.
        const int sent = socket.SendBatch(mHeadersOut + done, static_cast<unsigned>(mMessages - done));
        if (sent > 0) {
            for (size_t m = done; m < done + static_cast<size_t>(sent); ++m)
                packetsSent += mGroups[m].packets;
            done += static_cast<size_t>(sent);
            busyRetries = 0;
            continue;
        }
        // A result of zero is treated like EAGAIN, so it is retried in the same way.
        const int error = sent < 0 ? errno : EAGAIN;
        if (error == EINTR)
            continue;
        // ECONNREFUSED: a port-unreachable message a connected socket kept for its next send,
        // which this failed call took; nothing was sent.
        if ((error == EAGAIN || error == ENOBUFS || error == ECONNREFUSED) && ++busyRetries < 1000) {
            std::this_thread::yield();
            continue;
        }
        // The fallback happens once: mOffload stays false for later batches too, because Reset
        // does not restore it.
        if (mOffload && mGroups[done].packets > 1) {
            // The route or the kernel cannot offload: send packet by packet from now on.
            mOffload = false;
            Split(done);
            BuildHeaders();
            continue;
        }
        result = KyResult(KY_NETWORK_ERROR, static_cast<uint32_t>(error),
                          KyString(std::string("sending GVSP packets failed: ") + std::strerror(error)));
        break;
    }
    // Packets that were not sent are dropped along with the rest of the batch.
    mPackets = 0;
    mMessages = 0;
    return result;
}

// Over a TCP connection each packet travels as its own frame, header and payload gathered.
KyResult GvspPacketBatch::Flush(const TcpPacketSocket &link, size_t &packetsSent)
{
    KyResult result;
    // Stops at the first packet that fails; packetsSent counts only the frames that were sent
    // before it.
    for (size_t i = 0; i < mPackets && result.IsOK(); ++i) {
        const iovec *parts = mVectors[i];
        if (link.SendVectors(parts, parts[1].iov_len > 0 ? 2 : 1) < 0)
            result = KyResult(
                KY_NETWORK_ERROR, static_cast<uint32_t>(errno),
                KyString(std::string("sending GVSP packets over TCP failed: ") + std::strerror(errno)));
        else
            ++packetsSent;
    }
    mPackets = 0;
    mMessages = 0;
    return result;
}

}  // namespace ky::gev
