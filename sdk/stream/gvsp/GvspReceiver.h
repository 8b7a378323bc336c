// GvspReceiver: the receiving side of a GigE Vision stream channel.
//
// Owns a UDP socket (with a large receive buffer) and a receive thread that reads packets from a
// packet socket ring where the process may open one and the link suits it (GvspPacketRing,
// ChooseRing), else in recvmmsg batches (glued runs with receive offload) and places each one, by packet id,
// into a destination the caller queued (memory, capacity and a cookie of the caller's): copied once out
// of the receive ring, or, with receiveInPlace, written there by the socket itself. There is no
// assembly buffer in between. Missing packets are asked for again
// through the resend callback (the owner sends PACKETRESEND on its control channel), in rounds,
// until the block completes, the sender says it cannot, or the block times out. Every queued
// destination comes back once, with the block's status and statistics, in the order the blocks
// end: to the block taker where one is set, else through WaitForBlock. Abort and Close hand the
// unused and unfinished ones back as aborted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "ArrivalClock.h"
#include "gvsp/GvspBlock.h"
#include "gvsp/GvspBlockAssembler.h"
#include "gvsp/GvspBlockTracker.h"
#include "gvsp/GvspPacketReader.h"
#include "gvsp/GvspPacketRing.h"
#include "gvsp/GvspReceiverConfig.h"
#include "gvsp/GvspReceiverCounters.h"
#include "ky/ThreadPriority.h"
#include "ky/WakeFd.h"
#include "ky/base/KyResult.h"
#include "RingQueue.h"
#include "gev/Gvsp.h"
#include "gev/TcpPacketSocket.h"
#include "gev/UdpSocket.h"

namespace ky::gev {

class GvspReceiver
{
public:
    // Called on the receive thread for each range of missing packets (lastPacketId of all ones
    // means "to the end of the block"). Must not block for long; exceptions are caught.
    using ResendCallback =
        std::function<void(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId)>;

    GvspReceiver();
    ~GvspReceiver();
    GvspReceiver(const GvspReceiver &) = delete;
    GvspReceiver &operator=(const GvspReceiver &) = delete;

    KyResult Open(const GvspReceiverConfig &config, ResendCallback resend);
    // Stops and joins the receive thread, aborts what is queued or in progress (it stays
    // readable through WaitForBlock), closes the socket. From the resend callback it only asks
    // the thread to stop; a later Close (or the destructor) on another thread finishes.
    void Close();
    bool IsOpen() const { return mThread.joinable(); }
    // A TCP stream whose connection ended: what was queued or in progress came back
    // Disconnected, nothing more is queued (KY_NOT_CONNECTED), and WaitForBlock answers
    // KY_NOT_CONNECTED at once when no ended block waits.
    bool LinkLost() const { return mLinkLost; }
    // Puts the receive thread, while it runs, under `priority`.
    void ApplyPriority(ky::base::ThreadPriority &priority);

    // The port the camera sends from, as its controller named it (the device's SCSP): from now
    // on only its datagrams of the camera's address are taken. 0: the device does not say; the
    // port is then learnt from the traffic, afresh. Not controlled: the device reported it to a
    // link that does not control it, and nobody tells this stream when another process names the
    // destination anew: no port is learnt from the traffic; while the port has not sent, and once
    // it fell silent for LEARNT_PORT_SILENCE_MS (a camera that restarted sends from a new port),
    // the ring's filter passes every port of the camera's address, and one that sends in order
    // has the device read again (SetPortDoubt). Any thread; not for a TCP stream.
    void NameSourcePort(uint16_t port, bool controlled = true);
    // The device's channel, read through a link that does not control it, names another
    // destination than this stream's, or none: nothing is taken until a read names this one, and
    // a port of the camera's address that sends in order has the device read again
    // (SetPortDoubt), since the application that controls the camera from another process names
    // the destination later and nobody tells this stream. Any thread; not for a TCP stream.
    void AwaitReadPort();
    // A learnt port (none named) from which nothing came for this long gives way to the next port
    // of the camera's address that sends in order: a camera that restarted sends from a new port.
    static constexpr uint32_t LEARNT_PORT_SILENCE_MS = 1000;
    static constexpr uint32_t PORT_READ_INTERVAL_MS = 20;
    // What a read asked for keeps of its port's datagrams, to be taken if the read names it.
    static constexpr size_t KEPT_BYTES_MOST = 4u << 20;
    // Called on the receive thread when what a link that does not control the device read of it
    // (NameSourcePort not controlled, AwaitReadPort) may be stale: no port was read for this
    // stream, or the port read has never sent or fell silent, and another port of the camera's
    // address sends in order (the destination was named since, or the camera restarted). At most
    // once per PORT_READ_INTERVAL_MS, and for the port it was last called for at most once per
    // LEARNT_PORT_SILENCE_MS: a stranger that keeps sending has the device read once a second,
    // the camera is read for at once. Must not block, nor call this receiver; exceptions are
    // caught. Set before Open.
    using PortDoubt = std::function<void()>;
    void SetPortDoubt(PortDoubt doubt) { mPortDoubt = std::move(doubt); }

    uint16_t LocalPort() const { return mConfig.tcp ? mTcp.LocalPort() : mSocket.LocalPort(); }
    // Of a TCP stream: the local address of its connection (host order), else 0.
    uint32_t TcpLocalIp() const { return mConfig.tcp ? mTcp.LocalIp() : 0; }
    uint32_t SocketBufferSize() const { return mSocketBufferSize; }
    pid_t ReceiveThreadId() const { return mThreadId; }
    // The stream is read through a packet socket ring (only fragmented datagrams through the socket).
    bool UsesPacketRing() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRing.IsOpen();
    }
    // The ring's size now (0 until the first destinations make it): made once for the
    // destinations expected (ExpectDestinations), else for those queued, before QueueBlock
    // returns, and grown once when they outgrow it (see ChooseRing).
    size_t RingBytes() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRing.IsOpen() ? mRing.Bytes() : 0;
    }

    // Queues a destination for a coming block. KY_INVALID_PARAMETER for memory without bytes or
    // bytes without memory; KY_STATE_ERROR when closed, KY_NOT_CONNECTED once the link is lost.
    // With fillNext it is filled before the destinations queued earlier (stream::FillOrder::Next).
    // The packet ring is made for what is queued, or grows when too small for it, before it
    // returns (see ChooseRing).
    KyResult QueueBlock(uint8_t *data, size_t capacity, void *cookie, bool fillNext = false);
    // Says that `count` destinations of `bytes` each are about to be queued: the packet ring is
    // made once, at the size they need (RingForDestinations), rather than grown as they come.
    void ExpectDestinations(size_t count, uint64_t bytes);
    size_t QueuedCount() const;
    // Hands every queued destination and every block in progress back as aborted.
    void Abort();
    // Takes the destination with this cookie back, wherever it is (queued, being filled, or
    // ended and not yet handed out), without handing it out; on return nothing writes into it.
    // False when the receiver does not have it (a block being handed to the taker is the taker's).
    bool Withdraw(const void *cookie);
    // The next ended block, waiting up to timeoutMs; KY_TIMEOUT when none came, KY_NOT_CONNECTED
    // when none can come (LinkLost).
    KyResult WaitForBlock(GvspCompletedBlock &out, uint32_t timeoutMs);
    // Takes each block as it ends, in that order, instead of WaitForBlock: called on the receive
    // thread, outside the receiver's locks, so that the block reaches its taker without another
    // thread fetching it. Blocks aborted on another thread, and those that wait for WaitForBlock
    // when it is set, go at the thread's next turn. Setting or clearing it waits for a call in
    // progress, except on the receive thread itself. Exceptions are caught.
    using BlockTaker = std::function<void(GvspCompletedBlock &&block)>;
    void SetBlockTaker(BlockTaker taker);
    // Drops what arrived and was not handed out, for resuming after a pause: the packets the
    // socket or the packet ring holds, the blocks in progress, and the blocks that ended and
    // wait for WaitForBlock (not the aborted ones). Their destinations stay queued, ahead of the
    // others, for the blocks that come next. Done by the receive thread between two reads; waits
    // for it, FLUSH_WAIT_MS at most: KY_TIMEOUT when it did not come by then (a receive thread
    // kept off the processor); the flush is then called off, so that it drops nothing that arrives
    // later. KY_STATE_ERROR when the receiver is closed (or closes meanwhile).
    KyResult Flush();
    static constexpr uint32_t FLUSH_WAIT_MS = 1000;

    // The counters so far; with a packet ring, its kernel counters read just now.
    GvspReceiverCounters Counters() const;

    // Whether a stream on interface `where` is read through a packet ring, and of how many bytes.
    //
    // The ring holds RING_SPAN_MS of the link's rate (at least MIN_RING_BYTES, at most
    // MAX_RING_BYTES): what arrives while the reader is held up that long. The kernel zeroes
    // all of it at every open, so it is no larger than that. A sender on this host (loopback)
    // runs at memory speed; LOOPBACK_RATE stands for it. The ring is taken wherever it can be,
    // as it costs the receiver less per frame than the socket; WhereItKeepsUp takes the socket
    // where no such ring can be had: virtual links that report no speed, and links too fast for
    // a ring of MAX_RING_BYTES.
    //
    // That is the most the ring takes. A ring whose size is asked for is made at Open. Otherwise
    // the socket serves until the first destinations make the ring, on the caller's thread: once,
    // at the size of the destinations expected (ExpectDestinations), else within QueueBlock at the
    // size of those queued (RingForDestinations); when destinations queued later take more, it
    // grows once, to what the most destinations the stream holds (mostQueued) of the largest size
    // need. A stream whose buffers are queued before it starts finds the ring it needs from its
    // first packet, however long the receive thread waits for a processor; each ring costs the
    // kernel's zeroing of all of it, so no ring is made that the stream's buffers would replace at
    // once, and a small stream keeps a small ring.
    static bool ChooseRing(const GvspReceiverConfig &config, const GvspPacketRing::Interface &where,
                           size_t &ringBytes);
    // The ring for `count` destinations of `total` bytes, the largest of `largest`: half as much
    // again as they take (RING_SPAN_OF_DESTINATIONS_HALVES), and at least each of them in whole
    // blocks (RingBlockFor, which blockBytes says): after the gap before it a frame starts in a block
    // of its own, and ends in one the kernel hands over part full after its time-out. In whole MiB,
    // at least MIN_RING_BYTES, at most `most`.
    static size_t RingForDestinations(size_t count, uint64_t total, uint64_t largest, size_t most,
                                      size_t &blockBytes);
    // The ring's blocks for destinations of at most `largest` bytes: the largest power of two, from
    // MIN_RING_BLOCK_BYTES to MAX_RING_BLOCK_BYTES, whose whole blocks take at most a quarter more
    // than a frame's records (RING_BLOCK_SLACK_OF_FRAME), or the least that holds a whole frame,
    // where that block is at most ONE_BLOCK_FRAME_BYTES. Each block the kernel hands over wakes the
    // receive thread: a frame in few blocks costs few wakes (one, where it fits one), while the
    // ring's memory stays close to what the frames take (1280x960 Mono8: three blocks of 512 KiB).
    static size_t RingBlockFor(uint64_t largest);
    // What a frame of `bytes` takes in the ring, each record's headers included: about a tenth
    // more with 1500-byte packets (RECORD_HEADERS_OF_FRAME).
    static size_t FrameRecordBytes(uint64_t bytes);
    // A receive thread off the processor loses nothing for longer than the destinations' frames
    // take to come (16 buffers of 1280x960 at 60 frames/s: 19 frames, about 320 ms): when it comes
    // back it fills the destinations from the ring while the application takes the frames that end
    // and hands their buffers back, so more frames than buffers are kept. The ring is resident
    // memory: for those 16 buffers it costs 29 MiB (twice the destinations took 64 MiB).
    static constexpr uint64_t RING_SPAN_OF_DESTINATIONS_HALVES = 3;  // in halves of what they take
    static constexpr uint64_t RING_SPAN_MS = 32;
    // A sender on this host runs at memory speed: 2000 MiB/s stands for it.
    static constexpr uint64_t LOOPBACK_RATE = uint64_t(2000) << 20;  // bytes per second: 64 MiB
    static constexpr size_t MIN_RING_BYTES = size_t(4) << 20;
    // A glued run of 64 KiB with its headers fits the least block.
    static constexpr size_t MIN_RING_BLOCK_BYTES = size_t(128) << 10;
    static constexpr size_t MAX_RING_BLOCK_BYTES = size_t(4) << 20;
    static constexpr uint64_t RING_BLOCK_SLACK_OF_FRAME = 4;  // at most a quarter of a frame unused
    // A small frame takes a block of its own: its ring is a few MiB, whatever is left unused.
    static constexpr size_t ONE_BLOCK_FRAME_BYTES = size_t(512) << 10;
    static constexpr uint64_t RECORD_HEADERS_OF_FRAME = 10;
    static constexpr size_t MAX_RING_BYTES = size_t(256) << 20;

private:
    using Clock = GvspBlockAssembler::Clock;

    // The tracker's view of the receiver: queued destinations in, ended blocks out.
    class TrackerHost : public GvspBlockTracker::Host
    {
    public:
        explicit TrackerHost(GvspReceiver &receiver) : mReceiver(receiver) { }
        bool TakeDestination(GvspDestination &destination) override;
        void Emit(GvspCompletedBlock &&block) override;

    private:
        GvspReceiver &mReceiver;
    };

    KyResult OpenSocket(const GvspReceiverConfig &config);
    KyResult OpenTcp(const GvspReceiverConfig &config);
    uint32_t TcpReceiveBuffer(uint32_t bytes);
    void OpenRing();
    // On QueueBlock's thread: a ring of at least `wanted` bytes in blocks for `block`-byte
    // destinations takes over from the socket or the open ring.
    // exact: to `wanted` (destinations expected); else, growing, to what mostQueued need.
    void GrowRing(size_t wanted, size_t block, bool exact);
    // Reads a ring that no longer takes anything to its end, the block the kernel still fills
    // included (handed over after its time-out). With mMutex held.
    void TakeRestOfRing();
    void Run();
    size_t ReceiveBatches();  // the number of messages read
    size_t ReceiveRing();     // the number of records read
    size_t ReceiveTcp();      // the number of packets read
    void Emit(GvspCompletedBlock &&block);
    // A datagram's payload to the tracker, unless it comes from another port of the camera's
    // address than the camera's own, or the port is yet to be named (then it counts as foreign).
    // `now` is when it was read (the blocks' timers), `arrived` when it arrived (mArrivals: the
    // ports' silence). With mMutex held.
    void Take(const uint8_t *data, size_t length, uint16_t sourcePort, Clock::time_point now,
              Clock::time_point arrived, bool inPlace);
    // Until the camera's port is known: holds the datagram, or, where it follows the one held for
    // its port in order, learns that port and hands the held one to the tracker. True when the
    // port is known on return.
    bool LearnSourcePort(const uint8_t *data, size_t length, uint16_t sourcePort, Clock::time_point now,
                         Clock::time_point arrived);
    // Whether a datagram from another port than the camera's may be learnt from: nothing named,
    // and no port learnt yet or the learnt one silent. With mMutex held.
    bool MayLearn(Clock::time_point now) const;
    // The port the ring's filter lets through from the camera's address (0: any).
    uint16_t FilterPort(Clock::time_point now) const;
    // The candidate slot of the port: its own, else a free one, else the one heard from last
    // longest ago.
    struct Candidate;
    Candidate &CandidateFor(uint16_t port);
    // Whether what was read of the device may be stale (mPortDoubt): no port read, or the one
    // read unheard or silent. With mMutex held.
    bool MayDoubt(Clock::time_point now) const;
    // Tells mPortDoubt when another port than the one read sends in order.
    void DoubtReadPort(const uint8_t *data, size_t length, uint16_t sourcePort, Clock::time_point now);
    // The datagrams kept of the port, if any. With mMutex held.
    struct Kept;
    Kept *KeptFor(uint16_t port);
    // A read answered: what was kept of the port it names (0: none) goes to the tracker; the rest
    // is dropped, but for a port whose read was not asked yet where `keepPending` (the answer
    // named no port of the stream's). With mMutex held.
    void EndKeeping(uint16_t namedPort, bool keepPending);
    void UseSourcePort(uint16_t port);
    // The packet ring's filter: the camera's port while it is heard or named, any port of the
    // camera's address while a learnt one is silent (so that a newcomer can be learnt). With mMutex held.
    void FollowSilence(Clock::time_point now);
    // The time the ports' silence is judged by after a turn's reads: now where nothing waits
    // unread in the socket or the ring (nothing that arrived earlier is still to come), else the
    // last arrival read. With mMutex held.
    Clock::time_point ArrivalHorizon(int readFd, int ringFd);
    void FilterOn(uint16_t port);
    void SendRequests();
    void HandOverEnded();  // on the receive thread: what waits in mOut, to the taker
    void AbortLocked();
    void LoseLink();  // on the receive thread, once the TCP connection ended
    bool FlushAsked() const { return mFlushAsked.load() != mFlushServed; }
    void Wake();         // the thread, out of its wait
    void ServeFlush();   // on the receive thread
    void DropPending();  // with mMutex held

    GvspReceiverConfig mConfig;
    ResendCallback mResend;
    UdpSocket mSocket;
    TcpPacketSocket mTcp;  // with GvspReceiverConfig::tcp, instead of the socket
    GvspPacketRing mRing;  // opened and closed under mMutex while the thread runs
    GvspPacketRing::Target mRingTarget;
    GvspPacketRing::Interface mRingWhere;
    std::atomic<size_t> mRingMost{0};  // the link's ring (ChooseRing)
    // No ring yet, or one below mRingMost, its size not asked for: the destinations make or grow it.
    std::atomic<bool> mRingMayGrow{false};
    std::atomic<size_t> mRingWanted{0};     // for the destinations queued so far
    std::atomic<uint64_t> mRingLargest{0};  // the largest destination queued so far
    // Held while a ring grows, opens or closes (taken before mMutex): one grows at a time, and
    // none grows into a receiver closed or opened again meanwhile.
    std::mutex mGrowMutex;
    uint32_t mSourceAddress = 0;  // network order; 0: any
    // The port the camera sends from (0: not known yet), under mMutex; datagrams of its address
    // from any other port are foreign (the ring's filter drops them). Another process on the
    // camera's host may send to the stream's port too, so the port is the one the camera's
    // controller named (NameSourcePort); while mAwaitingName nothing is taken. A stream whose
    // controller does not name it learns it: until two datagrams of one port follow each other
    // in order (one block, packet ids n and n+1, which random datagrams do not), each is held
    // back (the latest per port, in mCandidates); then the port is the camera's while it sends,
    // pauses shorter than LEARNT_PORT_SILENCE_MS included. A learnt port silent that long is
    // learnt afresh among the others (MayLearn): a camera that restarted sends from a new port, and
    // a stranger that took the port and left must not lock the camera out. A named port stays.
    // A port (or none) read through a link that does not control the device is never learnt
    // over: while it may be stale (MayDoubt) the device is read again (mPortDoubt).
    uint16_t mSourcePort = 0;
    bool mAwaitingName = false;
    bool mPortNamed = false;            // mSourcePort is the controller's word
    bool mPortUnheard = false;          // mSourcePort, read from the device, has not sent yet
    bool mPortRead = false;             // mSourcePort (or none) is what a reader link read: none is learnt
    Clock::time_point mLastFromSource;  // the arrival of the last datagram from mSourcePort
    // When datagrams arrived, by the kernel's stamps: a receive thread kept off the processor
    // reads the camera's packets late, and a learnt port whose packets wait unread is not silent.
    ky::stream::ArrivalClock mArrivals;
    PortDoubt mPortDoubt;
    bool mDoubted = false;         // mPortDoubt was told since the receiver opened
    Clock::time_point mLastDoubt;  // at which arrival it was told last
    uint16_t mLastDoubtPort = 0;   // for which port
    // From a port's first pair in order (while what was read may be stale) to the answer of its
    // read: that port's datagrams, so that the camera's first frames are not lost to the read.
    // Two ports: the one read for, and the next that sends in order meanwhile (the camera's,
    // named while a stranger's was read for). One read at a time.
    struct Kept
    {
        bool on = false;
        bool asked = false;  // mPortDoubt was called for it
        uint16_t port = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> lengths;
        Clock::time_point last;  // the arrival of the last kept

        void Start(uint16_t from)
        {
            Stop();
            on = true;
            port = from;
        }
        void Stop()
        {
            on = false;
            asked = false;
            bytes.clear();  // keeps its memory for the next read
            lengths.clear();
        }
        void Add(const uint8_t *data, size_t length, Clock::time_point arrived)
        {
            if (length == 0 || bytes.size() + length > KEPT_BYTES_MOST)
                return;
            bytes.insert(bytes.end(), data, data + length);
            lengths.push_back(static_cast<uint32_t>(length));
            last = arrived;
        }
    };
    Kept mKept[2];
    struct Candidate
    {
        uint16_t port = 0;
        uint64_t blockId = 0;
        uint32_t packetId = 0;
        Clock::time_point seen;
        std::vector<uint8_t> packet;  // empty: the slot is free

        // The held packet is the port's and the one before `next` in its block.
        bool Precedes(uint16_t from, const GvspHeader &next) const
        {
            return !packet.empty() && port == from && next.blockId == blockId &&
                   next.packetId == packetId + 1;
        }
        void Hold(uint16_t from, const GvspHeader &header, const uint8_t *data, size_t length,
                  Clock::time_point now)
        {
            port = from;
            blockId = header.blockId;
            packetId = header.packetId;
            seen = now;
            packet.assign(data, data + length);
        }
    };
    static constexpr size_t CANDIDATES = 16;
    std::vector<Candidate> mCandidates;
    uint32_t mSocketBufferSize = 0;
    std::mutex mThreadMutex;  // starting and prioritising mThread
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<pid_t> mThreadId{0};
    // Through which Close, Flush and Abort wake the thread (from the first Open on).
    ky::base::WakeFd mWakeFd;
    GvspPacketReader mReader;
    bool mReceiveOffload = false;
    std::atomic<bool> mLinkLost{false};  // set under mQueueMutex

    // State shared with the callers' threads.
    mutable std::mutex mMutex;       // the tracker and its blocks
    mutable std::mutex mQueueMutex;  // the queued destinations only; taken after mMutex
    ky::stream::RingQueue<GvspDestination> mQueued;
    TrackerHost mHost{*this};
    GvspBlockTracker mTracker{mHost};

    std::mutex mOutMutex;
    std::condition_variable mOutReady;
    // Vectors rather than deques: the two trade places at every hand-over and keep what they hold
    // room for, so a running stream allocates nothing to hand its blocks out (a deque allocates a
    // node for every other block); they hold a few blocks at most.
    std::vector<GvspCompletedBlock> mOut;
    std::atomic<bool> mEndedUntold{false};  // a block went to mOut since the last hand-over

    std::mutex mTakerMutex;  // held by the receive thread while it hands blocks over
    BlockTaker mTaker;
    std::vector<GvspCompletedBlock> mHandingOver;  // receive thread, under mTakerMutex

    // Flush requests: numbered as asked; the receive thread serves them in one go.
    std::atomic<uint64_t> mFlushAsked{0};
    // Written under mFlushMutex, by the receive thread or by an asker that called its flush off;
    // it only grows.
    std::atomic<uint64_t> mFlushServed{0};
    std::mutex mFlushMutex;
    std::condition_variable mFlushed;
};

}  // namespace ky::gev
