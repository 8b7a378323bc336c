#include "rtp/RtpReceiver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include <arpa/inet.h>

#include "ArrivalClock.h"
#include "internal/GevChannelRecord.h"
#include "ky/buffer/KyBuffer.h"
#include "rtp/RtpBufferFill.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpSenderChoice.h"
#include "rtp/RtpTcpFramer.h"
#include "StreamLog.h"

namespace ky::stream {
namespace {

constexpr int kPollMs = 50;                   // how soon the thread sees a Close
constexpr std::size_t kReadSize = 64 * 1024;  // a whole datagram, or a piece of the byte stream

}  // namespace

KyResult RtpReceiver::Open(const RtpEndpoint &endpoint, const RtpPayloadConfig &payload,
                           ky::base::ThreadPriority &priority)
{
    Close();
    KyResult result = mTransport.Open(endpoint);
    if (result.IsFailure())
        return result;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPayload = payload;
        mEndpoint = endpoint;
        ++mPayloadGeneration;
        mCounters = RtpReceiverCounters();
    }
    ListenForSender();
    mStop = false;
    try {
        std::lock_guard<std::mutex> lock(mThreadMutex);
        mThread.Start(this, [this](const ky::base::ThreadLife &life) { Run(life); });
        priority.ApplyTo(mThread.NativeHandle());
    } catch (const std::exception &e) {
        mTransport.Close();
        return KyResult(KY_NOT_ENOUGH_MEMORY,
                        KyString(std::string("cannot start the receive thread: ") + e.what()));
    }
    mOpen = true;
    return KyResult();
}

void RtpReceiver::SetPayload(const RtpPayloadConfig &payload)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPayload = payload;
    ++mPayloadGeneration;
}

void RtpReceiver::NameSender(std::uint32_t ip, std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEndpoint.requiredSenderIp = ip;
    mEndpoint.requiredSenderPort = port;
    mEndpoint.preferredSenderIp = 0;  // the control channel's word, not an announcement's
    ++mPayloadGeneration;
}

void RtpReceiver::ListenForSender()
{
    using ky::device::GevChannelRecord;
    if (mEndpoint.mode == RtpTransportMode::Tcp || mEndpoint.pinSsrc)
        return;
    GevChannelRecord::Destination destination;
    destination.deviceIp = mEndpoint.requiredSenderIp;  // a device of this process's, or any
    in_addr address{};
    if (!mEndpoint.address.empty() && inet_pton(AF_INET, mEndpoint.address.c_str(), &address) == 1)
        destination.ip = ntohl(address.s_addr);
    destination.port = mTransport.LocalPort();
    GevChannelRecord &record = GevChannelRecord::Instance();
    mSenderTicket = record.Listen(destination, [this](const GevChannelRecord::Naming &naming) {
        // A read that names another destination than this stream's says nothing of its sender.
        if (naming.port != 0 && !naming.elsewhere)
            NameSender(naming.deviceIp, naming.sourcePort);
    });
    if (destination.deviceIp == 0)
        (void)record.AskNamedTo(destination.ip, destination.port);
}

void RtpReceiver::ApplyPriority(ky::base::ThreadPriority &priority)
{
    std::lock_guard<std::mutex> lock(mThreadMutex);
    if (!mStop && mThread.Joinable())  // mStop first: once set, mThread is the closer's
        priority.ApplyTo(mThread.NativeHandle());
}

bool RtpReceiver::IsOpen() const { return mOpen; }

void RtpReceiver::Close()
{
    mOpen = false;
    mStop = true;
    // A priority being applied to the thread is done once the lock was had.
    mThreadMutex.lock();
    mThreadMutex.unlock();
    mThread.Release();  // joins: the owner never closes from the receive thread
    if (mSenderTicket != 0)
        ky::device::GevChannelRecord::Instance().Forget(mSenderTicket);
    mSenderTicket = 0;
    mTransport.Close();
    Abort();
}

KyResult RtpReceiver::Queue(KyBuffer *buffer, FillOrder order)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (order == FillOrder::Next)
        mWaiting.push_front(buffer);
    else
        mWaiting.push_back(buffer);
    return KyResult();
}

KyResult RtpReceiver::Next(KyBuffer *&buffer, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    auto ended = [this] { return !mDone.empty(); };
    if (timeoutMs == 0xFFFFFFFFu)
        mEnded.wait(lock, ended);
    else if (!mEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
        return KyResult(KY_TIMEOUT, KyString("no frame ended in time"));
    buffer = mDone.front();
    mDone.pop_front();
    return KyResult();
}

void RtpReceiver::Abort()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mWaiting.empty())
            return;
        for (KyBuffer *buffer : mWaiting) {
            buffer->BeginAcquisition();
            buffer->SetOperationResult(KyResult(KY_ABORTED, KyString("the buffer was aborted")));
            mDone.push_back(buffer);
        }
        mWaiting.clear();
    }
    mEnded.notify_all();
}

bool RtpReceiver::Withdraw(KyBuffer *buffer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (ky::stream::RingQueue<KyBuffer *> *list : {&mWaiting, &mDone}) {
        auto at = std::find(list->begin(), list->end(), buffer);
        if (at != list->end()) {
            list->erase(at);
            return true;
        }
    }
    return false;
}

RtpReceiverCounters RtpReceiver::Counters() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounters;
}

void RtpReceiver::Deliver(const RtpFrame &frame, const RtpPayloadConfig &config)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mWaiting.empty()) {
            ++mCounters.framesWithoutBuffer;
            return;
        }
        KyBuffer *buffer = mWaiting.front();
        mWaiting.pop_front();
        // Filled under the lock: a Withdraw that returns has nothing writing into its buffer.
        FillBufferFromFrame(frame, config, mNextBlockId++, *buffer);
        mDone.push_back(buffer);
    }
    mEnded.notify_all();
}

RtpSenderRule RtpReceiver::SenderRule() const
{
    const bool datagrams = mEndpoint.mode != RtpTransportMode::Tcp;
    RtpSenderRule rule;
    rule.pinSsrc = mEndpoint.pinSsrc;
    rule.ssrc = mEndpoint.ssrc;
    rule.ip = datagrams ? mEndpoint.requiredSenderIp : 0;
    rule.port = datagrams && rule.ip != 0 ? mEndpoint.requiredSenderPort : 0;
    rule.preferIp = datagrams ? mEndpoint.preferredSenderIp : 0;
    // A datagram's source names the sender only for unicast: a group may carry several senders'
    // datagrams, told apart by SSRC, and a TCP connection has one peer.
    rule.bySource = mEndpoint.mode == RtpTransportMode::Unicast;
    rule.onePeer = !datagrams;
    return rule;
}

// Adds up what was counted, then hands the frames that ended on: a caller that gets a frame finds
// its packets in the counters.
void RtpReceiver::HandOn(RtpSenderChoice &choice, std::uint64_t received, std::vector<RtpFrame> &ended)
{
    const RtpSenderChoice::Counts counts = choice.TakeCounts();
    if (received != 0 || counts.foreign != 0 || counts.ignored != 0) {
        std::lock_guard<std::mutex> lock(mMutex);
        mCounters.packetsReceived += received;
        mCounters.packetsForeign += counts.foreign;
        mCounters.packetsIgnored += counts.ignored;
    }
    for (const RtpFrame &frame : ended)
        Deliver(frame, choice.Payload());
    ended.clear();
}

void RtpReceiver::Take(RtpSenderChoice &choice, const std::uint8_t *data, std::size_t size,
                       const RtpPacketSource &source, std::chrono::steady_clock::time_point now,
                       std::vector<RtpFrame> &ended)
{
    RtpPacket parsed;
    if (ParseRtpPacket(data, size, parsed) != RtpParseStatus::Ok) {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCounters.packetsMalformed;
        return;
    }
    choice.Take(parsed, source, now, ended);
    HandOn(choice, 1, ended);
}

void RtpReceiver::Run(const ky::base::ThreadLife &)
{
    using Clock = RtpSenderChoice::Clock;
    const auto frameTimeout = std::chrono::milliseconds(FRAME_TIMEOUT_MS);
    try {
        std::vector<std::uint8_t> read(kReadSize);
        std::vector<std::uint8_t> packet;
        RtpTcpFramer framer;
        std::unique_ptr<RtpSenderChoice> choice;
        std::uint64_t generation = 0;
        std::vector<RtpFrame> ended;
        RtpSenderRule rule;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            rule = SenderRule();
        }
        ArrivalClock arrivals;
        while (!mStop) {
            gev::DatagramInfo from;
            const ssize_t n = mTransport.Read(read.data(), read.size(), kPollMs, &from);
            if (n < 0)
                break;  // the connection ended: nothing more comes
            // A datagram's time is its arrival: a thread kept off the processor reads late what
            // came in time, and a sender whose packets wait in the queue is not silent. With none
            // read, time comes to now once nothing waits. A TCP connection's one peer is judged
            // by the time it is read.
            Clock::time_point now;
            if (mTransport.IsStream()) {
                now = Clock::now();
            } else {
                arrivals.Read();
                now = n > 0                   ? arrivals.Arrival(from.arrivalNs)
                      : !mTransport.Pending() ? arrivals.Horizon()
                                              : arrivals.Last();
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (!choice || generation != mPayloadGeneration) {
                    rule = SenderRule();
                    choice = std::make_unique<RtpSenderChoice>(rule, mPayload);
                    generation = mPayloadGeneration;
                }
            }
            choice->EndOverdue(now, frameTimeout, ended);
            HandOn(*choice, 0, ended);
            if (n == 0)
                continue;
            RtpPacketSource source;
            source.known = !rule.onePeer;  // a datagram: its source, not a TCP connection
            source.ip = from.sourceIp;
            source.port = from.sourcePort;
            if (mTransport.IsStream()) {
                framer.Append(read.data(), static_cast<std::size_t>(n));
                while (framer.Next(packet))
                    Take(*choice, packet.data(), packet.size(), source, now, ended);
            } else {
                Take(*choice, read.data(), static_cast<std::size_t>(n), source, now, ended);
            }
        }
        // The sender is gone (or the stream closes): what was put together so far still ends.
        if (choice && !mStop) {
            choice->Flush(ended);
            HandOn(*choice, 0, ended);
        }
    } catch (const std::exception &e) {
        // Nothing leaves the thread; the stream stays open and receives nothing more.
        StreamLog().LogError(__FILE__, __LINE__, "RtpReceiver", e.what());
    }
}

}  // namespace ky::stream
