/*
 * Runs the host end of a device's event channel over UDP or TCP. Start opens the transport and
 * launches two threads: LinkLoop receives, filters by sender and passes each datagram to
 * HandleDatagram, which parses it, queues its events and builds the acknowledge that LinkLoop
 * sends back. QueueLoop takes one event at a time and calls the handler outside the lock. mMutex
 * guards the queue, mBusy, mStop and the statistics. mWake wakes the queue thread and a link
 * thread parked on a broken TCP connection, and mIdle serves WaitIdle. Stop sets mStop first and
 * then wakes every waiter before releasing the threads and closing the sockets.
 */
#include "GevMessageChannel.h"

#include <cerrno>
#include <poll.h>
#include <exception>
#include <string>

#include "DeviceLog.h"
#include "GevConnection.h"
#include "HostAdapters.h"
#include "gev/Gvcp.h"

namespace ky {
namespace device {

namespace {
constexpr int kPollIntervalMs = 50;  // how quickly the link thread sees a stop request, over TCP
// Over UDP Stop wakes the link thread through an eventfd: the bound only caps a wait whose wake
// went missing, and an idle channel costs no wake-ups between events.
constexpr int kUdpIdlePollMs = 1000;
// Bounds both the TCP connect and the claim that follows it.
constexpr int kTcpConnectTimeoutMs = 2000;

// Copies only the fields common to both event commands; data stays empty unless the caller fills
// it, as it does for EVENTDATA.
GevEvent ToEvent(const gev::EventItem &item)
{
    GevEvent event;
    event.id = item.eventId;
    event.channel = item.streamChannel;
    event.blockId = item.blockId;
    event.timestamp = item.timestamp;
    return event;
}
}  // namespace

GevMessageChannel::GevMessageChannel(EventHandler handler, const void *threadOwner)
    : mHandler(std::move(handler)), mOwner(threadOwner ? threadOwner : this)
{ }

GevMessageChannel::~GevMessageChannel() { Stop(); }

KyResult GevMessageChannel::Start(uint32_t localIp, uint32_t deviceIp, bool tcp, uint16_t sourcePort)
{
    mDeviceIp = deviceIp;
    // Over TCP the connection already ties the channel to the device, so the source-port check is
    // turned off by storing 0.
    mDeviceSourcePort = tcp ? 0 : sourcePort;
    if (tcp) {
        KyResult connected = mTcp.Connect(deviceIp, gev::GVCP_PORT, kTcpConnectTimeoutMs);
        if (connected.IsFailure())
            return connected;
        // The system picks the connection's source address; the channel is rejected if it does not
        // leave from localIp.
        if (mTcp.LocalIp() != localIp) {
            mTcp.Close();
            return KyResult(KY_NETWORK_ERROR, "the message channel connection leaves from another address");
        }
        mToken = gev::NewTcpClaimToken();
        KyResult claimed = mTcp.Claim(mToken, kTcpConnectTimeoutMs);
        if (claimed.IsFailure()) {
            mTcp.Close();
            return claimed;
        }
        mPort = mTcp.LocalPort();
    } else {
        KyResult opened = mSocket.Open(localIp, 0);
        if (opened.IsFailure())
            return KyResult(KY_NETWORK_ERROR, opened.GetOSCode(), "cannot bind the message channel socket");
        mPort = mSocket.LocalPort();
    }
    // Must be false before the threads start, or both loops would return on their first check.
    mStop = false;
    (void)mStopWake.Prepare();  // without it the link thread polls at the short interval
    try {
        // Starting a thread may throw; Stop then releases whatever started and closes the sockets
        // opened above.
        mLink.Start(mOwner, [this, tcp](const ky::base::ThreadLife &) { LinkLoop(tcp); });
        // The handler is the thread's own copy: it stays valid when a handler frees the channel.
        mQueueThread.Start(mOwner, [this, handler = mHandler](const ky::base::ThreadLife &life) {
            QueueLoop(life, handler);
        });
    } catch (const std::exception &error) {
        Stop();
        return KyResult(KY_THREAD_ERROR,
                        std::string("cannot start the message channel threads: ") + error.what());
    }
    return KyResult();
}

void GevMessageChannel::ApplyPriorities(ky::base::ThreadPriority &link, ky::base::ThreadPriority &queue)
{
    // Only threads still running get a priority, so a channel that is stopped or was never started
    // is left as it is.
    if (mLink.Joinable())
        link.ApplyTo(mLink.NativeHandle());
    if (mQueueThread.Joinable())
        queue.ApplyTo(mQueueThread.NativeHandle());
}

void GevMessageChannel::Stop()
{
    {
        // mStop is set under the mutex that the loops check it under, so a thread between its
        // predicate check and its wait cannot miss the notify that follows.
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    // Wakes the UDP poll in WaitUdp, which the condition variables cannot reach.
    mStopWake.Wake();
    mLink.Release();
    mQueueThread.Release();  // from the handler itself: handed to the reaper
    mSocket.Close();
    mTcp.Close();
    // WaitIdle's predicate accepts mStop, so a waiter returns at once instead of running to its
    // timeout.
    mIdle.notify_all();
}

KyResult GevMessageChannel::WaitIdle(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Succeeds as soon as the channel is stopped, or when the queue is empty and no handler call
    // is under way; a timeoutMs of 0 checks once.
    if (mIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return mStop || (mQueue.empty() && !mBusy); }))
        return KyResult();
    return KyResult(KY_TIMEOUT, "events are still waiting for the event sinks");
}

void GevMessageChannel::HandleDatagram(const uint8_t *data, size_t length, uint8_t *ack, size_t ackCapacity,
                                       size_t &ackLength)
{
    // Cleared first, so every early return (an unparsable packet, or a command other than the two
    // event commands) sends no acknowledge.
    ackLength = 0;
    gev::CommandHeader header;
    if (gev::ParseCommandHeader(data, length, header) != gev::CodecError::Ok)
        return;
    std::vector<GevEvent> events;
    gev::Command ackCode;
    if (header.command == gev::Command::EVENT_CMD) {
        gev::EventCmd command;
        if (gev::Parse(data, length, command) != gev::CodecError::Ok)
            return;
        for (const gev::EventItem &item : command.events)
            events.push_back(ToEvent(item));
        ackCode = gev::Command::EVENT_ACK;
    } else if (header.command == gev::Command::EVENTDATA_CMD) {
        gev::EventDataCmd command;
        if (gev::Parse(data, length, command) != gev::CodecError::Ok)
            return;
        events.push_back(ToEvent(command.event));
        events.back().data = std::move(command.data);
        ackCode = gev::Command::EVENTDATA_ACK;
    } else {
        return;
    }
    // A repeat (the device did not get our acknowledge) is acknowledged again, not queued again.
    const bool repeat = mHaveLastId && header.requestId == mLastId;
    mHaveLastId = true;
    mLastId = header.requestId;
    if (!repeat) {
        bool firstOverflow = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (GevEvent &event : events) {
                // Events past the limit are counted instead of queued; firstOverflow is true only
                // when the counter was 0, so the warning comes once per channel.
                if (mQueue.size() < kMaxQueuedEvents) {
                    mQueue.push_back(std::move(event));
                } else {
                    firstOverflow = firstOverflow || mStatistics.overflowEvents == 0;
                    ++mStatistics.overflowEvents;
                }
            }
        }
        // Notified after the lock is released, so the woken queue thread does not block on it at
        // once.
        mWake.notify_all();
        if (firstOverflow)
            DeviceLog().LogWarning(
                __FILE__, __LINE__, "GevMessageChannel::HandleDatagram",
                (std::to_string(kMaxQueuedEvents) +
                 " events wait for the event sinks: further events are dropped (and counted)")
                    .c_str());
    }
    // Reached for repeats and dropped events too, so the device gets its acknowledge and stops
    // sending again.
    if (!header.AckRequired())
        return;
    gev::AckHeader reply;
    reply.acknowledge = ackCode;
    reply.ackId = header.requestId;
    gev::Packet packet;
    gev::BuildBareAck(reply, packet);
    // A packet larger than the caller's buffer leaves ackLength 0, so nothing is sent.
    if (packet.size() <= ackCapacity) {
        std::copy(packet.begin(), packet.end(), ack);
        ackLength = packet.size();
    }
}

// Over TCP only the device is at the other end; a connection it closed stays quiet (the control
// link tells the loss).
void GevMessageChannel::LinkLoop(bool tcp)
{
    uint8_t buffer[2048];
    uint8_t ack[64];
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // On a broken TCP connection the loop parks on mWake in kPollIntervalMs steps until
            // Stop, instead of spinning on reads that fail.
            if (tcp && mTcp.IsBroken())
                mWake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs), [this] { return mStop; });
            if (mStop)
                return;
        }
        // A timeout, a wake or a failure goes back to the mStop check at the top.
        if ((tcp ? mTcp.WaitReadable(kPollIntervalMs) : WaitUdp()) <= 0)
            continue;
        gev::DatagramInfo from;
        const ssize_t received =
            tcp ? mTcp.Receive(buffer, sizeof buffer, &from) : mSocket.Receive(buffer, sizeof buffer, &from);
        if (received <= 0)
            continue;
        // Datagrams from another address, or from another port when the device's source port is
        // known, get no acknowledge.
        if (from.sourceIp != mDeviceIp || (mDeviceSourcePort != 0 && from.sourcePort != mDeviceSourcePort)) {
            Foreign(from.sourceIp, from.sourcePort);
            continue;
        }
        size_t ackLength = 0;
        HandleDatagram(buffer, static_cast<size_t>(received), ack, sizeof ack, ackLength);
        // Over TCP the acknowledge goes back on the connection; over UDP it goes to the datagram's
        // source address and port.
        if (ackLength > 0 && tcp)
            (void)mTcp.Send(ack, ackLength);
        else if (ackLength > 0)
            (void)mSocket.SendTo(ack, ackLength, from.sourceIp, from.sourcePort);  // a lost one is repeated
    }
}

int GevMessageChannel::WaitUdp()
{
    pollfd p[2] = {{mSocket.Fd(), POLLIN, 0}, {mStopWake.Fd(), POLLIN, 0}};
    // If Prepare failed the wake fd is not ready, and the poll falls back to the short interval so
    // that Stop is still seen.
    const int found = poll(p, 2, mStopWake.Ready() ? kUdpIdlePollMs : kPollIntervalMs);
    if (found <= 0)
        return found < 0 && errno != EINTR ? -1 : 0;
    // A stop wake takes precedence; a datagram that arrived with it stays in the socket for a
    // later round.
    if (p[1].revents) {
        mStopWake.Clear();
        return 0;  // the loop looks at mStop
    }
    // An error (a refused datagram) is read, and so cleared, by Receive.
    return (p[0].revents & (POLLIN | POLLERR)) != 0 ? 1 : 0;
}

void GevMessageChannel::Foreign(uint32_t address, uint16_t port)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Counted under the lock, but the message is built and logged outside it.
        first = mStatistics.foreignDatagrams++ == 0;
    }
    if (first)
        DeviceLog().LogWarning(
            __FILE__, __LINE__, "GevMessageChannel::LinkLoop",
            ("dropped a datagram from " + FormatIPv4(address) + ":" + std::to_string(port) +
             ", which is not the device " + FormatIPv4(mDeviceIp) +
             (mDeviceSourcePort != 0 ? ":" + std::to_string(mDeviceSourcePort) : std::string()) +
             " (further ones are only counted)")
                .c_str());
}

GevMessageChannel::Statistics GevMessageChannel::GetStatistics() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy, so the caller reads the counters without holding the lock.
    return mStatistics;
}

void GevMessageChannel::QueueLoop(const ky::base::ThreadLife &life, const EventHandler &handler)
{
    for (;;) {
        GevEvent event;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // Cleared before each wait, and mIdle is notified on an empty queue, so WaitIdle sees
            // idle only after the previous handler call has returned.
            mBusy = false;
            if (mQueue.empty())
                mIdle.notify_all();
            // Stop ends the loop even with events still queued; those are never handed out.
            mWake.wait(lock, [this] { return mStop || !mQueue.empty(); });
            if (mStop)
                return;
            event = std::move(mQueue.front());
            mQueue.pop_front();
            mBusy = true;
        }
        handler(event);  // the handler guards its calls into user code
        if (life.Released())
            return;  // the handler stopped or destroyed the channel: nothing of it may be touched
    }
}

}  // namespace device
}  // namespace ky
