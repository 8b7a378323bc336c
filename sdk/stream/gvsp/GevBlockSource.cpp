#include "gvsp/GevBlockSource.h"

#include <arpa/inet.h>

#include <exception>

#include "gvsp/GvspBufferFill.h"
#include "ky/buffer/KyBuffer.h"
#include "gev/Gvcp.h"
#include "ky/Ipv4Text.h"

namespace ky::gev {
namespace {

// An address given as text (checked by the receiver's Open), in host byte order; 0 for none.
uint32_t HostOrder(const std::string &address)
{
    sockaddr_in parsed{};
    return UdpSocket::MakeAddress(address, 0, parsed).IsOK() ? ntohl(parsed.sin_addr.s_addr) : 0;
}

}  // namespace

KyResult GevBlockSource::Open(const gev::GvspReceiverConfig &config, const std::string &deviceAddress,
                              uint16_t channel)
{
    gev::GvspReceiverConfig receiverConfig = config;
    receiverConfig.sourceAddress = deviceAddress;
    mTcpRoute.clear();
    if (config.tcp) {
        // The stream's own connection: no resend socket, its local address is the route. It is
        // claimed with a token of this process, which its controller names with it.
        receiverConfig.tcpClaim = gev::NewTcpClaimToken();
        mReceiver.SetPortDoubt(nullptr);
        KyResult result = mReceiver.Open(receiverConfig, nullptr);
        if (result.IsFailure())
            return result;
        mTcpRoute = ky::base::FormatIPv4(mReceiver.TcpLocalIp());
        mLocalPort = mReceiver.LocalPort();
        sockaddr_in device;
        if (gev::UdpSocket::MakeAddress(deviceAddress, 0, device).IsOK())
            mTcpListing = ky::device::GevChannelRecord::TcpListing(
                ntohl(device.sin_addr.s_addr), mReceiver.TcpLocalIp(), mLocalPort, receiverConfig.tcpClaim);
        return KyResult();
    }
    KyResult result = mResend.Open(config.localAddress, deviceAddress, gev::GVCP_PORT, channel);
    if (result.IsFailure())
        return result;
    // A multicast member joins on the adapter asked for, else on the one the device is reached by.
    if (!config.multicastGroup.empty() && config.multicastInterface.empty())
        receiverConfig.multicastInterface =
            config.localAddress.empty() ? mResend.RouteAddress() : config.localAddress;
    // Until its controller names the destination, the stream takes nothing.
    const uint32_t deviceIp = HostOrder(deviceAddress);
    receiverConfig.awaitSourcePort = true;
    mReceiver.SetPortDoubt([this] { DoubtSourcePort(); });
    result = mReceiver.Open(receiverConfig, [this](uint64_t blockId, uint32_t first, uint32_t last) {
        mResend.Request(blockId, first, last);
    });
    if (result.IsFailure()) {
        mResend.Close();
        return result;
    }
    mLocalPort = mReceiver.LocalPort();
    ListenForSourcePort(receiverConfig, deviceIp, channel);
    return KyResult();
}

void GevBlockSource::ListenForSourcePort(const gev::GvspReceiverConfig &config, uint32_t deviceIp,
                                         uint16_t channel)
{
    device::GevChannelRecord &record = device::GevChannelRecord::Instance();
    device::GevChannelRecord::Destination destination;
    destination.deviceIp = deviceIp;
    destination.channel = channel;
    destination.ip = HostOrder(config.multicastGroup.empty() ? config.localAddress : config.multicastGroup);
    destination.port = mLocalPort;
    mDeviceIp = deviceIp;
    mChannel = channel;
    mSourceTicket = record.Listen(destination, [this](const device::GevChannelRecord::Naming &naming) {
        mSourceTold = true;
        if (naming.elsewhere)
            mReceiver.AwaitReadPort();
        else
            mReceiver.NameSourcePort(naming.sourcePort, naming.controlled);
    });
    AskForSourcePort();
    {
        std::lock_guard<std::mutex> lock(mAskMutex);
        mAskWanted = false;
        mAskStop = false;
    }
    try {
        if (!mAsker.joinable())
            mAsker = std::thread([this] { AskWhenDoubted(); });
    } catch (const std::exception &) {
        // Without it a port read that never sent stays until the stream is opened again.
    }
}

void GevBlockSource::AskForSourcePort()
{
    // The destination may have been named before. Without a controller in this process that
    // answers, nobody names it: the port is the one the device reports to a link of this process
    // that reads it, where the device names this stream's destination (until it does, nothing is
    // taken, and a sender in order has it read again); else it is learnt from the traffic.
    mSourceTold = false;
    const auto asked = device::GevChannelRecord::Instance().Ask(mDeviceIp, mChannel, true);
    if (asked == device::GevChannelRecord::Asked::Unanswered ||
        (asked == device::GevChannelRecord::Asked::ByReader && !mSourceTold))
        mReceiver.NameSourcePort(0);
}

void GevBlockSource::DoubtSourcePort()
{
    {
        std::lock_guard<std::mutex> lock(mAskMutex);
        mAskWanted = true;
    }
    mAskWake.notify_one();
}

void GevBlockSource::AskWhenDoubted()
{
    std::unique_lock<std::mutex> lock(mAskMutex);
    for (;;) {
        mAskWake.wait(lock, [&] { return mAskStop || mAskWanted; });
        if (mAskStop)
            return;
        mAskWanted = false;
        lock.unlock();
        AskForSourcePort();
        lock.lock();
    }
}

KyResult GevBlockSource::Queue(KyBuffer *buffer, stream::FillOrder order)
{
    return mReceiver.QueueBlock(buffer->GetDataPointer(), buffer->GetSize(), buffer,
                                order == stream::FillOrder::Next);
}

namespace {

// The queued buffer whose block this is, filled from it.
KyBuffer *Filled(const gev::GvspCompletedBlock &block)
{
    auto *buffer = static_cast<KyBuffer *>(block.cookie);
    FillBufferFromBlock(block, *buffer);
    return buffer;
}

}  // namespace

KyResult GevBlockSource::Next(KyBuffer *&buffer, uint32_t timeoutMs)
{
    gev::GvspCompletedBlock block;
    KyResult result = mReceiver.WaitForBlock(block, timeoutMs);
    if (result.IsFailure())
        return result;
    buffer = Filled(block);
    return KyResult();
}

bool GevBlockSource::SetTaker(Taker taker)
{
    if (!taker) {
        mReceiver.SetBlockTaker(nullptr);
        return true;
    }
    mReceiver.SetBlockTaker(
        [taker = std::move(taker)](gev::GvspCompletedBlock &&block) { taker(Filled(block)); });
    return true;
}

void GevBlockSource::Close()
{
    mTcpListing = ky::device::GevChannelRecord::TcpListing();
    if (mAsker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mAskMutex);
            mAskStop = true;
        }
        mAskWake.notify_one();
        mAsker.join();
    }
    if (mSourceTicket != 0)
        device::GevChannelRecord::Instance().Forget(mSourceTicket);
    mSourceTicket = 0;
    mReceiver.Close();
    mResend.Close();
}

}  // namespace ky::gev
