#include "gvsp/GvspReceiver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "StreamLog.h"
#include "ky/Guarded.h"
#include "ky/device/KyGevConstants.h"

namespace ky::gev {
namespace {

// How long the thread sleeps in poll at most, for the timers of the blocks in progress. A packet
// ring wakes it for every filled block anyway, so the timers need no extra wake-ups then.
constexpr int POLL_INTERVAL_MS = 2;
constexpr int RING_POLL_INTERVAL_MS = 5;
// With no block in progress no timer is due: the thread sleeps until packets come (or Close or
// Flush wakes it through an eventfd), which saves the idle wake-ups between the frames of a slow
// camera. The bound only caps a wait whose wake-up went missing.
constexpr int IDLE_POLL_MS = 200;
// Pages of a new packet ring read ahead of the stream per turn of an idle receive thread: a few
// milliseconds at most where each first access traps, so that a packet waits no longer than that.
constexpr size_t TOUCH_PAGES_PER_TURN = 64;
constexpr size_t BATCH_SIZE = 64;
// Once the socket is drained while a stream runs, the thread lets packets gather this long
// before it looks again: a wake-up then takes batches of packets instead of a few, which saves
// most of the scheduling cost at high packet rates. The socket buffer holds far more than
// arrives meanwhile, and a block is late by at most this much. With no block in progress
// there is nothing to gather (a small frame came whole in one read). A packet ring needs no
// such pause: it wakes its reader only once a block of the ring is full or has waited its time.
constexpr auto GATHER_TIME = std::chrono::microseconds(200);
constexpr int TCP_CONNECT_TIMEOUT_MS = 3000;
// How long a ring that hands the stream over waits at most for the kernel to hand over the block
// it was filling (after the ring's block time-out).
constexpr uint32_t BLOCK_TIMEOUT_WAIT_MS = 20;
constexpr int TCP_READ_ROUNDS = 64;  // reads of one wake-up at most, so that timers and flushes get a turn

std::chrono::milliseconds Ms(uint32_t value) { return std::chrono::milliseconds(value); }

// The bytes of `count` destinations of `bytes` each, at most UINT64_MAX.
uint64_t AllOf(size_t count, uint64_t bytes)
{
    return count > 0 && bytes > UINT64_MAX / count ? UINT64_MAX : bytes * count;
}

}  // namespace

GvspReceiver::GvspReceiver() = default;

GvspReceiver::~GvspReceiver() { Close(); }

KyResult GvspReceiver::Open(const GvspReceiverConfig &config, ResendCallback resend)
{
    Close();
    sockaddr_in source;
    KyResult result = UdpSocket::MakeAddress(config.sourceAddress, 0, source);
    if (result.IsFailure())
        return result;
    if (config.maxBlocksInProgress == 0)
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("a GVSP receiver needs at least one block in progress"));
    result = config.tcp ? OpenTcp(config) : OpenSocket(config);
    if (result.IsFailure())
        return result;
    mSocketBufferSize = config.tcp ? TcpReceiveBuffer(config.socketBufferSize)
                                   : mSocket.SetReceiveBufferSize(config.socketBufferSize);
    mConfig = config;
    mLinkLost = false;
    // Over TCP packets come whole and in order, or the connection is lost: nothing to ask for.
    mConfig.resendEnabled = config.resendEnabled && resend != nullptr && !config.tcp;
    mResend = std::move(resend);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSourceAddress = source.sin_addr.s_addr;
        mSourcePort = 0;
        mAwaitingName = config.awaitSourcePort && mSourceAddress != 0 && !config.tcp;
        mPortNamed = false;
        mPortUnheard = false;
        mPortRead = false;
        mDoubted = false;
        for (Kept &kept : mKept)
            kept.Stop();
        mCandidates.assign(CANDIDATES, Candidate());
        mArrivals = ky::stream::ArrivalClock();
    }

    // With receive offload the kernel hands over runs of equal datagrams glued together (up to
    // 64 KiB, the datagram size in a control message); the payload is then copied out.
    // A multicast datagram may be handed to several sockets: each takes it whole.
    mReceiveOffload = config.receiveOffload && config.multicastGroup.empty() && !config.tcp &&
                      mSocket.EnableReceiveOffload();
    // One datagram (or one glued run) per slot; unknown packet sizes get the largest datagram.
    size_t slotSize =
        config.packetSize > GVSP_IP_UDP_OVERHEAD_SIZE && !mReceiveOffload
            ? std::min<size_t>(config.packetSize - GVSP_IP_UDP_OVERHEAD_SIZE, GVSP_MAX_DATAGRAM_SIZE)
            : 65536;
    slotSize = (slotSize + 64) & ~size_t(63);  // room to see an oversized datagram as truncated
    mReader.Setup(BATCH_SIZE, slotSize, mReceiveOffload);
    {
        std::lock_guard<std::mutex> grow(mGrowMutex);
        std::lock_guard<std::mutex> lock(mMutex);
        mRing.ResetStatistics();
        if (config.packetRing != PacketRingUse::Never && config.multicastGroup.empty() && !config.tcp)
            OpenRing();
        mTracker.Reset(mConfig);
    }
    mStop = false;
    (void)mWakeFd.Prepare();  // without it the thread polls at its short interval
    try {
        // Shared with the thread, which may still be inside set_value when Open returns.
        auto started = std::make_shared<std::promise<pid_t>>();
        std::future<pid_t> threadId = started->get_future();
        std::lock_guard<std::mutex> lock(mThreadMutex);
        mThread = std::thread([this, started] {
            started->set_value(static_cast<pid_t>(syscall(SYS_gettid)));
            Run();
        });
        mThreadId = threadId.get();  // the thread's id is known once Open returns
    } catch (const std::exception &e) {
        mSocket.Close();
        mTcp.Close();
        return KyResult(KY_THREAD_ERROR,
                        KyString(std::string("cannot start the GVSP receive thread: ") + e.what()));
    }
    return KyResult();
}

// Unicast: bound to the local address and port. Multicast: bound to the group and port, which
// other receivers of the same stream may share (each gets every datagram), and a member of the
// group on the chosen adapter.
KyResult GvspReceiver::OpenSocket(const GvspReceiverConfig &config)
{
    UdpSocket::Options options;
    options.arrivalStamps = true;  // a learnt port's silence goes by when its packets arrived
    if (config.multicastGroup.empty())
        return mSocket.Open(config.localAddress, config.localPort, options);
    sockaddr_in group, where;
    KyResult result = UdpSocket::MakeAddress(config.multicastGroup, 0, group);
    if (result.IsOK())
        result = UdpSocket::MakeAddress(config.multicastInterface, 0, where);
    if (result.IsFailure())
        return result;
    const uint32_t groupIp = ntohl(group.sin_addr.s_addr);
    if ((groupIp & 0xF0000000u) != 0xE0000000u)
        return KyResult(KY_INVALID_PARAMETER, KyString(config.multicastGroup + " is no multicast group"));
    options.reuseAddress = true;
    result = mSocket.Open(groupIp, config.localPort, options);
    if (result.IsOK())
        result = mSocket.JoinMulticastGroup(groupIp, ntohl(where.sin_addr.s_addr));
    if (result.IsFailure())
        mSocket.Close();
    return result;
}

KyResult GvspReceiver::OpenTcp(const GvspReceiverConfig &config)
{
    sockaddr_in device, local;
    KyResult result = UdpSocket::MakeAddress(config.sourceAddress, 0, device);
    if (result.IsOK())
        result = UdpSocket::MakeAddress(config.localAddress, 0, local);
    if (result.IsFailure())
        return result;
    if (device.sin_addr.s_addr == 0)
        return KyResult(KY_INVALID_PARAMETER, KyString("a TCP stream needs the device's address"));
    if (!config.multicastGroup.empty())
        return KyResult(KY_INVALID_PARAMETER, KyString("a TCP stream has one receiver: no multicast"));
    result = mTcp.Connect(ntohl(device.sin_addr.s_addr), GVCP_PORT, TCP_CONNECT_TIMEOUT_MS,
                          ntohl(local.sin_addr.s_addr), config.localPort);
    if (result.IsOK() && config.tcpClaim != 0)
        result = mTcp.Claim(config.tcpClaim, TCP_CONNECT_TIMEOUT_MS);
    if (result.IsFailure())
        mTcp.Close();
    return result;
}

uint32_t GvspReceiver::TcpReceiveBuffer(uint32_t bytes)
{
    const int value = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(bytes);
    (void)setsockopt(mTcp.Fd(), SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
    int actual = 0;
    socklen_t length = sizeof actual;
    if (getsockopt(mTcp.Fd(), SOL_SOCKET, SO_RCVBUF, &actual, &length) != 0 || actual < 0)
        return 0;
    return static_cast<uint32_t>(actual);
}

// Where the process may, the stream is read from a packet ring and the socket keeps only the
// datagrams the ring cannot see whole. Otherwise (or when the socket cannot be limited, which
// would deliver everything twice) the socket alone serves.
void GvspReceiver::OpenRing()
{
    sockaddr_in local;
    if (UdpSocket::MakeAddress(mConfig.localAddress, 0, local).IsFailure())
        return;
    GvspPacketRing::Target target;
    target.localAddress = local.sin_addr.s_addr;
    target.port = mSocket.LocalPort();
    target.sourceAddress = mSourceAddress;
    GvspPacketRing::Interface where;
    size_t ringBytes = 0;
    mRingMayGrow = false;
    mRingWanted = 0;
    mRingLargest = 0;
    if (GvspPacketRing::FindInterface(target, where).IsFailure() || !ChooseRing(mConfig, where, ringBytes))
        return;
    mRingTarget = target;
    mRingWhere = where;
    mRingMost = ringBytes;
    // A ring of the size asked for is made now; otherwise the first destinations (announced or
    // queued) make the one they need (GrowRing), and the socket serves until then.
    if (mConfig.packetRingBytes == 0) {
        mRingMayGrow = true;
        return;
    }
    if (mRing.Open(target, where, ringBytes).IsOK() &&
        mRing.LimitSocketToFragmented(mSocket.Fd()).IsFailure())
        mRing.Close();
}

size_t GvspReceiver::FrameRecordBytes(uint64_t largest)
{
    constexpr uint64_t LIMIT = uint64_t(1) << 56;  // far past any ring; no sum below overflows
    const uint64_t frame = std::min(largest, LIMIT);
    return static_cast<size_t>(std::min<uint64_t>(frame + frame / RECORD_HEADERS_OF_FRAME, LIMIT));
}

size_t GvspReceiver::RingBlockFor(uint64_t largest)
{
    const uint64_t records = FrameRecordBytes(largest);
    size_t chosen = MIN_RING_BLOCK_BYTES;
    for (size_t block = MIN_RING_BLOCK_BYTES; block <= MAX_RING_BLOCK_BYTES; block *= 2) {
        const uint64_t count = std::max<uint64_t>(1, (records + block - 1) / block);
        if (count * block <= records + records / RING_BLOCK_SLACK_OF_FRAME ||
            (count == 1 && block <= ONE_BLOCK_FRAME_BYTES))
            chosen = block;
        if (count == 1)
            break;  // a larger block holds the frame no better
    }
    return chosen;
}

size_t GvspReceiver::RingForDestinations(size_t count, uint64_t total, uint64_t largest, size_t most,
                                         size_t &blockBytes)
{
    constexpr uint64_t MiB = uint64_t(1) << 20;
    constexpr uint64_t LIMIT = uint64_t(1) << 56;  // far past any ring; no sum below overflows
    blockBytes = RingBlockFor(largest);
    const uint64_t span = std::min(total, LIMIT) / 2 * RING_SPAN_OF_DESTINATIONS_HALVES;
    // Each frame in whole blocks, as it starts in a block of its own after the gap before it.
    const uint64_t frame = std::max<uint64_t>(1, (FrameRecordBytes(largest) + blockBytes - 1) / blockBytes) *
                           blockBytes;  // at most LIMIT and a block
    const uint64_t blocks = count > LIMIT / frame ? LIMIT : count * frame;
    const uint64_t bytes = std::max(span, blocks);
    const uint64_t wanted =
        std::max<uint64_t>((std::min(bytes, LIMIT) + MiB - 1) & ~(MiB - 1), MIN_RING_BYTES);
    return static_cast<size_t>(std::min<uint64_t>(wanted, most));
}

// On the caller's thread, so that the ring is as large as the destinations need before the
// stream they are queued for can start, whatever the receive thread is doing meanwhile (on a busy
// machine it may be off the processor for hundreds of milliseconds). The new ring is made before
// any lock is taken; it takes the stream before the socket or the old ring lets it go, so nothing
// arrives in between unread; what both take meanwhile is read twice, the second time as a
// duplicate. An old ring is read to its end, the block the kernel still fills included (handed
// over after its time-out). The first ring is made for the destinations announced or queued so
// far; unless announced (exact), a ring grows once, to what the most destinations the stream
// holds need (within the link's most): each ring made costs the caller the kernel's zeroing of
// all of it, so destinations queued one at a time must not remake it at every few.
void GvspReceiver::GrowRing(size_t wanted, size_t block, bool exact)
{
    std::lock_guard<std::mutex> grow(mGrowMutex);
    if (!mRingMayGrow.load())
        return;  // closed meanwhile, or the kernel had no more
    size_t now;
    GvspPacketRing::Target target;  // the receive thread may learn the camera's port meanwhile
    {
        std::lock_guard<std::mutex> lock(mMutex);
        now = mRing.IsOpen() ? mRing.Bytes() : 0;
        target = mRingTarget;
    }
    // In whole blocks the ring may come out no larger: it stays, and grows for more destinations.
    if (GvspPacketRing::BytesFor(wanted, block) <= now)
        return;
    const size_t most = mRingMost.load();
    if (!exact && now != 0) {
        const uint64_t largest = mRingLargest.load();
        const size_t all =
            RingForDestinations(mConfig.mostQueued, AllOf(mConfig.mostQueued, largest), largest, most, block);
        wanted = std::max(wanted, all);
        std::lock_guard<std::mutex> queue(mQueueMutex);
        mRingWanted = std::max(mRingWanted.load(), wanted);
    }
    // The new ring, then the old one: closed (munmap and the kernel's waits for its readers) after
    // the lock below is let go, so that the receive thread goes on meanwhile.
    GvspPacketRing next;
    const bool made = next.Open(target, mRingWhere, wanted, block).IsOK() && next.Bytes() > now;
    std::lock_guard<std::mutex> lock(mMutex);
    if (now == 0) {
        // The first: from now on the socket leaves the stream to it, or serves alone.
        if (!made || next.LimitSocketToFragmented(mSocket.Fd()).IsFailure()) {
            mRingMayGrow = false;
            return;
        }
    } else {
        if (!made || mRing.StopTaking().IsFailure()) {
            mRingMayGrow = false;  // the kernel has no more for it: the ring stays as it is
            return;
        }
        TakeRestOfRing();
        next.AddStatistics(mRing.CollectStatistics());
    }
    mRing.Swap(next);
    // The new ring filters as the old one does now: the camera's port may have been learnt, or
    // fallen silent, while the ring was made.
    if (target.sourcePort != mRingTarget.sourcePort)
        FilterOn(mRingTarget.sourcePort);
    mRingMayGrow = mRing.Bytes() < most;
    // The receive thread polls the new ring from its next turn on; it also hands over the blocks
    // that ended here and sends their requests.
    mEndedUntold.store(true, std::memory_order_release);
    Wake();
}

void GvspReceiver::TakeRestOfRing()
{
    const Clock::time_point until = Clock::now() + Ms(BLOCK_TIMEOUT_WAIT_MS);
    GvspReceiverCounters &counters = mTracker.Counters();
    while (true) {
        const Clock::time_point at = Clock::now();
        mArrivals.Read();
        uint64_t records = 0;
        mRing.Drain([&](const uint8_t *data, size_t length, uint16_t port,
                        uint64_t stamp) { Take(data, length, port, at, mArrivals.Arrival(stamp), false); },
                    records, counters.packetsMalformed, SIZE_MAX);
        counters.packetsReceived += records;
        if (mRing.Settled() || at >= until)
            break;
        pollfd p{mRing.Fd(), POLLIN, 0};
        (void)poll(&p, 1, 1);
    }
}

bool GvspReceiver::ChooseRing(const GvspReceiverConfig &config, const GvspPacketRing::Interface &where,
                              size_t &ringBytes)
{
    ringBytes = 0;
    if (config.packetRing == PacketRingUse::Never)
        return false;
    const uint64_t rate = where.loopback ? LOOPBACK_RATE : where.lineRate;
    // RING_SPAN_MS of the link's rate, rounded up to whole MiB.
    const uint64_t span = (rate * RING_SPAN_MS / 1000 + (1u << 20) - 1) & ~uint64_t((1u << 20) - 1);
    if (config.packetRing == PacketRingUse::WhereItKeepsUp && (rate == 0 || span > MAX_RING_BYTES))
        return false;
    const uint64_t wanted =
        config.packetRingBytes ? config.packetRingBytes : std::max<uint64_t>(span, MIN_RING_BYTES);
    ringBytes = static_cast<size_t>(std::min<uint64_t>(wanted, MAX_RING_BYTES));
    return true;
}

void GvspReceiver::ApplyPriority(ky::base::ThreadPriority &priority)
{
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (!mStop && mThread.joinable())  // mStop first: once set, mThread is the closer's
        priority.ApplyTo(mThread.native_handle());
}

void GvspReceiver::Close()
{
    mStop = true;
    // A priority being applied to the thread is done once the lock was had.
    mThreadMutex.lock();
    mThreadMutex.unlock();
    if (mThread.joinable() && mThread.get_id() == std::this_thread::get_id())
        return;  // from the resend callback: the thread ends on its own, the owner closes later
    Wake();
    if (mThread.joinable())
        mThread.join();
    {
        std::lock_guard<std::mutex> grow(mGrowMutex);
        std::lock_guard<std::mutex> lock(mMutex);
        AbortLocked();
        mRing.CollectStatistics();  // its totals stay readable until the next Open
        mRing.Close();
        mRingMayGrow = false;  // no ring is made for a closed receiver
    }
    mSocket.Close();
    mTcp.Close();
    mThreadId = 0;
}

KyResult GvspReceiver::QueueBlock(uint8_t *data, size_t capacity, void *cookie, bool fillNext)
{
    if ((data == nullptr) != (capacity == 0))
        return KyResult(KY_INVALID_PARAMETER, KyString(data ? "a destination of 0 bytes cannot take a block"
                                                            : "a destination of bytes without memory"));
    if (!IsOpen())
        return KyResult(KY_STATE_ERROR, KyString("the GVSP receiver is not open"));
    size_t wanted = 0, block = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (mLinkLost)
            return KyResult(KY_NOT_CONNECTED, KyString("the stream's connection to the device ended"));
        if (fillNext)
            mQueued.push_front(GvspDestination{data, capacity, cookie});
        else
            mQueued.push_back(GvspDestination{data, capacity, cookie});
        if (!mRingMayGrow.load(std::memory_order_relaxed))
            return KyResult();
        uint64_t total = 0, largest = 0;
        for (const GvspDestination &d : mQueued) {
            total += d.capacity;
            largest = std::max<uint64_t>(largest, d.capacity);
        }
        wanted = RingForDestinations(mQueued.size(), total, largest, mRingMost, block);
        mRingLargest = std::max<uint64_t>(mRingLargest, largest);
        if (wanted <= mRingWanted)
            return KyResult();
        mRingWanted = wanted;
    }
    GrowRing(wanted, block, false);
    return KyResult();
}

void GvspReceiver::ExpectDestinations(size_t count, uint64_t bytes)
{
    if (!mRingMayGrow.load(std::memory_order_relaxed))
        return;
    size_t block = 0;
    const size_t wanted = RingForDestinations(count, AllOf(count, bytes), bytes, mRingMost, block);
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (wanted <= mRingWanted)
            return;
        mRingWanted = wanted;
    }
    GrowRing(wanted, block, true);
}

size_t GvspReceiver::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return mQueued.size();
}

void GvspReceiver::Abort()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        AbortLocked();
    }
    Wake();  // the receive thread hands them to the taker
}

void GvspReceiver::LoseLink()
{
    ky::stream::StreamLog().LogWarning(__FILE__, __LINE__, "GvspReceiver::LoseLink",
                                       "the stream's TCP connection to the device ended");
    {
        std::lock_guard<std::mutex> lock(mMutex);
        {
            // Under the queue's lock: a destination is either refused or handed back below.
            std::lock_guard<std::mutex> queue(mQueueMutex);
            mLinkLost = true;
        }
        AbortLocked();
    }
    {
        std::lock_guard<std::mutex> out(mOutMutex);  // a waiter sees the loss or is waiting
    }
    mOutReady.notify_all();
}

void GvspReceiver::AbortLocked()
{
    mTracker.AbortAll();
    std::lock_guard<std::mutex> queue(mQueueMutex);
    while (!mQueued.empty()) {
        GvspCompletedBlock out;
        out.cookie = mQueued.front().cookie;
        out.data = mQueued.front().data;
        out.capacity = mQueued.front().capacity;
        out.status = GvspBlockStatus::Aborted;
        mQueued.pop_front();
        ++mTracker.Counters().blocksAborted;
        Emit(std::move(out));
    }
}

bool GvspReceiver::Withdraw(const void *cookie)
{
    // Destinations are written only under mMutex (the socket too, when it writes in place).
    std::lock_guard<std::mutex> lock(mMutex);
    // An active block ends at once and goes to mOut, taken below. It counts as withdrawn only if it
    // is still there: a retriever may have taken it in between, and then fills that buffer now.
    (void)mTracker.AbortDestination(cookie);
    bool found = false;
    {
        std::lock_guard<std::mutex> queue(mQueueMutex);
        const auto queued = std::find_if(mQueued.begin(), mQueued.end(),
                                         [&](const GvspDestination &d) { return d.cookie == cookie; });
        if (queued != mQueued.end()) {
            mQueued.erase(queued);
            found = true;
        }
    }
    std::lock_guard<std::mutex> out(mOutMutex);
    const auto ended = std::find_if(mOut.begin(), mOut.end(),
                                    [&](const GvspCompletedBlock &b) { return b.cookie == cookie; });
    if (ended != mOut.end()) {
        mOut.erase(ended);
        found = true;
    }
    return found;
}

KyResult GvspReceiver::WaitForBlock(GvspCompletedBlock &out, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mOutMutex);
    // Without a wait when none is asked for: a wait of 0 still sleeps in the kernel.
    const auto ended = [this] { return !mOut.empty() || mLinkLost; };
    // A look without a wait builds no text longer than a string holds in place: a taker that
    // empties the output calls it once per block and finds it empty.
    if (timeoutMs == 0 && !ended())
        return KyResult(KY_TIMEOUT, KyString("no block ended"));
    if (timeoutMs != 0 && !mOutReady.wait_for(lock, Ms(timeoutMs), ended))
        return KyResult(KY_TIMEOUT, KyString("no block ended within " + std::to_string(timeoutMs) + " ms"));
    if (mOut.empty())
        return KyResult(KY_NOT_CONNECTED, KyString("the stream's connection to the device ended"));
    out = std::move(mOut.front());
    mOut.erase(mOut.begin());
    return KyResult();
}

GvspReceiverCounters GvspReceiver::Counters() const
{
    // mMutex also keeps the ring from closing meanwhile.
    std::lock_guard<std::mutex> lock(mMutex);
    GvspReceiverCounters counters = mTracker.Snapshot();
    const GvspPacketRing::Statistics &ring = mRing.CollectStatistics();
    counters.ringRecords = ring.records;
    counters.ringDrops = ring.drops;
    counters.ringFreezes = ring.freezes;
    return counters;
}

void GvspReceiver::Emit(GvspCompletedBlock &&block)
{
    if (block.status == GvspBlockStatus::Aborted && mLinkLost)
        block.status = GvspBlockStatus::Disconnected;
    {
        std::lock_guard<std::mutex> lock(mOutMutex);
        mOut.push_back(std::move(block));
    }
    mEndedUntold.store(true, std::memory_order_release);  // for the taker, on the receive thread
    mOutReady.notify_one();                               // for a waiter (no system call without one)
}

void GvspReceiver::SetBlockTaker(BlockTaker taker)
{
    std::unique_lock<std::mutex> lock(mTakerMutex, std::defer_lock);
    if (!(mThread.joinable() && mThread.get_id() == std::this_thread::get_id()))
        lock.lock();  // waits for a hand-over in progress; the receive thread itself holds it
    mTaker = std::move(taker);
    if (mTaker) {
        mEndedUntold.store(true, std::memory_order_release);  // what ended before goes too
        Wake();
    }
}

void GvspReceiver::HandOverEnded()
{
    if (!mEndedUntold.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(mTakerMutex);
    // Before taking them: what ends meanwhile goes at the next turn.
    mEndedUntold.store(false, std::memory_order_release);
    if (!mTaker)
        return;
    {
        std::lock_guard<std::mutex> out(mOutMutex);
        mHandingOver.swap(mOut);  // mHandingOver is empty: nothing to allocate, nothing to throw
    }
    for (GvspCompletedBlock &block : mHandingOver)
        ky::base::Guarded(ky::stream::StreamLog(), "GvspReceiver::HandOverEnded",
                          [&] { mTaker(std::move(block)); });
    mHandingOver.clear();
}

KyResult GvspReceiver::Flush()
{
    if (!IsOpen())
        return KyResult(KY_STATE_ERROR, KyString("the GVSP receiver is not open"));
    if (std::this_thread::get_id() == mThread.get_id()) {
        // From the resend callback: between two reads already.
        std::lock_guard<std::mutex> lock(mMutex);
        DropPending();
        return KyResult();
    }
    std::unique_lock<std::mutex> lock(mFlushMutex);
    const uint64_t ticket = ++mFlushAsked;
    Wake();
    const Clock::time_point until = Clock::now() + Ms(FLUSH_WAIT_MS);
    while (mFlushServed.load() < ticket) {
        if (mStop)
            return KyResult(KY_STATE_ERROR, KyString("the GVSP receiver closed"));
        if (Clock::now() >= until) {
            // Called off: served later, it would drop what the camera sends from now on.
            if (mFlushAsked.load() == ticket)
                mFlushServed = ticket;
            return KyResult(KY_TIMEOUT, KyString("the receive thread did not flush within " +
                                                 std::to_string(FLUSH_WAIT_MS) + " ms"));
        }
        mFlushed.wait_for(lock, Ms(POLL_INTERVAL_MS * 5));
    }
    return KyResult();
}

void GvspReceiver::Wake() { mWakeFd.Wake(); }

void GvspReceiver::ServeFlush()
{
    const uint64_t ticket = mFlushAsked.load();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        DropPending();
    }
    {
        std::lock_guard<std::mutex> lock(mFlushMutex);
        if (mFlushServed.load() < ticket)
            mFlushServed = ticket;
    }
    mFlushed.notify_all();
}

void GvspReceiver::DropPending()
{
    // What the socket holds: read and let go, up to about what its buffer can hold (a sender
    // that keeps sending does not keep the flush going).
    const size_t mostBatches = mSocketBufferSize / (BATCH_SIZE * 256) + 16;
    for (size_t batch = 0; mConfig.tcp && batch < mostBatches; ++batch) {
        const uint8_t *data = nullptr;
        size_t length = 0;
        const bool open = mTcp.Pump();
        size_t dropped = 0;
        while (mTcp.Next(data, length))
            ++dropped;
        if (dropped == 0 || !open)
            break;
    }
    for (size_t batch = 0; !mConfig.tcp && batch < mostBatches; ++batch) {
        for (size_t i = 0; i < mReader.Batch(); ++i)
            mReader.ReadWhole(i);
        if (mReader.Read(mSocket) < static_cast<int>(mReader.Batch()))
            break;
    }
    if (mRing.IsOpen()) {
        uint64_t records = 0, malformed = 0;
        for (size_t blocks = 0; blocks < (size_t(1) << 16);) {
            const size_t read =
                mRing.Drain([](const uint8_t *, size_t, uint16_t, uint64_t) {}, records, malformed, 64);
            if (read == 0)
                break;
            blocks += read;
        }
        mRing.DiscardArrived();  // and what waits in the block the kernel has not handed over yet
    }
    // Ended blocks not yet taken, oldest first, then the blocks in progress: their destinations
    // go back to the front of the queue.
    std::vector<GvspDestination> freed;
    {
        std::lock_guard<std::mutex> out(mOutMutex);
        for (auto it = mOut.begin(); it != mOut.end();) {
            if (it->status == GvspBlockStatus::Aborted || it->status == GvspBlockStatus::Disconnected) {
                ++it;
                continue;
            }
            freed.push_back(GvspDestination{it->data, it->capacity, it->cookie});
            it = mOut.erase(it);
        }
    }
    mTracker.DropAll(freed);
    std::lock_guard<std::mutex> queue(mQueueMutex);
    for (auto it = freed.rbegin(); it != freed.rend(); ++it)
        mQueued.push_front(*it);
}

void GvspReceiver::Run()
{
    bool idle = true;       // no block in progress, as of the last look
    bool touching = false;  // pages of the ring wait to be read ahead of the stream
    while (!mStop) {
        // Out of memory for an output entry: the block's destination stays with its state and is
        // handed back by the next abort or close. Keep receiving.
        ky::base::Guarded(ky::stream::StreamLog(), "GvspReceiver::Run", [&] {
            if (FlushAsked())
                ServeFlush();
            // A TCP connection that is lost is not looked at again.
            const int readFd = !mConfig.tcp ? mSocket.Fd() : mTcp.IsBroken() ? -1 : mTcp.Fd();
            int ringFd = -1;  // a ring that grows is swapped on the caller's thread, under mMutex
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ringFd = mRing.IsOpen() ? mRing.Fd() : -1;
            }
            const bool ring = ringFd >= 0;
            int timeout = ring ? RING_POLL_INTERVAL_MS : POLL_INTERVAL_MS;
            if (idle && mWakeFd.Ready())
                timeout = IDLE_POLL_MS;
            if (idle && touching)
                timeout = 0;
            pollfd p[3] = {{readFd, POLLIN, 0}, {mWakeFd.Fd(), POLLIN, 0}, {ringFd, POLLIN, 0}};
            const int ready = poll(p, ring ? 3 : 2, timeout);  // a negative descriptor is left out
            if (ready > 0 && p[1].revents)
                mWakeFd.Clear();
            if (mStop)
                return;
            size_t received = 0;
            if (ready > 0 && p[0].revents)
                received += mConfig.tcp ? ReceiveTcp() : ReceiveBatches();
            if (ready > 0 && ring && p[2].revents)
                received += ReceiveRing();
            if (mConfig.tcp && mTcp.IsBroken() && !mLinkLost)
                LoseLink();  // after the whole packets that came before the end
            {
                std::lock_guard<std::mutex> lock(mMutex);
                const Clock::time_point now = Clock::now();
                mTracker.CheckTimers(now);
                idle = mTracker.Idle();
                if (ring)
                    FollowSilence(ArrivalHorizon(readFd, ringFd));
                // A ring that grew on another thread meanwhile is read ahead from its start.
                touching = mRing.IsOpen() && idle && received == 0 && mRing.TouchAhead(TOUCH_PAGES_PER_TURN);
            }
            SendRequests();
            HandOverEnded();
            if (received > 0 && !idle && !mStop && !ring && !FlushAsked())
                std::this_thread::sleep_for(GATHER_TIME);
        });
    }
}

// Reads packets in batches. While a block comes in order and in-place receiving is on, each
// message of the batch is aimed at the place of the next expected packet id (see
// GvspPacketReader). The read then happens under the state lock, so no destination is handed
// back while the socket may still write into it; otherwise the lock is not held while reading.
size_t GvspReceiver::ReceiveBatches()
{
    size_t total = 0;
    for (;;) {
        if (FlushAsked())
            return total;  // Run flushes first
        std::unique_lock<std::mutex> lock(mMutex);
        // Not before the camera's port is known: what comes until then is held back, not placed.
        const bool aim =
            mConfig.receiveInPlace && !mReceiveOffload && (mSourceAddress == 0 || mSourcePort != 0);
        const GvspBlockAssembler *current = aim ? mTracker.NewestWithDestination() : nullptr;
        bool aimed = false;
        for (size_t i = 0; i < mReader.Batch(); ++i) {
            GvspPacketReader::Aim target;
            target.headerSize = mTracker.HeaderSize();
            if (current && current->PredictSlot(i, target.packetId, target.place, target.placeLength)) {
                target.blockId = current->BlockId();
                aimed = mReader.AimAt(i, target) || aimed;
            } else {
                mReader.ReadWhole(i);
            }
        }
        if (!aimed)
            lock.unlock();
        const int count = mReader.Read(mSocket);
        if (count <= 0)
            return total;
        total += static_cast<size_t>(count);
        if (!lock.owns_lock())
            lock.lock();
        const Clock::time_point now = Clock::now();
        mArrivals.Read();
        mReader.Settle(count);
        GvspReceiverCounters &counters = mTracker.Counters();
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            ++counters.packetsReceived;
            if (mReader.Truncated(i)) {
                ++counters.packetsMalformed;
                continue;
            }
            if (mSourceAddress && mReader.SourceAddress(i) != mSourceAddress) {
                ++counters.packetsForeign;
                continue;
            }
            const uint8_t *data = mReader.Data(i);
            const size_t length = mReader.Length(i);
            const size_t segment = mReader.SegmentSize(i);
            const uint16_t port = mReader.SourcePort(i);
            const Clock::time_point arrived = mArrivals.Arrival(mReader.ArrivalNs(i));
            if (segment == 0 || segment >= length) {
                const bool inPlace = mReader.InPlace(i) && (mSourceAddress == 0 || port == mSourcePort);
                counters.packetsInPlace += inPlace ? 1 : 0;
                Take(data, length, port, now, arrived, inPlace);
                continue;
            }
            counters.packetsReceived += (length - 1) / segment;
            for (size_t offset = 0; offset < length; offset += segment)
                Take(data + offset, std::min(segment, length - offset), port, now, arrived, false);
        }
        if (now - mTracker.LastTimerCheck() >= Ms(1))
            mTracker.CheckTimers(now);
        lock.unlock();
        SendRequests();
        HandOverEnded();
        if (static_cast<size_t>(count) < mReader.Batch() || mStop)
            return total;
    }
}

// Takes the whole packets that arrived on the TCP connection, a read at a time, each under the
// state lock.
size_t GvspReceiver::ReceiveTcp()
{
    size_t total = 0;
    for (int round = 0; round < TCP_READ_ROUNDS && !mStop && !FlushAsked(); ++round) {
        const bool open = mTcp.Pump();
        size_t here = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const Clock::time_point now = Clock::now();
            const uint8_t *data = nullptr;
            size_t length = 0;
            while (mTcp.Next(data, length)) {
                ++here;
                mTracker.Process(data, length, now, false);
            }
            mTracker.Counters().packetsReceived += here;
            if (now - mTracker.LastTimerCheck() >= Ms(1))
                mTracker.CheckTimers(now);
        }
        total += here;
        HandOverEnded();
        if (here == 0 || !open)
            break;
    }
    return total;
}

// Takes the ring's filled blocks one at a time, each under the state lock.
size_t GvspReceiver::ReceiveRing()
{
    uint64_t total = 0;
    for (;;) {
        if (FlushAsked())
            return static_cast<size_t>(total);  // Run flushes first
        std::unique_lock<std::mutex> lock(mMutex);
        const Clock::time_point now = Clock::now();
        mArrivals.Read();
        GvspReceiverCounters &counters = mTracker.Counters();
        uint64_t records = 0;
        const size_t blocks = mRing.Drain(
            [&](const uint8_t *data, size_t length, uint16_t port, uint64_t stamp) {
                Take(data, length, port, now, mArrivals.Arrival(stamp), false);
            },
            records, counters.packetsMalformed, 1);
        counters.packetsReceived += records;
        total += records;
        if (now - mTracker.LastTimerCheck() >= Ms(1))
            mTracker.CheckTimers(now);
        FollowSilence(mArrivals.Last());
        lock.unlock();
        SendRequests();
        HandOverEnded();
        if (blocks == 0 || mStop)
            return static_cast<size_t>(total);
    }
}

void GvspReceiver::Take(const uint8_t *data, size_t length, uint16_t sourcePort, Clock::time_point now,
                        Clock::time_point arrived, bool inPlace)
{
    if (mSourceAddress == 0) {
        mTracker.Process(data, length, now, inPlace);
        return;
    }
    if (sourcePort != mSourcePort || mSourcePort == 0) {
        if (!MayLearn(arrived)) {
            ++mTracker.Counters().packetsForeign;
            if (MayDoubt(arrived))
                DoubtReadPort(data, length, sourcePort, arrived);
            if (Kept *kept = KeptFor(sourcePort))
                kept->Add(data, length, arrived);
            return;
        }
        if (!LearnSourcePort(data, length, sourcePort, now, arrived))
            return;
    }
    mLastFromSource = arrived;
    mPortUnheard = false;
    mTracker.Process(data, length, now, inPlace);
}

bool GvspReceiver::MayLearn(Clock::time_point now) const
{
    return !mAwaitingName && !mPortNamed && !mPortUnheard && !mPortRead &&
           (mSourcePort == 0 || now - mLastFromSource >= Ms(LEARNT_PORT_SILENCE_MS));
}

bool GvspReceiver::MayDoubt(Clock::time_point now) const
{
    return mPortRead &&
           (mSourcePort == 0 || mPortUnheard || now - mLastFromSource >= Ms(LEARNT_PORT_SILENCE_MS));
}

bool GvspReceiver::LearnSourcePort(const uint8_t *data, size_t length, uint16_t sourcePort,
                                   Clock::time_point now, Clock::time_point arrived)
{
    GvspHeader header;
    if (!GvspReadHeader(data, length, header)) {
        mTracker.Process(data, length, now, false);  // counted (a test packet, or malformed); starts nothing
        return false;
    }
    Candidate &slot = CandidateFor(sourcePort);
    if (slot.Precedes(sourcePort, header)) {
        UseSourcePort(sourcePort);
        mTracker.Process(slot.packet.data(), slot.packet.size(), now, false);
        for (Candidate &c : mCandidates)
            c.packet.clear();  // keeps its memory for the next time the port is learnt
        return true;
    }
    if (!slot.packet.empty())
        ++mTracker.Counters().packetsForeign;  // let go unproven
    slot.Hold(sourcePort, header, data, length, arrived);
    return false;
}

GvspReceiver::Candidate &GvspReceiver::CandidateFor(uint16_t port)
{
    Candidate *unused = nullptr, *oldest = nullptr;
    for (Candidate &c : mCandidates) {
        if (c.packet.empty()) {
            unused = unused ? unused : &c;
        } else if (c.port == port) {
            return c;
        } else if (oldest == nullptr || c.seen < oldest->seen) {
            oldest = &c;
        }
    }
    return unused ? *unused : *oldest;
}

void GvspReceiver::DoubtReadPort(const uint8_t *data, size_t length, uint16_t sourcePort,
                                 Clock::time_point now)
{
    GvspHeader header;
    if (!mPortDoubt || !GvspReadHeader(data, length, header))
        return;
    Candidate &slot = CandidateFor(sourcePort);
    // The port read for last is read again after a second (a stranger that keeps sending); another
    // one, such as the camera's after a stranger's read answered, once PORT_READ_INTERVAL_MS went.
    const bool again =
        mDoubted && sourcePort == mLastDoubtPort && now - mLastDoubt < Ms(LEARNT_PORT_SILENCE_MS);
    const bool underWay = mKept[0].asked || mKept[1].asked;
    const bool mayRead = !underWay && (!mDoubted || now - mLastDoubt >= Ms(PORT_READ_INTERVAL_MS));
    // Keeping starts with the pair in order, before the read may be asked for, so that the
    // camera's first frame is not lost to the wait; a kept port that fell silent before its read
    // was asked for gives way.
    if (slot.Precedes(sourcePort, header) && !again && KeptFor(sourcePort) == nullptr) {
        for (Kept &kept : mKept) {
            if (!kept.on || (!kept.asked && now - kept.last >= Ms(PORT_READ_INTERVAL_MS))) {
                kept.Start(sourcePort);
                kept.Add(slot.packet.data(), slot.packet.size(), slot.seen);  // the one before, in order
                break;
            }
        }
    }
    slot.Hold(sourcePort, header, data, length, now);
    Kept *kept = KeptFor(sourcePort);
    if (kept == nullptr || kept->asked || !mayRead)
        return;
    kept->asked = true;
    mDoubted = true;
    mLastDoubt = now;
    mLastDoubtPort = sourcePort;
    ky::base::Guarded(ky::stream::StreamLog(), "GvspReceiver::DoubtReadPort", [&] { mPortDoubt(); });
}

GvspReceiver::Kept *GvspReceiver::KeptFor(uint16_t port)
{
    for (Kept &kept : mKept)
        if (kept.on && kept.port == port)
            return &kept;
    return nullptr;
}

void GvspReceiver::EndKeeping(uint16_t namedPort, bool keepPending)
{
    Kept *named = namedPort != 0 ? KeptFor(namedPort) : nullptr;
    if (named != nullptr && !named->lengths.empty()) {
        const Clock::time_point now = Clock::now();
        size_t at = 0;
        for (const uint32_t length : named->lengths) {
            mTracker.Process(named->bytes.data() + at, length, now, false);
            at += length;
        }
        // They were the camera's, not foreign.
        uint64_t &foreign = mTracker.Counters().packetsForeign;
        foreign -= std::min<uint64_t>(foreign, named->lengths.size());
        mLastFromSource = named->last;
        mPortUnheard = false;
    }
    for (Kept &kept : mKept)
        if (!keepPending || kept.asked)
            kept.Stop();
}

void GvspReceiver::NameSourcePort(uint16_t port, bool controlled)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSourceAddress == 0 || mConfig.tcp)
        return;
    mAwaitingName = false;
    mPortNamed = controlled && port != 0;
    mPortUnheard = !controlled && port != 0;
    mPortRead = !controlled && port != 0;
    for (Candidate &c : mCandidates)
        c.packet.clear();  // a port named anew is not learnt from what came before
    mSourcePort = port;
    EndKeeping(mPortRead ? port : 0, false);
    FilterOn(FilterPort(Clock::now()));
}

void GvspReceiver::AwaitReadPort()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSourceAddress == 0 || mConfig.tcp)
        return;
    mAwaitingName = true;
    mPortNamed = false;
    mPortUnheard = false;
    mPortRead = true;
    for (Candidate &c : mCandidates)
        c.packet.clear();
    mSourcePort = 0;
    EndKeeping(0, true);
    FilterOn(0);  // every port of the camera's address: the camera's, once named, has it read
}

void GvspReceiver::UseSourcePort(uint16_t port)
{
    mSourcePort = port;
    FilterOn(port);
}

// A port read from the device that has not sent yet, or fell silent, lets the others of its
// address through: one that sends in order tells that the port may have changed (DoubtReadPort).
uint16_t GvspReceiver::FilterPort(Clock::time_point now) const
{
    return mSourcePort != 0 && (MayDoubt(now) || MayLearn(now)) ? 0 : mSourcePort;
}

void GvspReceiver::FollowSilence(Clock::time_point now)
{
    const uint16_t port = FilterPort(now);
    if (port != mRingTarget.sourcePort)
        FilterOn(port);
}

GvspReceiver::Clock::time_point GvspReceiver::ArrivalHorizon(int readFd, int ringFd)
{
    // Only a learnt port's silence depends on the time: the look costs nothing otherwise.
    if (mSourceAddress == 0 || mSourcePort == 0 || mAwaitingName || mPortNamed || mPortUnheard)
        return mArrivals.Last();
    mArrivals.Read();
    pollfd p[2] = {{readFd, POLLIN, 0}, {ringFd, POLLIN, 0}};
    return poll(p, 2, 0) == 0 ? mArrivals.Horizon() : mArrivals.Last();
}

void GvspReceiver::FilterOn(uint16_t port)
{
    mRingTarget.sourcePort = port;  // and a ring that takes over later
    if (mRing.IsOpen() && mRing.SetSourcePort(port).IsFailure())
        ky::stream::StreamLog().LogWarning(__FILE__, __LINE__, "GvspReceiver::FilterOn",
                                           "the packet ring's filter cannot follow the camera's port");
}

void GvspReceiver::SendRequests()
{
    GvspBlockTracker::Request batch[GvspBlockTracker::MAX_REQUESTS];
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        count = mTracker.TakeRequests(batch, GvspBlockTracker::MAX_REQUESTS);
    }
    for (size_t i = 0; i < count && mResend; ++i) {
        // The owner's failure to send a request must not end the stream; the next round asks again.
        ky::base::Guarded(ky::stream::StreamLog(), "GvspReceiver::SendRequests",
                          [&] { mResend(batch[i].blockId, batch[i].range.first, batch[i].range.last); });
    }
}

bool GvspReceiver::TrackerHost::TakeDestination(GvspDestination &destination)
{
    std::lock_guard<std::mutex> queue(mReceiver.mQueueMutex);
    if (mReceiver.mQueued.empty())
        return false;
    destination = mReceiver.mQueued.front();
    mReceiver.mQueued.pop_front();
    return true;
}

void GvspReceiver::TrackerHost::Emit(GvspCompletedBlock &&block) { mReceiver.Emit(std::move(block)); }

}  // namespace ky::gev
