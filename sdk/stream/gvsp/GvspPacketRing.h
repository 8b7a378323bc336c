// GvspPacketRing: takes a stream's datagrams from a packet socket ring (TPACKET_V3) instead of
// the UDP socket, where the process may open one (CAP_NET_RAW).
//
// The kernel writes every datagram for the stream's port into blocks of a ring shared with this
// process while the packet is still in the network stack, so the receive thread no longer pays
// a system call and a copy per packet: it reads the packets where they lie and copies each
// payload once, into its frame. A filter in the kernel lets through only unfragmented UDP
// datagrams to the stream's address and port (from the camera's address and, once known, its
// port; see SetSourcePort) on the interface that
// holds the stream's address, no longer than the interface's MTU. Longer ones are either
// datagrams that arrived in fragments, which cannot be seen whole there, or glued runs of
// datagrams (sent with segmentation offload over a virtual link, or merged by receive offload),
// whose datagram size only the socket tells. LimitSocketToFragmented makes the UDP socket take
// exactly those, so nothing is lost and nothing is taken twice. On the loopback interface
// (MTU 64 KiB) a glued run from a sender on this host fits the MTU: the ring then learns the
// datagram size from the virtio header the kernel puts before each record, and cuts the run.
// Datagrams that reach the address through another interface (a host has one address per
// interface, but takes packets for any of them on each) also stay with the socket. A sender on
// this host itself reaches the address through the loopback interface: the ring is opened there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ky/base/KyResult.h"

namespace ky::gev {

class GvspPacketRing
{
public:
    struct Target
    {
        uint32_t localAddress = 0;   // network order; 0: the address facing the source
        uint16_t port = 0;           // the stream's UDP port
        uint32_t sourceAddress = 0;  // network order; 0: any sender (then localAddress is needed)
        uint16_t sourcePort = 0;     // the sender's UDP port; 0: any
    };

    // The interface a ring for a target watches: the one that holds the stream's address, or
    // loopback where the sender is this host itself.
    struct Interface
    {
        std::string name;
        unsigned index = 0;
        uint32_t mtu = 0;
        bool loopback = false;
        uint64_t lineRate = 0;  // bytes per second, as the interface reports its speed; 0: unknown
        // An Ethernet header (14 bytes) before the IPv4 header in each record: the interface is
        // of the Ethernet or loopback type. Otherwise where the IPv4 header starts is not known.
        bool ethernetHeader = false;
    };
    // KY_NOT_SUPPORTED without a local address; KY_NETWORK_ERROR when no interface holds it.
    static KyResult FindInterface(const Target &target, Interface &out);

    GvspPacketRing() = default;
    ~GvspPacketRing();
    GvspPacketRing(const GvspPacketRing &) = delete;
    GvspPacketRing &operator=(const GvspPacketRing &) = delete;

    // Opens a ring of about ringBytes (less where the kernel cannot find that much memory) on
    // the interface FindInterface gave for target, in blocks of blockBytes (0: of the ring's
    // choice; a power of two from 128 KiB to 4 MiB, at most a quarter of the ring). Fails
    // (KY_NOT_SUPPORTED, KY_NETWORK_ERROR) where the process may not open packet sockets.
    KyResult Open(const Target &target, const Interface &where, size_t ringBytes, size_t blockBytes = 0);
    void Close();
    // The size of the blocks of a ring of ringBytes opened with blockBytes (see Open).
    static size_t BlockSizeFor(size_t ringBytes, size_t blockBytes);
    // The bytes of a ring opened with ringBytes and blockBytes, where the kernel has the memory.
    static size_t BytesFor(size_t ringBytes, size_t blockBytes);
    bool IsOpen() const { return mFd >= 0; }
    int Fd() const { return mFd; }

    // The first access to each page of the ring can cost far more than the later ones (in a
    // virtual machine whose hypervisor fills page tables of its own on first use, every page traps
    // to it once). Open leaves that to the reader, who pays it ahead of the stream, a few pages at
    // a time while nothing arrives, rather than on its first pass through the ring, where it would
    // fall behind and have the kernel drop records: neither the caller of Open nor a ring replaced
    // before it serves pays it. Reads the next `pages` pages not read yet, from the ring's start;
    // true while some remain.
    bool TouchAhead(size_t pages);

    // What the kernel counted for the ring since it was opened: records it passed to the ring
    // (a glued run counts once), records it dropped because the ring was full, and the times it
    // found every block still with the reader and stopped filling until one came back.
    struct Statistics
    {
        uint64_t records = 0;
        uint64_t drops = 0;
        uint64_t freezes = 0;
    };
    // Adds what the kernel counted since the last call (reading its counters resets them) to the
    // totals and returns them; once closed, the totals at the last call. Not from two threads at once.
    const Statistics &CollectStatistics() const;
    void ResetStatistics() { mStatistics = Statistics(); }
    size_t Bytes() const { return mMapSize; }
    size_t BlockBytes() const { return mBlockSize; }

    // From now on the filter takes only datagrams from this source port of the camera's address
    // (0: any): another process on the camera's host costs the stream nothing.
    KyResult SetSourcePort(uint16_t port);

    // Makes a UDP socket bound to the stream's port take only what this ring leaves: datagrams
    // and glued runs longer than the interface's MTU, and whatever comes through another interface.
    // The socket stays bound, so the host answers no datagram with a port-unreachable message;
    // the kernel counts those the socket's filter drops as UDP receive errors.
    KyResult LimitSocketToFragmented(int udpFd) const;

    // Hands the UDP payload of each datagram in the blocks the kernel has filled to
    // take(payload, length, sourcePort, arrivalNs) (when it arrived, in nanoseconds of
    // CLOCK_REALTIME), then gives each block back; at most maxBlocks blocks. Records that
    // are no whole IPv4/UDP datagram or fail their checksum are counted in malformed instead.
    // Adds every datagram read (each of a glued run) to records; returns the number of blocks read.
    template <typename Take>
    size_t Drain(Take &&take, uint64_t &records, uint64_t &malformed, size_t maxBlocks)
    {
        size_t blocks = 0;
        for (; blocks < maxBlocks; ++blocks) {
            const uint8_t *block = ReadyBlock();
            if (!block)
                break;
            size_t offset = 0;
            const uint32_t count = RecordCount(block);
            for (uint32_t i = 0; i < count; ++i) {
                Datagram d;
                const bool whole = ParseRecord(block, i == 0, offset, d);
                const bool early = mDiscardBefore != 0 && d.stamp < mDiscardBefore;
                if (!early) {
                    // Records come in the order they arrived: none after this one is early.
                    mDiscardBefore = 0;
                    if (!whole) {
                        ++malformed;
                        ++records;
                    } else if (d.segment == 0 || d.segment >= d.length) {
                        take(d.payload, d.length, d.sourcePort, d.stamp);
                        ++records;
                    } else {
                        // A glued run: one datagram of d.segment bytes after the other.
                        for (size_t at = 0; at < d.length; at += d.segment) {
                            take(d.payload + at, std::min(d.segment, d.length - at), d.sourcePort, d.stamp);
                            ++records;
                        }
                    }
                }
                if (d.next == 0)
                    break;
                offset = d.next;
            }
            ReleaseBlock();
        }
        return blocks;
    }

    // Takes no more records: those in the ring stay readable (the kernel hands over the block it
    // was filling after its time-out). For handing the stream over to another ring.
    KyResult StopTaking();
    // Nothing waits in the ring: the block the kernel fills next is still its own and empty.
    bool Settled() const;
    // Exchanges everything with other (its mapping, its counters).
    void Swap(GvspPacketRing &other) noexcept;
    // Adds counters of an earlier ring of the same stream to this one's totals.
    void AddStatistics(const Statistics &earlier) const
    {
        mStatistics.records += earlier.records;
        mStatistics.drops += earlier.drops;
        mStatistics.freezes += earlier.freezes;
    }

    // Lets every record that arrived before now go unread, those in the block the kernel is still
    // filling included (it hands that one over only once full or after its time-out).
    void DiscardArrived();

    // The UDP payload of the IPv4 datagram at ip, of which captured bytes are at hand; false when
    // it is not whole or (unless the kernel checked it already) its checksum is wrong.
    static bool ParseDatagram(const uint8_t *ip, size_t captured, bool checksumChecked,
                              const uint8_t *&payload, size_t &length);

private:
    struct Datagram
    {
        const uint8_t *payload = nullptr;
        size_t length = 0;
        size_t segment = 0;  // datagram size of a glued run; 0: one datagram
        size_t next = 0;     // offset of the next record in the block; 0: none
        uint64_t stamp = 0;  // when it arrived, nanoseconds of CLOCK_REALTIME
        uint16_t sourcePort = 0;
    };

    const uint8_t *ReadyBlock() const;
    uint32_t RecordCount(const uint8_t *block) const;
    // Reads the record at offset (the block's first when first is set); false when it holds no
    // whole, valid datagram.
    bool ParseRecord(const uint8_t *block, bool first, size_t offset, Datagram &out);
    // Asks for the block's lines from `from` (or where the last call stopped) up to `to` (at most
    // the block's end).
    void Prefetch(const uint8_t *block, size_t from, size_t to);
    void ReleaseBlock();

    int mFd = -1;
    uint8_t *mMap = nullptr;
    size_t mMapSize = 0;
    size_t mTouched = 0;  // bytes from the ring's start read once (TouchAhead)
    size_t mBlockSize = 0;
    size_t mBlockCount = 0;
    size_t mCurrent = 0;
    uint32_t mMtu = 0;
    unsigned mInterfaceIndex = 0;
    // What the filter was made for, to make it again with the camera's port.
    Target mTarget;
    Interface mWhere;
    uint32_t mLocal = 0;             // host order
    size_t mPrefetched = 0;          // offset in the current block up to which lines were asked for
    uint64_t mDiscardBefore = 0;     // records stamped before this are let go (0: none); see DiscardArrived
    mutable Statistics mStatistics;  // the kernel's counters, summed as they are read
};

}  // namespace ky::gev
