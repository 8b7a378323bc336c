/*
 * Turns each block into a GVSP leader, payload or multi-part packets and a trailer, and sends them
 * over a UDP socket or a TCP connection, with resends served from a cache. SendBlock snapshots the
 * configuration in PrepareBlock and caches the block. SendRange then walks packet ids from the
 * leader to the trailer, building each packet with BuildPacket into a batch that is flushed when
 * full, or after every packet when pacing. ServeResend replays a range of a cached block through a
 * second batch, or answers with one PacketUnavailable notice. Where several of the send, resend
 * and config mutexes are held, they are taken in that order; counters and test settings have
 * mutexes of their own.
 */
#include "streaming/GvspSender.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ky::gev {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the deadline: sleeps while it is far, spins the last stretch for accuracy.
void PaceUntil(Clock::time_point deadline)
{
    // The clock is read again on each pass, so an early wake-up simply sleeps or yields again.
    // Example: with 1 ms left it sleeps 900 µs, leaving 100 µs, which is then spent yielding until
    // the deadline has passed.
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        const auto left = deadline - now;
        // Sleeps only while more than 200 µs remain, and stops 100 µs short of the deadline
        // because a sleep may overshoot; the rest is covered by yielding.
        if (left > std::chrono::microseconds(200))
            std::this_thread::sleep_for(left - std::chrono::microseconds(100));
        else
            std::this_thread::yield();
    }
}

// The shared reply for send calls made while the socket is closed.
KyResult NotOpen() { return KyResult(KY_STATE_ERROR, KyString("the GVSP sender is not open")); }

// Packet header.packetId of the block into the batch's next slot: its header in the batch's room,
// its payload by reference. A multi-part leader, longer than that room, travels whole as the
// packet's payload from bigLeader, which outlives the batch's flush.
KyResult BuildPacket(const GvspCachedBlock &block, GvspHeader &header, GvspPacketBatch &batch,
                     std::vector<uint8_t> &bigLeader)
{
    // The packet id alone selects the kind of packet: 0 is the leader, the block's trailer id is
    // the trailer, and every id between is payload.
    const uint64_t id = header.packetId;
    header.extendedReserved = 0;
    uint8_t *room = batch.NextHeader();
    size_t headerLength = 0;
    const uint8_t *payload = nullptr;
    size_t payloadLength = 0;
    // extendedReserved carries the low 8 bits of the part count, and bigLeader is sized for the
    // extended header, the common leader fields and one descriptor per part.
    if (id == 0 && !block.leader.parts.empty()) {
        header.format = GvspPacketFormat::Leader;
        header.extendedReserved = static_cast<uint32_t>(block.leader.parts.size() & 0xFF);
        bigLeader.resize(GVSP_EXTENDED_HEADER_SIZE + GVSP_LEADER_COMMON_SIZE +
                         block.leader.parts.size() * GVSP_MULTIPART_DESCRIPTOR_SIZE);
        payloadLength = GvspBuildLeader(bigLeader.data(), bigLeader.size(), header, block.leader);
        payload = bigLeader.data();
        // The builders return 0 when the packet does not fit the space they were given.
        if (payloadLength == 0)
            return KyResult(KY_INVALID_PARAMETER,
                            KyString("the multi-part leader of block " + std::to_string(block.blockId) +
                                     " cannot be built"));
    } else if (id == 0) {
        header.format = GvspPacketFormat::Leader;
        headerLength = GvspBuildLeader(room, GvspPacketBatch::HeaderRoom, header, block.leader);
    } else if (id == block.TrailerId()) {
        header.format = GvspPacketFormat::Trailer;
        headerLength = GvspBuildTrailer(room, GvspPacketBatch::HeaderRoom, header, block.trailer);
    } else if (!block.partFirstPacket.empty()) {
        // The part whose packets hold this id, and where in the part the packet starts.
        const auto next = std::upper_bound(block.partFirstPacket.begin(), block.partFirstPacket.end(),
                                           static_cast<uint32_t>(id));
        // upper_bound finds the first part that starts after id, so the part before it holds id.
        // Example: partFirstPacket {1, 4}, partBytesPerPacket 1000, id 3: upper_bound points at 4,
        // part is 0, inPart is (3 - 1) * 1000 = 2000.
        const size_t part = static_cast<size_t>(next - block.partFirstPacket.begin()) - 1;
        const GvspPartDescriptor &descriptor = block.leader.parts[part];
        GvspMultiPartInfo info;
        info.partId = static_cast<uint8_t>(part);
        const uint64_t inPart = (id - block.partFirstPacket[part]) * block.partBytesPerPacket;
        info.offset = descriptor.blockOffset + inPart;  // counted from the start of the block
        header.format = GvspPacketFormat::MultiPart;
        // Only the header and the part info are built in the room; the part's bytes are referenced
        // from the block's memory below.
        headerLength = GvspBuildMultiPartPayload(room, GvspPacketBatch::HeaderRoom, header, info, nullptr, 0);
        payload = block.data + info.offset;
        // A part's last packet is short: in the example above, a part of 2500 bytes gives
        // min(1000, 2500 - 2000) = 500 bytes.
        payloadLength =
            static_cast<size_t>(std::min<uint64_t>(block.partBytesPerPacket, descriptor.length - inPart));
    } else {
        header.format = GvspPacketFormat::Payload;
        headerLength = GvspBuildHeader(room, GvspPacketBatch::HeaderRoom, header);
        // Payload ids start at 1, so id 1 begins at offset 0. Example: 2500 bytes at 1000 per
        // packet gives id 3 an offset of 2000 and min(1000, 500) = 500 bytes.
        const size_t offset = static_cast<size_t>(id - 1) * block.bytesPerPacket;
        payload = block.data + offset;
        payloadLength = std::min(block.bytesPerPacket, block.size - offset);
    }
    // The big-leader path leaves headerLength at 0 by design, so a zero header length counts as a
    // failure only on the other paths.
    if (headerLength == 0 && payload != bigLeader.data())
        return KyResult(KY_INVALID_PARAMETER, KyString("GVSP packet " + std::to_string(id) + " of block " +
                                                       std::to_string(block.blockId) + " cannot be built"));
    // Commit keeps a pointer to the payload, so block memory and bigLeader must stay alive until
    // the batch has been flushed.
    batch.Commit(headerLength, payload, payloadLength);
    return KyResult();
}

}  // namespace

// A separate batch for resends lets ServeResend, under its own mutex, build packets while a block
// is being sent.
GvspSender::GvspSender()
    : mSendBatch(std::make_unique<GvspPacketBatch>()), mResendBatch(std::make_unique<GvspPacketBatch>())
{ }

// Closing here releases the socket and empties the cache before the batches are destroyed.
GvspSender::~GvspSender() { Close(); }

KyResult GvspSender::Open(const GvspSenderConfig &config)
{
    // Close runs before the locks below are taken, because it takes the same non-recursive mutexes
    // itself. A reopened sender therefore starts with a new socket and an empty cache.
    Close();
    sockaddr_in destination;
    KyResult result = UdpSocket::MakeAddress(config.destinationAddress, config.destinationPort, destination);
    if (result.IsFailure())
        return result;
    // This check comes after Close, so a rejected configuration leaves the sender closed.
    if (GvspPayloadBytesPerPacket(config.packetSize, config.extendedIds) == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("packet size " + std::to_string(config.packetSize) +
                                                       " leaves no room for GVSP payload"));
    // Holding the send and resend mutexes makes Open wait until a block or resend in progress has
    // finished with the old socket.
    std::lock_guard<std::mutex> send(mSendMutex);
    std::lock_guard<std::mutex> resend(mResendMutex);
    std::lock_guard<std::mutex> lock(mConfigMutex);
    result = mSocket.Open(config.localAddress, config.localPort);
    if (result.IsFailure())
        return result;
    mSocket.SetSendBufferSize(config.sendBufferSize);
    // The new socket is connected to no peer, and no TCP route is chosen until SetDestination
    // names one.
    mConnected = false;
    mTcpRoute = TcpRoute();
    mSendBatch->SetSegmentationOffload(config.segmentationOffload);
    mResendBatch->SetSegmentationOffload(config.segmentationOffload);
    mConfig = config;
    mDestination = destination;
    // The cache limits come from the same configuration that is stored just above.
    mCache.SetKeep(GvspResendKeep{config.resendCacheBlocks, config.resendCacheTime, config.resendCacheBytes});
    return KyResult();
}

KyResult GvspSender::Rebind(const std::string &localAddress)
{
    std::lock_guard<std::mutex> send(mSendMutex);
    std::lock_guard<std::mutex> resend(mResendMutex);
    std::lock_guard<std::mutex> lock(mConfigMutex);
    // Rebinding to the current address, or while closed, does nothing and succeeds.
    if (!mSocket.IsOpen() || localAddress == mConfig.localAddress) {
        return KyResult();
    }
    sockaddr_in local;
    KyResult result = UdpSocket::MakeAddress(localAddress, 0, local);
    if (result.IsOK()) {
        // Copied out so that the callback sets the same send buffer size on the socket that Rebind
        // hands to it.
        const uint32_t sendBufferSize = mConfig.sendBufferSize;
        result = mSocket.Rebind(ntohl(local.sin_addr.s_addr), UdpSocket::Options(), [&](UdpSocket &moved) {
            moved.SetSendBufferSize(sendBufferSize);
            return KyResult();
        });
    }
    if (result.IsFailure()) {
        return result;
    }
    mConnected = false;  // the route to the destination is taken again from here
    // The address is stored only after success, so a failed rebind keeps the old one, and calling
    // again with the same address retries.
    mConfig.localAddress = localAddress;
    return KyResult();
}

void GvspSender::Close()
{
    std::lock_guard<std::mutex> send(mSendMutex);
    std::lock_guard<std::mutex> resend(mResendMutex);
    std::lock_guard<std::mutex> lock(mConfigMutex);
    // Emptying the cache means resend requests after Close find nothing.
    mSocket.Close();
    mConnected = false;
    mCache.Clear();
}

bool GvspSender::IsOpen() const
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    return mSocket.IsOpen();
}

uint16_t GvspSender::LocalPort() const
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    return mSocket.LocalPort();
}

KyResult GvspSender::SetDestination(const std::string &address, uint16_t port, bool overTcp, uint32_t token)
{
    // The address is resolved, and the TCP connection looked up, before the config mutex is taken,
    // so the lookup never runs under that lock.
    sockaddr_in destination;
    KyResult result = UdpSocket::MakeAddress(address, port, destination);
    if (result.IsFailure())
        return result;
    // Named anew, the destination is judged afresh: a connection that ended is forgotten, and a
    // UDP receiver standing at the same address and port gets the blocks.
    TcpRoute route;
    route.chosen = overTcp;
    // Without a lookup function the route is chosen with an empty link, and SendBlock then refuses
    // every block with KY_NOT_CONNECTED.
    if (overTcp && mTcpLookup)
        route.link = mTcpLookup(ntohl(destination.sin_addr.s_addr), port, token);
    std::lock_guard<std::mutex> lock(mConfigMutex);
    mConfig.destinationAddress = address;
    mConfig.destinationPort = port;
    // mConnected is left alone: ConnectTo compares the connected peer with each block's
    // destination and connects again when they differ.
    mDestination = destination;
    mTcpRoute = std::move(route);
    return result;
}

bool GvspSender::OverTcp() const
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    return mTcpRoute.chosen;
}

KyResult GvspSender::SetPacketSize(uint32_t packetSize)
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    // The check uses the current extendedIds setting, since extended ids change how much of a
    // packet the header takes.
    if (GvspPayloadBytesPerPacket(packetSize, mConfig.extendedIds) == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("packet size " + std::to_string(packetSize) +
                                                       " leaves no room for GVSP payload"));
    // Takes effect when the next block is prepared, because PrepareBlock copies the whole
    // configuration.
    mConfig.packetSize = packetSize;
    return KyResult();
}

void GvspSender::SetInterPacketDelay(uint32_t nanoseconds)
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    // SendRange reads the delay once when it starts, so a change applies to the next block or
    // resend, not the one in flight.
    mConfig.interPacketDelayNs = nanoseconds;
}

void GvspSender::SetExtendedIds(bool extended)
{
    std::lock_guard<std::mutex> lock(mConfigMutex);
    mConfig.extendedIds = extended;
}

void GvspSender::SetResendKeep(const GvspResendKeep &keep)
{
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        mConfig.resendCacheBlocks = keep.blocks;
        mConfig.resendCacheTime = keep.time;
        mConfig.resendCacheBytes = keep.bytes;
    }
    // The cache gets the same limits that the stored configuration now records.
    mCache.SetKeep(keep);
}

void GvspSender::SetTestDropFraction(double fraction, uint32_t seed)
{
    std::lock_guard<std::mutex> lock(mTestMutex);
    // Reseeding makes the pattern of drops repeat for the same seed and fraction.
    mDropFraction = std::clamp(fraction, 0.0, 1.0);
    mDropRandom.seed(seed);
    // The atomic flag lets DropOnPurpose skip the mutex entirely while dropping is off.
    mDropping = mDropFraction > 0.0;
}

// An atomic that the next SendBlock reads and clears in one step.
void GvspSender::SetTestStopAfterPackets(uint32_t packets) { mStopAfterPackets = packets; }

bool GvspSender::DropOnPurpose()
{
    if (!mDropping.load(std::memory_order_relaxed))
        return false;  // the usual case costs no lock per packet
    std::lock_guard<std::mutex> lock(mTestMutex);
    if (mDropFraction <= 0.0)
        return false;
    // Scales the generator's output to the range 0..1. With a fraction of 0.25, about one packet
    // in four is dropped.
    const double draw = static_cast<double>(mDropRandom() - mDropRandom.min()) /
                        static_cast<double>(mDropRandom.max() - mDropRandom.min());
    return draw < mDropFraction;
}

void GvspSender::Count(uint64_t GvspSenderCounters::*field, uint64_t amount)
{
    std::lock_guard<std::mutex> lock(mCountersMutex);
    // The member pointer selects the counter, so a single locked helper serves every field.
    mCounters.*field += amount;
}

GvspSenderCounters GvspSender::Counters() const
{
    std::lock_guard<std::mutex> lock(mCountersMutex);
    return mCounters;
}

KyResult GvspSender::PlanParts(const GvspOutgoingBlock &block, bool extendedIds, GvspCachedBlock &entry)
{
    const std::vector<GvspPartDescriptor> &parts = block.leader.parts;
    // The parts must add up to the block's size, and their count must fit the multi-part limit.
    if (parts.size() > GVSP_MULTIPART_MAX_PARTS || GvspMultiPartSize(parts) != block.size)
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("the " + std::to_string(parts.size()) + " parts of block " +
                                 std::to_string(block.blockId) + " do not describe its " +
                                 std::to_string(block.size) + " bytes"));
    // Each multi-part packet gives GVSP_MULTIPART_INFO_SIZE bytes of its payload room to the part
    // info, so this many bytes or fewer leaves nothing for data.
    if (entry.bytesPerPacket <= GVSP_MULTIPART_INFO_SIZE)
        return KyResult(KY_INVALID_PARAMETER, KyString("the packet size leaves no room for multi-part data"));
    entry.partBytesPerPacket = entry.bytesPerPacket - GVSP_MULTIPART_INFO_SIZE;
    const uint64_t maxPackets = (extendedIds ? GVSP_EXTENDED_PACKET_ID_MAX : GVSP_STANDARD_PACKET_ID_MAX) - 1;
    uint64_t packets = 0;
    for (const GvspPartDescriptor &part : parts) {
        // Records the id of each part's first packet. Example at 1000 bytes per packet with parts
        // of 2500 and 1000 bytes: the entries are 1 and 4, and packets grows to 3, then 4.
        entry.partFirstPacket.push_back(static_cast<uint32_t>(std::min<uint64_t>(packets + 1, maxPackets)));
        // Rounds up, so every part starts in a packet of its own, even when the previous part's
        // last packet is short.
        packets += part.length / entry.partBytesPerPacket + (part.length % entry.partBytesPerPacket ? 1 : 0);
        if (packets > maxPackets)
            return KyResult(KY_INVALID_PARAMETER, KyString("block " + std::to_string(block.blockId) +
                                                           " needs more packets than the packet ids allow"));
    }
    // This replaces the count PrepareBlock computed for a single payload, since the part info and
    // per-part rounding change it.
    entry.payloadPackets = static_cast<uint32_t>(packets);
    return KyResult();
}

KyResult GvspSender::PrepareBlock(const GvspOutgoingBlock &block, GvspCachedBlock &entry, TcpRoute &route)
{
    GvspSenderConfig config;
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        // A snapshot under the lock, so settings changed during the block apply only to the next
        // one.
        config = mConfig;
        entry.destination = mDestination;
        route = mTcpRoute;
    }
    if (config.destinationPort == 0)
        return KyResult(KY_STATE_ERROR, KyString("the GVSP sender has no destination port"));
    // Block id 0 is always refused; with standard ids the id must also stay within
    // GVSP_STANDARD_BLOCK_ID_MAX.
    if (block.blockId == 0 || (!config.extendedIds && block.blockId > GVSP_STANDARD_BLOCK_ID_MAX))
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("block id " + std::to_string(block.blockId) + " is out of range for " +
                                 (config.extendedIds ? "extended" : "standard") + " ids"));
    if (block.size > 0 && !block.data)
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("block payload of " + std::to_string(block.size) + " bytes has no memory"));
    entry.blockId = block.blockId;
    // Multi-part blocks travel with extended ids, whose leader header counts the parts.
    entry.extendedId = config.extendedIds || !block.leader.parts.empty();
    entry.bytesPerPacket = GvspPayloadBytesPerPacket(config.packetSize, entry.extendedId);
    const uint64_t packets = GvspPayloadPacketCount(block.size, entry.bytesPerPacket, entry.extendedId);
    // A count of 0 for a non-empty payload means the packet ids are exhausted.
    if (block.size > 0 && packets == 0)
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("block payload of " + std::to_string(block.size) +
                                 " bytes needs more packets than the packet ids allow"));
    entry.payloadPackets = static_cast<uint32_t>(packets);
    // Cleared so that a single-part block carries no part table; BuildPacket takes its multi-part
    // branch whenever this table is non-empty.
    entry.partFirstPacket.clear();
    entry.partBytesPerPacket = 0;
    if (!block.leader.parts.empty()) {
        KyResult plan = PlanParts(block, entry.extendedId, entry);
        if (plan.IsFailure())
            return plan;
    }
    entry.leader = block.leader;
    entry.trailer = GvspTrailer();
    entry.trailer.payloadType = block.leader.payloadType;
    entry.trailer.chunkLayoutId = block.chunkLayoutId;
    const uint16_t base = block.leader.BaseType();
    // For chunk data, the trailer's sizeY carries the payload size, clamped to 32 bits; for other
    // payloads it repeats the leader's height.
    if (base == static_cast<uint16_t>(GvspPayloadType::ChunkData))
        entry.trailer.sizeY = static_cast<uint32_t>(std::min<size_t>(block.size, 0xFFFFFFFFu));
    else
        entry.trailer.sizeY = block.leader.sizeY;
    // With resends enabled and no keepAlive, the payload is copied so the caller may reuse its
    // memory on return. Otherwise the entry points at the caller's memory and holds keepAlive for
    // as long as it lives.
    if (config.resendCacheBlocks > 0 && !block.keepAlive) {
        entry.copy.assign(block.data, block.data + block.size);
        entry.data = entry.copy.data();
    } else {
        entry.keepAlive = block.keepAlive;
        entry.data = block.data;
    }
    entry.size = block.size;
    return KyResult();
}

KyResult GvspSender::SendBlock(const GvspOutgoingBlock &block)
{
    std::lock_guard<std::mutex> send(mSendMutex);
    if (!mSocket.IsOpen())
        return NotOpen();
    // The entry is filled before anything is sent; a failed preparation leaves it out of the
    // cache.
    std::shared_ptr<GvspCachedBlock> entry = mCache.Acquire();
    TcpRoute route;
    KyResult result = PrepareBlock(block, *entry, route);
    if (result.IsFailure())
        return result;
    // Locking the weak pointer once keeps the connection alive for the whole block.
    const std::shared_ptr<TcpPacketSocket> link = route.link.lock();
    if (route.chosen && (!link || link->IsBroken())) {
        // By UDP the block would reach no receiver, or the wrong one.
        Count(&GvspSenderCounters::sendErrors, 1);
        return KyResult(KY_NOT_CONNECTED, KyString("the TCP connection of the destination has ended"));
    }
    // The exchange clears the setting, so only this block stops early, and that block is never
    // cached, so resends for it find nothing.
    const uint32_t stopAfter = mStopAfterPackets.exchange(0);
    // Cached before the first packet leaves: a receiver may ask for a resend mid-block.
    if (stopAfter == 0)
        mCache.Insert(entry);
    // Only UDP sends try to connect; when connecting fails, toPeer stays false and every message
    // names block.destination.
    const bool toPeer = link == nullptr && ConnectTo(entry->destination);
    // Ids from 0 to the trailer id cover the leader, every payload packet and the trailer.
    result = SendRange(*entry, 0, entry->TrailerId(), false, *mSendBatch, stopAfter, link.get(), toPeer);
    // The block counts as sent even when a flush failed; that failure is counted separately as a
    // send error.
    Count(&GvspSenderCounters::blocksSent, 1);
    return result;
}

bool GvspSender::ConnectTo(const sockaddr_in &destination)
{
    // Already connected to the same address and port: nothing to do.
    if (mConnected && mPeer.sin_addr.s_addr == destination.sin_addr.s_addr &&
        mPeer.sin_port == destination.sin_port)
        return true;
    // No address yet, or a broadcast the socket may not send to: named in every message.
    mConnected = false;
    const uint32_t address = ntohl(destination.sin_addr.s_addr);
    if (address == INADDR_ANY || address == INADDR_BROADCAST)
        return false;
    // A refused connect leaves the socket as it was, still able to send to any address named.
    sockaddr_in local{};
    // The local address that Connect reports is not used here.
    if (mSocket.Connect(destination, local).IsFailure())
        return false;
    mPeer = destination;
    mConnected = true;
    return true;
}

KyResult GvspSender::SendRange(const GvspCachedBlock &block, uint32_t first, uint32_t last, bool resend,
                               GvspPacketBatch &batch, uint32_t stopAfter, const TcpPacketSocket *link,
                               bool toPeer)
{
    uint32_t delayNs;
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        delayNs = mConfig.interPacketDelayNs;
    }
    GvspHeader header;
    header.status = static_cast<uint16_t>(resend ? GvspStatus::Resend : GvspStatus::Success);
    header.blockId = block.blockId;
    header.extendedId = block.extendedId;
    // A null destination sends to the connected peer; otherwise each message names the block's
    // destination.
    batch.Reset(toPeer ? nullptr : &block.destination);
    std::vector<uint8_t> bigLeader;  // kept until the last flush below
    size_t sent = 0, dropped = 0;
    uint64_t emitted = 0;
    KyResult result;
    // The deadline starts now and advances by the delay for each packet, so time spent building
    // and sending counts toward the gap instead of adding to it.
    auto deadline = Clock::now();
    for (uint64_t id = first; id <= last && result.IsOK(); ++id) {
        // emitted also counts dropped packets, so stopAfter limits the ids walked, not the packets
        // delivered.
        if (stopAfter && emitted >= stopAfter)
            break;
        ++emitted;
        // Drops apply only to first transmissions over UDP; resends and TCP connections always get
        // every packet.
        if (!resend && link == nullptr && DropOnPurpose()) {
            ++dropped;
            continue;
        }
        header.packetId = static_cast<uint32_t>(id);
        result = BuildPacket(block, header, batch, bigLeader);
        if (result.IsFailure())
            break;
        // With a delay, each packet is flushed on its own before the pause; without one, packets
        // wait until the batch is full.
        if (batch.Full() || delayNs > 0) {
            result = link ? batch.Flush(*link, sent) : batch.Flush(mSocket, sent);
            if (delayNs > 0) {
                deadline += std::chrono::nanoseconds(delayNs);
                PaceUntil(deadline);
            }
        }
    }
    // Sends what is left in the batch, unless an earlier step failed.
    if (result.IsOK() && batch.Count() > 0)
        result = link ? batch.Flush(*link, sent) : batch.Flush(mSocket, sent);
    // Resetting drops the batch's references to block memory and bigLeader before they go away.
    batch.Reset(nullptr);
    std::lock_guard<std::mutex> lock(mCountersMutex);
    (resend ? mCounters.packetsResent : mCounters.packetsSent) += sent;
    mCounters.packetsDroppedOnPurpose += dropped;
    // A range adds at most one send error, however many packets it lost.
    mCounters.sendErrors += result.IsOK() ? 0 : 1;
    return result;
}

KyResult GvspSender::ServeResend(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId)
{
    // Counted before the lock and the checks, so every request is counted, including those that
    // are refused.
    Count(&GvspSenderCounters::resendRequests, 1);
    std::lock_guard<std::mutex> resend(mResendMutex);
    if (!mSocket.IsOpen())
        return NotOpen();
    if (OverTcp())
        return KyResult(KY_NOT_FOUND, KyString("a stream over TCP is resent by nobody: its packets go over "
                                               "its connection alone"));
    const GvspResendCache::Held block = mCache.Find(blockId);
    // A range that starts past the trailer, or runs backwards, gets the notice below; the end is
    // clipped to the trailer. Example: trailer id 11 and request 5..65535 resend ids 5 to 11.
    if (block && firstPacketId <= lastPacketId && firstPacketId <= block->TrailerId())
        return SendRange(*block, firstPacketId, std::min(lastPacketId, block->TrailerId()), true,
                         *mResendBatch, 0);

    Count(&GvspSenderCounters::resendsUnavailable, 1);
    GvspHeader header;
    header.status = static_cast<uint16_t>(GvspStatus::PacketUnavailable);
    header.blockId = blockId;
    header.format = GvspPacketFormat::Payload;
    bool noticeFailed = false;
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        // The notice uses the cached block's id width when the block exists, and otherwise the
        // configured one.
        header.extendedId = block ? block->extendedId : mConfig.extendedIds;
        mResendBatch->Reset(&mDestination);
        // With standard ids, the packet id is capped at GVSP_STANDARD_PACKET_ID_MAX.
        header.packetId =
            header.extendedId ? firstPacketId : std::min(firstPacketId, GVSP_STANDARD_PACKET_ID_MAX);
        const size_t length =
            GvspBuildHeader(mResendBatch->NextHeader(), GvspPacketBatch::HeaderRoom, header);
        if (length > 0) {
            mResendBatch->Commit(length, nullptr, 0);
            size_t sent = 0;
            // A notice that fails to send counts as a send error, but the reply is KY_NOT_FOUND
            // either way.
            noticeFailed = mResendBatch->Flush(mSocket, sent).IsFailure();
        }
        mResendBatch->Reset(nullptr);
    }
    if (noticeFailed)
        Count(&GvspSenderCounters::sendErrors, 1);
    const std::string what = block ? "packets " + std::to_string(firstPacketId) + ".." +
                                         std::to_string(lastPacketId) + " are not part of block " +
                                         std::to_string(blockId)
                                   : "block " + std::to_string(blockId) + " is not in the resend cache";
    return KyResult(KY_NOT_FOUND, KyString(what));
}

KyResult GvspSender::SendTestPacket()
{
    // The test packet goes through the resend batch, so it is serialized with resends rather than
    // with blocks.
    std::lock_guard<std::mutex> resend(mResendMutex);
    if (!mSocket.IsOpen())
        return NotOpen();
    // The config mutex is held through the flush, so the packet size and the destination come from
    // one consistent state.
    std::lock_guard<std::mutex> lock(mConfigMutex);
    std::vector<uint8_t> packet(GVSP_MAX_DATAGRAM_SIZE);
    const size_t length = GvspBuildTestPacket(packet.data(), packet.size(), mConfig.packetSize);
    if (length == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("packet size " + std::to_string(mConfig.packetSize) +
                                                       " is too small for a test packet"));
    mResendBatch->Reset(&mDestination);
    // The whole test packet travels as "header" plus zeros: the batch gathers it from here.
    mResendBatch->Commit(0, packet.data(), length);
    size_t sent = 0;
    KyResult result = mResendBatch->Flush(mSocket, sent);
    mResendBatch->Reset(nullptr);
    // Counts only packets that actually left, which is 0 when the flush failed.
    Count(&GvspSenderCounters::testPacketsSent, sent);
    return result;
}

}  // namespace ky::gev
