/*
 * Reads a batch of UDP packets in one call into per-message slots, either whole or split so that
 * an expected payload lands straight in its destination. Setup sizes every buffer for the batch;
 * then, for each message, AimAt or ReadWhole sets its vectors before Read, and Settle runs after
 * Read to check each aimed packet. Slots, vectors and control buffers are laid out per message
 * index, three vectors each.
 */
#include "gvsp/GvspPacketReader.h"

#include <algorithm>
#include <cstring>
#include <netinet/udp.h>

#include "gev/Gvsp.h"

namespace ky::gev {
namespace {

constexpr size_t CONTROL_SIZE = 64;  // room for the receive-offload and arrival control messages

}  // namespace

void GvspPacketReader::Setup(size_t batch, size_t slotSize, bool glued)
{
    mBatch = batch;
    mSlotSize = slotSize;
    mGlued = glued;
    mSlots.assign(batch * slotSize, 0);
    mMessages.assign(batch, mmsghdr{});
    mVectors.assign(batch * 3, iovec{});
    mSources.assign(batch, sockaddr_in{});
    mControl.assign(batch * CONTROL_SIZE, 0);
    mAims.assign(batch, AimState{});
}

void GvspPacketReader::Prepare(size_t i, size_t vectors)
{
    msghdr &m = mMessages[i].msg_hdr;
    m.msg_name = &mSources[i];
    m.msg_namelen = sizeof(sockaddr_in);
    m.msg_iov = &mVectors[i * 3];
    m.msg_iovlen = vectors;
    m.msg_control = &mControl[i * CONTROL_SIZE];
    m.msg_controllen = CONTROL_SIZE;
    m.msg_flags = 0;
    mMessages[i].msg_len = 0;
}

void GvspPacketReader::ReadWhole(size_t i)
{
    mAims[i].active = false;
    mVectors[i * 3] = iovec{Slot(i), mSlotSize};
    Prepare(i, 1);
}

bool GvspPacketReader::AimAt(size_t i, const Aim &aim)
{
    // A split read is skipped when glued (one read can hold several segments), when the header
    // size is unknown, or when header plus place overflow the slot: slot 9000, header 20, place
    // 8981 reads whole.
    if (mGlued || aim.headerSize == 0 || aim.headerSize + aim.placeLength > mSlotSize) {
        ReadWhole(i);
        return false;
    }
    mAims[i] = AimState{true, false, aim};
    iovec *v = &mVectors[i * 3];
    v[0] = iovec{Slot(i), aim.headerSize};
    v[1] = iovec{aim.place, aim.placeLength};
    // The third vector catches bytes past the expected payload, so a longer packet still arrives
    // in full.
    v[2] = iovec{Slot(i) + aim.headerSize + aim.placeLength, mSlotSize - aim.headerSize - aim.placeLength};
    Prepare(i, 3);
    return true;
}

int GvspPacketReader::Read(const UdpSocket &socket)
{
    return socket.ReceiveBatch(mMessages.data(), static_cast<unsigned>(mBatch));
}

void GvspPacketReader::Settle(int count)
{
    for (size_t i = 0; i < static_cast<size_t>(std::max(count, 0)); ++i) {
        AimState &s = mAims[i];
        if (!s.active)
            continue;
        const size_t length = Length(i);
        const size_t header = s.aim.headerSize;
        GvspHeader h;
        // A hit is exactly the payload packet aimed at, error-free, fitting its place.
        s.hit = length >= header && !Truncated(i) && GvspReadHeader(Data(i), header, h) &&
                h.Size() == header && h.format == GvspPacketFormat::Payload && h.blockId == s.aim.blockId &&
                h.packetId == s.aim.packetId && !(h.status & GVSP_STATUS_ERROR_MASK) &&
                length - header <= s.aim.placeLength;
        // On a miss the bytes that went to the place are copied back behind the header, so the
        // slot holds the packet as a whole read would.
        if (!s.hit && length > header)
            std::memcpy(Slot(i) + header, s.aim.place, std::min(length - header, s.aim.placeLength));
    }
}

size_t GvspPacketReader::SegmentSize(size_t i) const
{
    if (!mGlued)
        return 0;
    const msghdr &message = mMessages[i].msg_hdr;
    for (const cmsghdr *c = CMSG_FIRSTHDR(&message); c;
         c = CMSG_NXTHDR(const_cast<msghdr *>(&message), const_cast<cmsghdr *>(c))) {
        // The segment size comes from the UDP_GRO control message as an int; none found, or a size
        // of 0 or less, gives 0.
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(c), sizeof size);
            return size > 0 ? static_cast<size_t>(size) : 0;
        }
    }
    return 0;
}

}  // namespace ky::gev
