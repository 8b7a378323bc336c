// RtpReceiver: the RTP transport of a stream. Its receive thread reads packets (datagrams, or
// RFC 4571 frames of a TCP connection), puts them together as the payload configuration says
// (uncompressed video frames or H.264 access units) and fills the oldest queued buffer with each
// frame that ends. A frame that finds no queued buffer is let go and counted. Only the session's
// sender is heard (RtpSenderChoice). A frame whose last packets do not come within
// FRAME_TIMEOUT_MS ends then, incomplete, as timed out.
//
// A datagram stream whose sender no SSRC names listens to the process's channel record
// (GevChannelRecord) from its open on: where a controller of this process named its address and
// port as a device channel's destination, that device's address and the source port it reports
// are its sender from then on, from the first packet (looked up before the receive thread
// starts, and on each later naming).
//
// Threads: the owner opens and closes (Close joins the receive thread; it is never called from
// it); Queue, Next, Abort, Withdraw and SetPayload may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "BlockSource.h"
#include "RingQueue.h"
#include "ky/OwnedThread.h"
#include "ky/ThreadPriority.h"
#include "rtp/RtpFrame.h"
#include "rtp/RtpPayloadConfig.h"
#include "rtp/RtpTransport.h"

namespace ky::stream {

class RtpSenderChoice;
struct RtpSenderRule;
struct RtpPacketSource;

struct RtpReceiverCounters
{
    std::uint64_t packetsReceived = 0;      // RTP packets read
    std::uint64_t packetsMalformed = 0;     // datagrams or frames that were no RTP packet
    std::uint64_t packetsIgnored = 0;       // of another payload type, or while no payload is expected
    std::uint64_t packetsForeign = 0;       // from another sender than the session's (or on trial)
    std::uint64_t framesWithoutBuffer = 0;  // frames that ended while no buffer was queued
};

class RtpReceiver : public BlockSource
{
public:
    // How long an open frame waits for its next packet (as a GVSP block does).
    static constexpr std::uint32_t FRAME_TIMEOUT_MS = 1000;

    RtpReceiver() = default;
    ~RtpReceiver() override { Close(); }

    // Opens the transport and starts the receive thread under `priority`.
    KyResult Open(const RtpEndpoint &endpoint, const RtpPayloadConfig &payload,
                  ky::base::ThreadPriority &priority);
    // Puts the receive thread, while it runs, under `priority` at once.
    void ApplyPriority(ky::base::ThreadPriority &priority);
    // What the packets carry from now on; a frame in progress is dropped.
    void SetPayload(const RtpPayloadConfig &payload);
    // Only datagrams from ip and, unless it is 0, from port make frames from now on (a controller
    // of this process named the sender); a frame in progress is dropped. Any thread.
    void NameSender(std::uint32_t ip, std::uint16_t port);

    bool IsOpen() const override;
    KyResult Queue(KyBuffer *buffer, FillOrder order) override;
    KyResult Next(KyBuffer *&buffer, uint32_t timeoutMs) override;
    void Abort() override;
    bool Withdraw(KyBuffer *buffer) override;
    void Close() override;

    std::uint16_t LocalPort() const { return mTransport.LocalPort(); }
    const std::string &ConnectionAddress() const { return mTransport.ConnectionAddress(); }
    RtpReceiverCounters Counters() const;

private:
    void Run(const ky::base::ThreadLife &life);
    // Who may be the sender and who is preferred, from the endpoint opened (with mMutex held).
    RtpSenderRule SenderRule() const;
    // Hears the namings of the stream's destination and takes the one made before (see above).
    void ListenForSender();
    void HandOn(RtpSenderChoice &choice, std::uint64_t received, std::vector<RtpFrame> &ended);
    // One packet read: one that is no RTP packet is counted, any other goes to the sender choice.
    void Take(RtpSenderChoice &choice, const std::uint8_t *data, std::size_t size,
              const RtpPacketSource &source, std::chrono::steady_clock::time_point now,
              std::vector<RtpFrame> &ended);
    // Hands a finished frame to the oldest queued buffer.
    void Deliver(const RtpFrame &frame, const RtpPayloadConfig &config);

    RtpTransport mTransport;
    std::mutex mThreadMutex;  // starting and prioritising mThread
    ky::base::OwnedThread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mOpen{false};

    mutable std::mutex mMutex;  // everything below
    std::condition_variable mEnded;
    ky::stream::RingQueue<KyBuffer *> mWaiting;  // queued, not yet filled, the next to fill first
    ky::stream::RingQueue<KyBuffer *> mDone;     // filled or aborted, not yet handed out
    RtpPayloadConfig mPayload;
    RtpEndpoint mEndpoint;                 // as opened
    std::uint64_t mPayloadGeneration = 0;  // the payload or the sender changed
    std::uint64_t mSenderTicket = 0;       // the channel record's, while the receiver listens
    std::uint64_t mNextBlockId = 1;
    RtpReceiverCounters mCounters;
};

}  // namespace ky::stream
