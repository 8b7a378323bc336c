/*
 * Sends a stream channel's frames as RTP datagrams and keeps the session announced by SAP while
 * they go out. Open binds the UDP socket to the device's address, opens the announcer and creates
 * a packetizer with a random SSRC. SendImage and SendH264 each take one 90 kHz timestamp per frame
 * and pass Send two callbacks: one writes the SDP description of the stream, the other packetizes
 * the frame into a sink. Send and Rebind both hold mMutex, so a rebind waits for the frame in
 * flight. The destination and packet size are atomics that control calls write without the lock.
 */
#include "streaming/RtpChannelSender.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <random>

#include "ky/buffer/IKyH264AccessUnit.h"
#include "ky/buffer/KyImage.h"
#include "rtp/RtpSampling.h"

namespace ky::soft {
namespace {

// A 20-byte IPv4 header plus an 8-byte UDP header, taken off the channel packet size: a packet
// size of 1500 lets RTP packets be at most 1472 bytes.
constexpr uint32_t IP_UDP_HEADERS = 28;

// A destination that is a group is reached out of the device's adapter, as a camera's.
void GroupsFrom(const ky::gev::UdpSocket &socket, uint32_t deviceIp)
{
    in_addr interface { };
    interface.s_addr = htonl(deviceIp);
    (void)setsockopt(socket.Fd(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
}

}  // namespace

KyResult RtpChannelSender::Open(uint32_t deviceIp, const std::string &sessionName)
{
    // A unique_lock so it can be released before Close, which takes mMutex itself; std::mutex is
    // not recursive.
    std::unique_lock<std::mutex> lock(mMutex);
    KyResult result = mSocket.Open(deviceIp, 0);
    if (result.IsOK()) {
        GroupsFrom(mSocket, deviceIp);
        result = mAnnouncer.Open(deviceIp);
    }
    if (result.IsFailure()) {
        lock.unlock();
        Close();
        return result;
    }
    std::random_device random;
    const uint32_t ssrc = random();
    mPacketizer = std::make_unique<ky::rtp::RtpPacketizer>(ky::rtp::RTP_DYNAMIC_PAYLOAD_TYPE, ssrc);
    mDeviceIp = deviceIp;
    mSessionName = sessionName;
    // A second random draw, shifted left 20 bits and XORed with the SSRC.
    mSessionId = (static_cast<uint64_t>(random()) << 20) ^ ssrc;
    // The version restarts and the last description is cleared, so the first Send sees a different
    // description and announces version 1.
    mVersion = 0;
    mLastDescription.clear();
    return result;
}

void RtpChannelSender::Close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAnnouncer.Close();
    mSocket.Close();
}

KyResult RtpChannelSender::Rebind(uint32_t deviceIp)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mSocket.IsOpen() || deviceIp == mDeviceIp)
        return KyResult();
    KyResult result =
        mSocket.Rebind(deviceIp, ky::gev::UdpSocket::Options(), [deviceIp](ky::gev::UdpSocket &moved) {
            GroupsFrom(moved, deviceIp);
            return KyResult();
        });
    // On failure mDeviceIp and the announcer keep the old address.
    if (result.IsFailure())
        return result;
    mDeviceIp = deviceIp;  // the origin of the descriptions from here
    return mAnnouncer.Rebind(deviceIp);
}

void RtpChannelSender::SetDestination(uint32_t ip, uint16_t port)
{
    mDestination = (static_cast<uint64_t>(ip) << 16) | port;
}

void RtpChannelSender::SetPacketSize(uint32_t packetSize) { mPacketSize = packetSize; }

KyResult RtpChannelSender::Send(const Describe &describe, const Packetize &packetize)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Read once, so the ip and port belong to the same SetDestination even if one runs during the
    // frame.
    const uint64_t destination = mDestination;
    const uint32_t ip = static_cast<uint32_t>(destination >> 16);
    const uint16_t port = static_cast<uint16_t>(destination);
    if (ip == 0 || port == 0 || !mSocket.IsOpen() || mPacketizer == nullptr)
        return KyResult(KY_STATE_ERROR, "the stream channel has no destination");
    ky::rtp::SdpStream stream;
    stream.sessionName = mSessionName;
    stream.originIp = mDeviceIp;
    stream.sessionId = mSessionId;
    stream.version = mVersion;
    stream.destinationIp = ip;
    stream.port = port;
    stream.ssrc = mPacketizer->Ssrc();
    // Written first at the current version. An unchanged stream reproduces the text last stored
    // and keeps its version; only a difference raises the version and rewrites the text, which
    // becomes the new reference.
    std::string description = describe(stream);
    if (description != mLastDescription) {
        // A new destination or format: a new version of the description.
        stream.version = ++mVersion;
        description = describe(stream);
        mLastDescription = description;
    }
    // Called for every frame; the announcer returns at once when the text equals what it already
    // announces.
    mAnnouncer.Announce(description);
    mPacketizer->SetMaxPacketSize(mPacketSize.load() > IP_UDP_HEADERS ? mPacketSize.load() - IP_UDP_HEADERS
                                                                      : 0);
    bool failed = false;
    // The sink returns true even after a failed send, so the packetizer keeps going.
    const bool sent = packetize([&](const uint8_t *packet, size_t size) {
        if (mSocket.SendTo(packet, size, ip, port) < 0)
            failed = true;  // the next packets still go: a receiver makes the most of a frame
        return true;
    });
    if (!sent)
        return KyResult(KY_NOT_SUPPORTED, "the frame cannot be sent over RTP");
    return failed ? KyResult(KY_NETWORK_ERROR, "packets of the frame could not be sent") : KyResult();
}

KyResult RtpChannelSender::SendImage(const KyImage &image)
{
    const ky::rtp::RtpSampling *sampling = ky::rtp::SamplingOfPixelType(image.GetPixelType());
    if (sampling == nullptr)
        return KyResult(
            KY_NOT_SUPPORTED,
            KyString("RTP carries uncompressed images as RGB8, BGR8, RGBa8, BGRa8, YUV422_8_UYVY, "
                     "YCbCr422_8_CbYCrY or YCbCr8_CbYCr only, not " +
                     std::string(KyImage::PixelTypeToString(image.GetPixelType()).GetAscii())));
    ky::rtp::RtpRawImage raw;
    raw.data = image.GetDataPointer();
    raw.width = image.GetWidth();
    raw.height = image.GetHeight();
    raw.pgroupBytes = sampling->pgroupBytes;
    raw.pgroupPixels = sampling->pgroupPixels;
    // The stride is derived from the whole image size, so row padding counts: 1000000 bytes over
    // 500 rows gives 2000 bytes per row. A height of 0 gives 0 and avoids dividing by zero.
    raw.stride = raw.height == 0 ? 0 : image.GetImageSize() / raw.height;
    // Taken once, so every packet of the frame carries the same timestamp.
    const uint32_t timestamp = Timestamp();
    return Send(
        [&](const ky::rtp::SdpStream &stream) {
            return ky::rtp::WriteRawVideoSdp(stream, *sampling, raw.width, raw.height);
        },
        [&](const ky::rtp::RtpPacketizer::Sink &sink) {
            return mPacketizer->SendRawVideo(raw, timestamp, sink);
        });
}

KyResult RtpChannelSender::SendH264(const IKyH264AccessUnit &accessUnit)
{
    const uint8_t *data = accessUnit.GetDataPointer();
    const size_t size = static_cast<size_t>(accessUnit.GetDataSize());
    const uint32_t timestamp = Timestamp();
    return Send([](const ky::rtp::SdpStream &stream) { return ky::rtp::WriteH264Sdp(stream); },
                [&](const ky::rtp::RtpPacketizer::Sink &sink) {
                    return mPacketizer->SendH264(data, size, timestamp, sink);
                });
}

void RtpChannelSender::EndSession()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAnnouncer.Withdraw();
    // The next Send then sees a new description, raises the version and announces it again.
    mLastDescription.clear();
}

uint32_t RtpChannelSender::Timestamp()
{
    // The 90 kHz clock of video.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Microseconds times 9/100 give 90 kHz ticks: one second, 1000000 µs, gives 90000. The cast to
    // 32 bits wraps, as RTP timestamps do.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 9 /
                                 100);
}

}  // namespace ky::soft
