// GevBlockSource: the GigE Vision transport of a stream: a GVSP receiver whose destinations are
// the queued KyBuffers, and the control socket that asks for missing packets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "BlockSource.h"
#include "gvsp/GvcpResendSender.h"
#include "gvsp/GvspReceiver.h"
#include "internal/GevChannelRecord.h"

namespace ky::gev {

class GevBlockSource : public stream::BlockSource
{
public:
    ~GevBlockSource() override { Close(); }

    // Opens the control socket first (it tells the local address of the route), then the
    // receiver, which only takes packets from the device: over UDP from the source port that
    // the device's controller in this process names (GevChannelRecord); for a device this
    // process does not control, from the port the device reports to a link of this process that
    // reads it, else from the port learnt from its traffic.
    KyResult Open(const gev::GvspReceiverConfig &config, const std::string &deviceAddress, uint16_t channel);

    // A TCP stream whose connection ended counts as closed.
    bool IsOpen() const override { return mReceiver.IsOpen() && !mReceiver.LinkLost(); }
    bool IsRunning() const override { return mReceiver.IsOpen(); }
    KyResult Queue(KyBuffer *buffer, stream::FillOrder order) override;
    void Expect(uint32_t count, uint64_t bytes) override { mReceiver.ExpectDestinations(count, bytes); }
    KyResult Next(KyBuffer *&buffer, uint32_t timeoutMs) override;
    void Abort() override { mReceiver.Abort(); }
    bool Withdraw(KyBuffer *buffer) override { return mReceiver.Withdraw(buffer); }
    // Drops what arrived and was not retrieved (GvspReceiver::Flush); the buffers stay queued.
    KyResult Flush() { return mReceiver.Flush(); }
    void ApplyPriority(ky::base::ThreadPriority &priority) { mReceiver.ApplyPriority(priority); }
    void Close() override;
    bool SetTaker(Taker taker) override;

    uint16_t LocalPort() const { return mLocalPort; }
    const std::string &RouteAddress() const { return mTcpRoute.empty() ? mResend.RouteAddress() : mTcpRoute; }
    uint32_t SocketBufferSize() const { return mReceiver.SocketBufferSize(); }
    size_t RingBytes() const { return mReceiver.RingBytes(); }
    GvcpResendSender &Resend() { return mResend; }
    gev::GvspReceiverCounters Counters() const { return mReceiver.Counters(); }

private:
    // The receiver hears the source port of every naming of its destination, from now on.
    void ListenForSourcePort(const gev::GvspReceiverConfig &config, uint32_t deviceIp, uint16_t channel);
    // Asks the channel record for the port the device's channel sends from (told to the listener).
    void AskForSourcePort();
    // The receiver doubts what a reader read (no port for this stream, or one that never sent
    // or fell silent, while another port of the device's address sends in order): mAsker asks
    // again, off the receive thread, which a command's time-outs must not hold up.
    void DoubtSourcePort();
    void AskWhenDoubted();

    GvcpResendSender mResend;
    gev::GvspReceiver mReceiver;
    uint64_t mSourceTicket = 0;            // the channel record's, while the receiver listens
    std::atomic<bool> mSourceTold{false};  // a naming of its destination was told since it listens
    uint32_t mDeviceIp = 0;
    uint16_t mChannel = 0;
    std::mutex mAskMutex;
    std::condition_variable mAskWake;
    bool mAskWanted = false;  // under mAskMutex
    bool mAskStop = false;    // under mAskMutex
    std::thread mAsker;       // from ListenForSourcePort to Close
    uint16_t mLocalPort = 0;
    std::string mTcpRoute;  // of a TCP stream: the local address of its connection
    // A TCP stream's connection, where this process's controller of the device looks for it.
    ky::device::GevChannelRecord::TcpListing mTcpListing;
};

}  // namespace ky::gev
