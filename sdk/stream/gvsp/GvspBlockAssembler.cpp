#include "gvsp/GvspBlockAssembler.h"

#include <algorithm>
#include <cstring>

namespace ky::gev {
namespace {

constexpr size_t MAX_REPORTED_MISSING_RANGES = 64;

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return divisor ? value / divisor + (value % divisor ? 1 : 0) : 0;
}

}  // namespace

void GvspBlockAssembler::Start(uint64_t blockId, bool extendedId, const GvspDestination *destination,
                               size_t bytesPerPacket, Clock::time_point now)
{
    mBlockId = blockId;
    mExtendedId = extendedId;
    mHasDestination = destination != nullptr;
    mDestination = destination ? *destination : GvspDestination();
    mBytesPerPacket = 0;
    mLeaderReceived = mTrailerReceived = false;
    mLeader = GvspLeader();
    mTrailer = GvspTrailer();
    mPayloadPackets = 0;
    mTrackLimit = mTracked = 0;
    mBits.clear();
    mReceivedPayload = 0;
    mHighest = -1;
    mGapOpen = false;
    mPayloadEnd = 0;
    mOverrun = mWrongId = mUnavailable = mMultiPart = false;
    mLastPacket = now;
    mStats = GvspBlockStats();
    if (bytesPerPacket && mHasDestination) {
        mBytesPerPacket = bytesPerPacket;
        TrackUpTo(CeilDiv(mDestination.capacity, bytesPerPacket));
    }
}

void GvspBlockAssembler::TrackUpTo(uint64_t lastId)
{
    // Only ids that land inside the destination are tracked; the bitmap is sized once per block.
    mTrackLimit = lastId;
    if (mPayloadPackets)
        mTrackLimit = std::min(mTrackLimit, mPayloadPackets);
    if (mTrackLimit + 1 > mTracked) {
        mTracked = mTrackLimit + 1;
        mBits.resize((mTracked + 63) / 64, 0);
    }
}

uint64_t GvspBlockAssembler::KnownEnd() const
{
    return mPayloadPackets ? mPayloadPackets + 1 : (mTrailerReceived ? 1 : 0);
}

void GvspBlockAssembler::NoteArrival(uint64_t id, bool resent, Clock::time_point now)
{
    mLastPacket = now;
    ++mStats.packetsReceived;
    if (resent)
        ++mStats.packetsRecovered;
    if (static_cast<int64_t>(id) < mHighest && !resent)
        ++mStats.packetsOutOfOrder;
    if (static_cast<int64_t>(id) > mHighest + 1) {
        // Ids past the destination are not worth asking for; the trailer always is.
        const uint64_t first = static_cast<uint64_t>(mHighest + 1);
        const uint64_t last = std::min<uint64_t>(id - 1, std::max<uint64_t>(mTrackLimit, first));
        if (first <= mTrackLimit || first == 0) {
            mGap.first = static_cast<uint32_t>(first);
            mGap.last = static_cast<uint32_t>(last);
            mGapOpen = true;
        }
    }
    mHighest = std::max(mHighest, static_cast<int64_t>(id));
}

GvspBlockAssembler::Outcome GvspBlockAssembler::AddLeader(const GvspLeader &leader, bool resent,
                                                          Clock::time_point now)
{
    if (mLeaderReceived) {
        ++mStats.packetsRedundant;
        return Outcome::Duplicate;
    }
    mLeaderReceived = true;
    mLeader = leader;
    // Each part starts where the one before it ends; the offsets are the receiver's own sums.
    uint64_t partOffset = 0;
    for (GvspPartDescriptor &part : mLeader.parts) {
        part.blockOffset = partOffset;
        if (__builtin_add_overflow(partOffset, part.length, &partOffset)) {
            mLeader.parts.clear();  // no part of such a block can be placed
            break;
        }
    }
    if (!leader.parts.empty()) {
        // Every part may end in a short packet, and no packet carries less than a minimum-size
        // packet's data: that bounds the ids of the parts that fit the destination.
        mMultiPart = true;
        if (mHasDestination) {
            constexpr size_t minData = GVSP_MIN_PACKET_SIZE - GVSP_IP_UDP_OVERHEAD_SIZE -
                                       GVSP_EXTENDED_HEADER_SIZE - GVSP_MULTIPART_INFO_SIZE;
            const uint64_t bytes = std::min<uint64_t>(mLeader.ExpectedPayloadSize(), mDestination.capacity);
            TrackUpTo(std::max<uint64_t>(mTrackLimit, CeilDiv(bytes, minData) + mLeader.parts.size()));
        }
    }
    NoteArrival(0, resent, now);
    return Outcome::Placed;
}

GvspBlockAssembler::Outcome GvspBlockAssembler::AddTrailer(uint32_t packetId, const GvspTrailer &trailer,
                                                           bool resent, Clock::time_point now)
{
    if (packetId == 0) {
        ++mStats.packetsWrongId;
        mWrongId = true;
        return Outcome::WrongId;
    }
    if (mTrailerReceived) {
        ++mStats.packetsRedundant;
        return Outcome::Duplicate;
    }
    mTrailerReceived = true;
    mTrailer = trailer;
    // The sender's own count of data packets is the one to trust.
    mPayloadPackets = packetId - 1;
    mTrackLimit = std::min(mTrackLimit, mPayloadPackets);
    NoteArrival(packetId, resent, now);
    return Outcome::Placed;
}

GvspBlockAssembler::Outcome GvspBlockAssembler::AddPayload(uint32_t packetId, const uint8_t *data,
                                                           size_t length, bool resent, Clock::time_point now)
{
    if (packetId == 0 || (mPayloadPackets && packetId > mPayloadPackets)) {
        ++mStats.packetsWrongId;
        mWrongId = true;
        return Outcome::WrongId;
    }
    if (!mHasDestination) {
        ++mStats.packetsIgnored;
        mLastPacket = now;
        return Outcome::Ignored;
    }
    if (!mBytesPerPacket) {
        // Packet 1 starts the payload, whatever the packet size: it teaches the size of the rest.
        if (packetId != 1 || length == 0) {
            ++mStats.packetsIgnored;
            mLastPacket = now;
            return Outcome::Ignored;
        }
        mBytesPerPacket = length;
        TrackUpTo(CeilDiv(mDestination.capacity, length));
    }
    if (length > mBytesPerPacket) {
        ++mStats.packetsWrongId;
        mWrongId = true;
        return Outcome::WrongId;
    }
    return Place(packetId, static_cast<uint64_t>(packetId - 1) * mBytesPerPacket, data, length, resent, now);
}

GvspBlockAssembler::Outcome GvspBlockAssembler::AddMultiPartPayload(uint32_t packetId,
                                                                    const GvspMultiPartInfo &info,
                                                                    const uint8_t *data, size_t length,
                                                                    bool resent, Clock::time_point now)
{
    if (packetId == 0 || (mPayloadPackets && packetId > mPayloadPackets)) {
        ++mStats.packetsWrongId;
        mWrongId = true;
        return Outcome::WrongId;
    }
    mMultiPart = true;
    if (!mHasDestination || !mLeaderReceived || mLeader.parts.empty()) {
        ++mStats.packetsIgnored;
        mLastPacket = now;
        return Outcome::Ignored;
    }
    // The packet's offset counts from the start of the block; its data must lie within its part.
    const GvspPartDescriptor *part =
        info.partId < mLeader.parts.size() ? &mLeader.parts[info.partId] : nullptr;
    if (part == nullptr || info.offset < part->blockOffset ||
        info.offset - part->blockOffset > part->length ||
        length > part->length - (info.offset - part->blockOffset)) {
        ++mStats.packetsWrongId;
        mWrongId = true;
        return Outcome::WrongId;
    }
    return Place(packetId, info.offset, data, length, resent, now);
}

GvspBlockAssembler::Outcome GvspBlockAssembler::Place(uint32_t packetId, uint64_t offset, const uint8_t *data,
                                                      size_t length, bool resent, Clock::time_point now)
{
    if (packetId <= mTrackLimit && Received(packetId)) {
        ++mStats.packetsRedundant;
        return Outcome::Duplicate;
    }
    const uint64_t end = offset + length;
    mPayloadEnd = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(mPayloadEnd, end), SIZE_MAX));
    if (end > mDestination.capacity) {
        ++mStats.packetsOverrun;
        mOverrun = true;
    }
    if (data && offset < mDestination.capacity) {
        // The library's memcpy: vector loops and streaming stores were slower, and streaming
        // stores would leave the frame out of the caches its reader finds it in.
        const size_t fit = static_cast<size_t>(std::min<uint64_t>(length, mDestination.capacity - offset));
        std::memcpy(mDestination.data + offset, data, fit);
    }
    if (packetId <= mTrackLimit) {
        MarkReceived(packetId);
        ++mReceivedPayload;
    }
    NoteArrival(packetId, resent, now);
    return Outcome::Placed;
}

bool GvspBlockAssembler::PredictSlot(uint64_t index, uint32_t &packetId, uint8_t *&slot,
                                     size_t &slotLength) const
{
    if (!mHasDestination || !mBytesPerPacket || mMultiPart)
        return false;
    uint64_t limit = mTrackLimit;
    if (mPayloadPackets)
        limit = std::min(limit, mPayloadPackets);
    else if (mLeaderReceived && mLeader.ExpectedPayloadSize())
        limit = std::min(limit, CeilDiv(mLeader.ExpectedPayloadSize(), mBytesPerPacket));
    const uint64_t id = static_cast<uint64_t>(std::max<int64_t>(mHighest, 0)) + 1 + index;
    if (id > limit)
        return false;
    // The socket writes whatever datagram comes next at the slot, in-order or not: a full
    // packet's payload must fit there. The end of the memory bounds it, and so does the end of
    // the payload where it is known, so that a stray packet landing on a short last slot writes
    // nothing past the payload. Such a slot is read whole instead.
    uint64_t end = mDestination.capacity;
    const uint64_t announced = mLeaderReceived ? mLeader.ExpectedPayloadSize() : 0;
    if (announced)
        end = std::min(end, announced);
    else if (mPayloadPackets)
        end = std::min(end, (mPayloadPackets - 1) * mBytesPerPacket);  // the last one may be short
    const uint64_t offset = (id - 1) * mBytesPerPacket;
    if (offset > end || end - offset < mBytesPerPacket)
        return false;
    packetId = static_cast<uint32_t>(id);
    slot = mDestination.data + offset;
    slotLength = mBytesPerPacket;
    return true;
}

bool GvspBlockAssembler::Done() const
{
    // Until packet 1 taught the packet size, the data packets that came were let go.
    const bool sizeKnown = mBytesPerPacket || !mPayloadPackets || !mHasDestination || mMultiPart;
    return mLeaderReceived && mTrailerReceived && sizeKnown &&
           mReceivedPayload >= std::min(mPayloadPackets, mTrackLimit);
}

bool GvspBlockAssembler::TakeGap(GvspMissingRange &gap)
{
    if (!mGapOpen)
        return false;
    mGapOpen = false;
    gap = mGap;
    return true;
}

size_t GvspBlockAssembler::Missing(GvspMissingRange *out, size_t max) const
{
    size_t count = 0;
    auto add = [&](uint64_t first, uint64_t last) {
        if (count > 0 && out[count - 1].last + 1 == first) {
            out[count - 1].last = static_cast<uint32_t>(last);
            return;
        }
        if (count < max)
            out[count++] = GvspMissingRange{static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    };
    if (!mLeaderReceived)
        add(0, 0);
    // Without the trailer the end of the block is a guess: the leader's image size, else the
    // highest id seen; what lies past it is asked for as "to the end". Once the destination's
    // bound is known (ids are tracked), ids past it are never asked for: their data would be let
    // go, and a tail "to the end" starting there would have the sender send them all again for
    // the trailer alone.
    uint64_t endGuess = mPayloadPackets;
    if (!mPayloadPackets) {
        const uint64_t hint = mLeaderReceived ? CeilDiv(mLeader.ExpectedPayloadSize(), mBytesPerPacket) : 0;
        endGuess = std::max<uint64_t>(hint, std::max<int64_t>(mHighest, 0));
    }
    const uint64_t lastPayload = std::min(endGuess, mTrackLimit);
    for (uint64_t id = 1; id <= lastPayload && count <= max; ++id) {
        // Skip whole received words quickly.
        if ((id & 63) == 0 && id + 63 <= lastPayload && mBits[id >> 6] == ~uint64_t(0)) {
            id += 63;
            continue;
        }
        if (!Received(id))
            add(id, id);
    }
    if (mHasDestination && !mBytesPerPacket && mPayloadPackets && !mMultiPart)
        add(1, mPayloadPackets);  // packet 1 went missing: everything after it was let go
    if (!mTrailerReceived) {
        if (mPayloadPackets)
            add(mPayloadPackets + 1, mPayloadPackets + 1);
        else
            add((mTracked && endGuess < MaxPacketId() ? endGuess : lastPayload) + 1, MaxPacketId());
    }
    return count;
}

uint64_t GvspBlockAssembler::MostPackets() const
{
    // A trailer or packet id of the sender may claim any count; the block's memory holds no more
    // data packets than this (each carries at least a minimum-size packet's data).
    constexpr uint64_t minData = GVSP_MIN_PACKET_SIZE - GVSP_IP_UDP_OVERHEAD_SIZE -
                                 GVSP_EXTENDED_HEADER_SIZE - GVSP_MULTIPART_INFO_SIZE;
    const uint64_t data = mBytesPerPacket && !mMultiPart ? CeilDiv(mDestination.capacity, mBytesPerPacket)
                                                         : CeilDiv(mDestination.capacity, minData);
    return std::min<uint64_t>(data + (mMultiPart ? mLeader.parts.size() : 0) + 2, 0xFFFFFFFFu);
}

void GvspBlockAssembler::Finish(GvspBlockStatus reason, GvspCompletedBlock &out)
{
    const uint64_t expectedSize = mLeaderReceived ? mLeader.ExpectedPayloadSize() : 0;
    if (expectedSize > mDestination.capacity ||
        (mPayloadPackets > mTrackLimit && mHasDestination && mBytesPerPacket))
        mOverrun = true;
    GvspBlockStatus status = reason;
    if (reason != GvspBlockStatus::Aborted && Done())
        status = mOverrun ? GvspBlockStatus::BufferTooSmall
                          : (mWrongId ? GvspBlockStatus::WrongPacketId : GvspBlockStatus::Complete);
    out.cookie = mDestination.cookie;
    out.data = mDestination.data;
    out.capacity = mDestination.capacity;
    out.status = status;
    out.blockId = mBlockId;
    out.leaderReceived = mLeaderReceived;
    out.trailerReceived = mTrailerReceived;
    out.leader = mLeader;
    out.trailer = mTrailer;
    out.payloadSize = static_cast<size_t>(std::max<uint64_t>(mPayloadEnd, expectedSize));
    out.filledSize = std::min(out.payloadSize, mDestination.capacity);
    out.payloadPackets = static_cast<uint32_t>(mPayloadPackets);
    out.missing.clear();
    if (status != GvspBlockStatus::Complete && status != GvspBlockStatus::BufferTooSmall) {
        GvspMissingRange ranges[MAX_REPORTED_MISSING_RANGES];
        const size_t n = Missing(ranges, MAX_REPORTED_MISSING_RANGES);
        out.missing.assign(ranges, ranges + n);
        // An aborted block lost nothing: the receiver stopped waiting for the rest of it.
        if (status != GvspBlockStatus::Aborted) {
            uint64_t lost = 0;
            for (size_t i = 0; i < n; ++i)
                lost += (ranges[i].last == MaxPacketId() && !mPayloadPackets)
                            ? 1
                            : ranges[i].last - ranges[i].first + 1;
            mStats.packetsLost = static_cast<uint32_t>(std::min(lost, MostPackets()));
        }
    }
    out.stats = mStats;
    mHasDestination = false;
    mDestination = GvspDestination();
}

}  // namespace ky::gev
