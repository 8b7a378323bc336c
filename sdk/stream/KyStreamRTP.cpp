/*
 * Binds the RTP stream class to an RtpReceiver: every Open overload ends in Impl::OpenOn, which
 * opens a receiver on an RtpEndpoint with the stored payload and priority and hands it to the
 * stream core with the default buffer capacity and channel 0. Impl keeps a raw pointer to the
 * receiver and treats it as valid only while the core says the stream is open. The payload and
 * priority are stored first and reach an open receiver at once. The openers differ in how they
 * fill the endpoint: from the device's stream settings, from a session description, or from an
 * address and port.
 */
#include "ky/stream/KyStreamRTP.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>

#include "ky/base/KyBaseExport.h"
#include "ky/stream/KySessionInfoSDP.h"
#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/AnnouncedOrigin.h"
#include "ky/Ipv4Text.h"
#include "rtp/RtpDeviceSetup.h"
#include "rtp/RtpReceiver.h"
#include "rtp/SdpDescription.h"
#include "StreamCore.h"
#include "StreamLog.h"

namespace {

using ky::stream::RtpTransportMode;

// unicast: the local address and port; multicast: the group, the data port and the adapter's
// address; TCP: the server's address and port.
ky::stream::RtpEndpoint Endpoint(RtpTransportMode mode, const KyString &address, uint16_t port,
                                 const KyString &local = KyString())
{
    // local is set only by the multicast callers; the other modes leave it empty.
    ky::stream::RtpEndpoint where;
    where.mode = mode;
    where.address = address.str();
    where.port = port;
    where.local = local.str();
    return where;
}

}  // namespace

struct KY_LOCAL KyStreamRTP::Impl
{
    mutable std::mutex mutex;
    ky::stream::RtpReceiver *receiver = nullptr;  // owned by the stream core: valid while it is open
    // Set by the constructor, so that SetPayload and Counter can tell whether receiver is still
    // valid.
    const ky::stream::StreamCore *core = nullptr;
    // Kept across opens: each OpenOn hands it to the new receiver.
    ky::stream::RtpPayloadConfig payload;
    // As last opened; the getters read its mode and addresses, and it stays after a close.
    ky::stream::RtpEndpoint endpoint;
    ky::base::ThreadPriority priority;  // of the receive thread

    // Opens the receiver on `where`, with what is known of its sender; where nothing names it,
    // the origin of the one session the last discovery heard for the address and port is the
    // sender whenever it sends. Asked once, here: what is heard after the open changes nothing.
    KyResult OpenOn(ky::stream::StreamCore &core, ky::stream::RtpEndpoint where);
    // Always stored; passed to the receiver only while the core is open, since receiver is valid
    // only then.
    void SetPayload(const ky::stream::RtpPayloadConfig &config)
    {
        std::lock_guard<std::mutex> lock(mutex);
        payload = config;
        if (receiver != nullptr && core->IsOpen())
            receiver->SetPayload(config);
    }
    int64_t Counter(uint64_t ky::stream::RtpReceiverCounters::*field) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return receiver != nullptr && core->IsOpen() ? static_cast<int64_t>(receiver->Counters().*field) : 0;
    }
};

KyStreamRTP::KyStreamRTP() : mImpl(new Impl())
{
    using Counters = ky::stream::RtpReceiverCounters;
    // The counter features capture this raw pointer, valid as long as mImpl.
    Impl *impl = mImpl.get();
    impl->core = &Core();
    ky::stream::StreamParameters &parameters = Core().Parameters();
    struct Named
    {
        const char *name;
        const char *tooltip;
        uint64_t Counters::*field;
    };
    const Named counters[] = {
        {"PacketsReceived", "RTP packets read.", &Counters::packetsReceived},
        {"PacketsMalformed", "Datagrams or framed packets that were no RTP packet.",
         &Counters::packetsMalformed},
        {"PacketsIgnored", "Packets of another payload type, or received while no payload was expected.",
         &Counters::packetsIgnored},
        {"PacketsForeign",
         "Packets of another sender than the one heard (another SSRC, or for unicast another source address "
         "or port), and of senders on trial whose frames were not taken, dropped.",
         &Counters::packetsForeign},
        {"FramesWithoutBuffer", "Frames that ended while no buffer was queued, and were let go.",
         &Counters::framesWithoutBuffer},
    };
    // Each row becomes a read-only feature that reads its counter through Counter, and reads 0
    // while closed.
    for (const Named &n : counters)
        parameters.Add(ky::stream::IntegerFeature(n.name, n.tooltip,
                                                  [impl, field = n.field] { return impl->Counter(field); }));
    // The features come from the table above: failing to load them is a fault of this library.
    const KyResult built = parameters.Build();
    if (built.IsFailure())
        ky::stream::StreamLog().LogCritical(__FILE__, __LINE__, "KyStreamRTP",
                                            built.GetDescription().GetAscii());
}

// Closing in the body ends the receive thread while mImpl, which the features point at, still
// exists.
KyStreamRTP::~KyStreamRTP() { Core().Close(); }

KyResult KyStreamRTP::Open(const KyDeviceInfo *aDeviceInfo)
{
    if (aDeviceInfo == nullptr)
        return KyResult(KY_INVALID_PARAMETER, KyString("a stream needs a device information record"));
    const KyDeviceInfoGEV *gev = dynamic_cast<const KyDeviceInfoGEV *>(aDeviceInfo);
    if (gev == nullptr)
        return KyResult(KY_NOT_SUPPORTED, KyString("RTP streams come from GigE Vision devices only"));
    return Open(gev->GetIPAddress());
}

// Opens from a device's address: reads the device's stream settings, prepares a raw payload from
// them, opens a unicast receiver and only then tells the device where to send.
KyResult KyStreamRTP::Open(const KyString &aInfo)
{
    const std::string text = aInfo.str();
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return KyResult(KY_INVALID_PARAMETER, KyString("'" + text + "' is not a device's IPv4 address"));
    // Checked before PrepareFor, which would otherwise change the payload of the receiver already
    // open.
    if (Core().IsOpen())
        return KyResult(KY_STATE_ERROR, KyString("the stream is open already"));
    // ntohl makes it host order, the form ReadRtpDeviceStream and requiredSenderIp are given.
    const uint32_t deviceIp = ntohl(parsed.s_addr);
    ky::stream::RtpDeviceStream device;
    KyResult result = ky::stream::ReadRtpDeviceStream(deviceIp, 0, device);
    if (result.IsFailure())
        return result;
    result = PrepareFor(device.width, device.height, device.pixelType);
    if (result.IsFailure())
        return result;
    // The device's channel sends from the device's address: only its datagrams are taken.
    ky::stream::RtpEndpoint where =
        Endpoint(RtpTransportMode::Unicast, KyString(ky::base::FormatIPv4(device.localIp)), 0);
    where.requiredSenderIp = deviceIp;
    // The stored payload set by PrepareFor above is what OpenOn hands to the receiver.
    result = mImpl->OpenOn(Core(), where);
    if (result.IsFailure())
        return result;
    // GetLocalPort is the port the new receiver got with port 0 asked, so the device can only be
    // told it after the open.
    result = ky::stream::ChooseRtpDeviceStream(deviceIp, 0, device.localIp, GetLocalPort());
    // A device that refused the port leaves no stream open behind the failure.
    if (result.IsFailure())
        Core().Close();
    return result;
}

KyResult KyStreamRTP::Impl::OpenOn(ky::stream::StreamCore &core, ky::stream::RtpEndpoint where)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (core.IsOpen())
        return KyResult(KY_STATE_ERROR, KyString("the stream is open already"));
    // An announced origin is looked up only when nothing else names the sender: no pinned SSRC, no
    // required sender, not TCP, and a port set, since port 0 names no session.
    if (!where.pinSsrc && where.requiredSenderIp == 0 && where.mode != RtpTransportMode::Tcp &&
        where.port != 0)
        where.preferredSenderIp = ky::base::AnnouncedOrigin::Of(where.address, where.port);
    // Held in a unique_ptr so a failing Open leaves receiver and endpoint unchanged.
    auto opened = std::make_unique<ky::stream::RtpReceiver>();
    KyResult result = opened->Open(where, payload, priority);
    if (result.IsFailure())
        return result;
    receiver = opened.get();
    endpoint = where;
    // RTP streams always get the default capacity and channel 0.
    core.SetSource(std::move(opened), ky::stream::kDefaultBuffersCapacity, 0);
    return KyResult();
}

KyResult KyStreamRTP::Open(const KySessionInfoSDP *aSession, const KyString &aLocalIpAddress,
                           uint16_t aLocalPort)
{
    if (aSession == nullptr || !aSession->IsValid())
        return KyResult(KY_INVALID_PARAMETER, KyString("a stream needs a loaded session description"));
    if (Core().IsOpen())
        return KyResult(KY_STATE_ERROR, KyString("the stream is open already"));
    ky::stream::RtpPayloadConfig config;
    KyResult prepared;
    // H264 needs no dimensions; a raw image takes width, height and pixel type from the
    // description; any other payload type leaves config Undefined and the stored payload
    // unchanged.
    if (aSession->GetPayloadType() == KyPayloadTypeH264) {
        config.kind = ky::stream::RtpPayloadKind::H264;
    } else if (aSession->GetPayloadType() == KyPayloadTypeImage) {
        prepared = ky::stream::MakeRawVideoConfig(aSession->GetWidth(), aSession->GetHeight(),
                                                  aSession->GetPixelType(), 0, config);
        if (prepared.IsFailure())
            return prepared;
    }
    if (config.kind != ky::stream::RtpPayloadKind::Undefined) {
        config.payloadType = aSession->GetRTPPayloadType();
        mImpl->SetPayload(config);
    }
    const std::string address = aSession->GetConnectionAddress().str();
    // A non-zero local port overrides the port the description names.
    const uint16_t port = aLocalPort != 0 ? aLocalPort : aSession->GetPort();
    ky::stream::RtpEndpoint where;
    in_addr parsed{};
    // TCP first, then multicast by the address class, else unicast on the given local address.
    if (aSession->IsTCP()) {
        where = Endpoint(RtpTransportMode::Tcp, KyString(address), port);
    } else if (inet_pton(AF_INET, address.c_str(), &parsed) == 1 && IN_MULTICAST(ntohl(parsed.s_addr))) {
        where = Endpoint(RtpTransportMode::Multicast, KyString(address), port, aLocalIpAddress);
    } else {
        where = Endpoint(RtpTransportMode::Unicast, aLocalIpAddress, port);
    }
    // The description may name the sender by its SSRC: then only that sender is heard. Its
    // origin (o=) names where the session was made, not the address its packets come from.
    const std::string text = aSession->GetText().str();
    ky::rtp::SdpVideo video;
    std::string error;
    // A description that fails to parse leaves the endpoint's SSRC fields as they were.
    if (ky::rtp::ParseSdp(text.data(), text.size(), video, error)) {
        where.pinSsrc = video.hasSsrc;
        where.ssrc = video.ssrc;
    }
    return mImpl->OpenOn(Core(), where);
}

KyResult KyStreamRTP::Open(const KyString &aLocalIpAddress, uint16_t aLocalPort)
{
    // Port 0 here means any port, and then no announced origin is looked up.
    return mImpl->OpenOn(Core(), Endpoint(RtpTransportMode::Unicast, aLocalIpAddress, aLocalPort));
}

KyResult KyStreamRTP::Open(const KyString &aMulticastAddress, uint16_t aDataPort,
                           const KyString &aLocalIpAddress)
{
    return mImpl->OpenOn(
        Core(), Endpoint(RtpTransportMode::Multicast, aMulticastAddress, aDataPort, aLocalIpAddress));
}

KyResult KyStreamRTP::OpenTCP(const KyString &aServerIPAddress, uint16_t aServerPort)
{
    return mImpl->OpenOn(Core(), Endpoint(RtpTransportMode::Tcp, aServerIPAddress, aServerPort));
}

KyResult KyStreamRTP::PrepareFor(uint32_t aWidth, uint32_t aHeight, KyPixelType aPixelType,
                                 uint16_t aPaddingX)
{
    ky::stream::RtpPayloadConfig config;
    // On failure the stored payload stays as it was.
    KyResult result = ky::stream::MakeRawVideoConfig(aWidth, aHeight, aPixelType, aPaddingX, config);
    if (result.IsOK())
        mImpl->SetPayload(config);
    return result;
}

KyResult KyStreamRTP::PrepareForH264()
{
    ky::stream::RtpPayloadConfig config;
    config.kind = ky::stream::RtpPayloadKind::H264;
    mImpl->SetPayload(config);
    return KyResult();
}

KyResult KyStreamRTP::ResetPayloadType()
{
    // A default-built config replaces the stored payload, on the open receiver as well.
    mImpl->SetPayload(ky::stream::RtpPayloadConfig());
    return KyResult();
}

uint16_t KyStreamRTP::GetLocalPort() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // 0 while closed: receiver is valid only while the core is open.
    return Core().IsOpen() && mImpl->receiver ? mImpl->receiver->LocalPort() : 0;
}

KyString KyStreamRTP::GetLocalIPAddress() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    if (!Core().IsOpen() || mImpl->receiver == nullptr)
        return KyString();
    // TCP: the local address of the connection the receiver made; multicast: the adapter's address
    // as given; unicast: the local address as given.
    switch (mImpl->endpoint.mode) {
    case ky::stream::RtpTransportMode::Tcp:
        return KyString(mImpl->receiver->ConnectionAddress());
    case ky::stream::RtpTransportMode::Multicast:
        return KyString(mImpl->endpoint.local);
    default:
        return KyString(mImpl->endpoint.address);
    }
}

KyString KyStreamRTP::GetMulticastIPAddress() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const bool multicast = mImpl->endpoint.mode == ky::stream::RtpTransportMode::Multicast;
    // endpoint outlives a close, hence the IsOpen check as well.
    return Core().IsOpen() && multicast ? KyString(mImpl->endpoint.address) : KyString();
}

KyString KyStreamRTP::GetTCPServerIPAddress() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const bool tcp = mImpl->endpoint.mode == ky::stream::RtpTransportMode::Tcp;
    return Core().IsOpen() && tcp ? KyString(mImpl->endpoint.address) : KyString();
}

uint16_t KyStreamRTP::GetTCPServerPort() const
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const bool tcp = mImpl->endpoint.mode == ky::stream::RtpTransportMode::Tcp;
    return Core().IsOpen() && tcp ? mImpl->endpoint.port : 0;
}

uint32_t KyStreamRTP::GetThreadPriority() const { return mImpl->priority.InEffect(); }

KyResult KyStreamRTP::SetThreadPriority(uint32_t aPriority)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Stored even while closed, for the next OpenOn; a receiver that is set gets it at once.
    KyResult result = mImpl->priority.Set(aPriority);
    if (result.IsOK() && mImpl->receiver != nullptr)
        mImpl->receiver->ApplyPriority(mImpl->priority);
    return result;
}
