/*
 * Reads and writes one stream channel's feature registers through the process's GevChannelRecord,
 * the route to devices this process controls. ReadRtpDeviceStream first checks ProtocolsOffered
 * for the RTP bit. It then reads Width, Height and PixelFormat, and reports the host address the
 * device is reached from. ChooseRtpDeviceStream writes the protocol, destination address and port
 * in one call, then asks the record about the channel.
 */
#include "rtp/RtpDeviceSetup.h"

#include <string>
#include <vector>

#include "gev/StreamChannelFeatures.h"
#include "internal/GevChannelRecord.h"
#include "ky/device/KyGevConstants.h"

namespace ky::stream {
namespace {

using ky::gev::StreamFeatureOffset;

// Turns a channel and feature offset into that channel's register address.
std::uint32_t At(std::uint16_t channel, StreamFeatureOffset offset)
{
    return ky::gev::StreamFeatureAddress(channel, offset);
}

}  // namespace

KyResult ReadRtpDeviceStream(std::uint32_t deviceIp, std::uint16_t channel, RtpDeviceStream &out)
{
    auto &routes = ky::device::GevChannelRecord::Instance();
    std::vector<std::uint32_t> offered;
    std::uint32_t localIp = 0;
    KyResult result = routes.ReadRegisters(deviceIp, {At(channel, StreamFeatureOffset::ProtocolsOffered)},
                                           offered, localIp);
    // The not-connected code is passed on with a hint, so the caller learns the device must be
    // controlled by a KyDeviceGEV first.
    if (result.GetCode() == KY_NOT_CONNECTED)
        return KyResult(KY_NOT_CONNECTED, "an RTP stream opens on a device that this process controls: "
                                          "connect a KyDeviceGEV to it first");
    // The || short-circuits, so offered[0] is read only after a successful read. Any other
    // failure, or a cleared RTP bit, is reported as no RTP.
    if (result.IsFailure() || (offered[0] & ky::gev::StreamProtocolBit(ky::gev::STREAM_PROTOCOL_RTP)) == 0)
        return KyResult(KY_NOT_SUPPORTED, KyString("stream channel " + std::to_string(channel) +
                                                   " of the device offers no RTP"));
    std::vector<std::uint32_t> format;
    result = routes.ReadRegisters(deviceIp,
                                  {At(channel, StreamFeatureOffset::Width),
                                   At(channel, StreamFeatureOffset::Height),
                                   At(channel, StreamFeatureOffset::PixelFormat)},
                                  format, localIp);
    if (result.IsFailure())
        return result;
    // out is written only after both reads succeed, so a failed call leaves it unchanged.
    out.localIp = localIp;
    out.width = format[0];
    out.height = format[1];
    // The raw PixelFormat register value is cast to KyPixelType as it stands.
    out.pixelType = static_cast<KyPixelType>(format[2]);
    return KyResult();
}

KyResult ChooseRtpDeviceStream(std::uint32_t deviceIp, std::uint16_t channel, std::uint32_t localIp,
                               std::uint16_t localPort)
{
    auto &record = ky::device::GevChannelRecord::Instance();
    const KyResult result = record.WriteRegisters(
        deviceIp, {{At(channel, StreamFeatureOffset::Protocol), ky::gev::STREAM_PROTOCOL_RTP},
                   {ky::gev::StreamChannelOffset(ky::gev::SCDA0_OFFSET, channel), localIp},
                   {ky::gev::StreamChannelOffset(ky::gev::SCP0_OFFSET, channel), localPort}});
    // The stream hears the port the channel sends from before the camera starts.
    if (result.IsOK())
        (void)record.Ask(deviceIp, channel);
    return result;
}

}  // namespace ky::stream
