// KyDeviceGEV: stream channel set-up, the GenICam description file, and the static access query.
#include <cctype>
#include <fstream>
#include <vector>

#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenXmlSource.h"
#include "internal/EventSinks.h"
#include "internal/GevConnection.h"
#include "internal/GevLinkParameters.h"
#include "internal/GevChannelRecord.h"
#include "internal/HostAdapters.h"
#include "gev/Gvsp.h"
#include "ky/device/KyGevConstants.h"

using namespace ky::device;

namespace {
constexpr uint32_t kLargestPacketSize = 9000;  // jumbo frames; larger links are capped here
// Tried in this order after the MTU-derived size fails: standard Ethernet 1500, then the GVSP
// minimum.
constexpr uint32_t kFallbackPacketSizes[] = {1500, ky::gev::GVSP_MIN_PACKET_SIZE};
constexpr uint64_t kLargestDescription = 64ull << 20;  // a GenICam file is far smaller

KyResult CheckChannel(GvcpClient &client, uint32_t channel)
{
    // Every stream call pays one extra register read for the channel count.
    uint32_t count = 0;
    KyResult result = client.ReadRegister(ky::gev::STREAM_CHANNEL_COUNT_OFFSET, count);
    if (!result.IsOK())
        return result;
    // The channel must be below both the device's count and SC_MAX_CHANNELS; a count of 2 allows
    // channels 0 and 1.
    if (channel >= count || channel >= ky::gev::SC_MAX_CHANNELS)
        return KyResult(KY_INVALID_PARAMETER, "the device has no stream channel " + std::to_string(channel));
    return KyResult();
}

// The fields of SCP that naming a stream destination writes: the host port, and whether it is a
// TCP stream's connection.
constexpr uint32_t kDestinationFields = ky::gev::SCP_HOST_PORT_MASK | ky::gev::SCP_TCP_CONNECTION_MASK;

// Read-modify-write of the bits under `mask`.
KyResult WriteField(GvcpClient &client, uint32_t address, uint32_t mask, uint32_t value, uint32_t clear = 0)
{
    // Example: current 0x80000000, mask 0xFFFF, value 8080 (0x1F90) and no clear give 0x80001F90;
    // bits of clear are zeroed even outside mask, and bits of value outside mask are dropped.
    uint32_t current = 0;
    KyResult result = client.ReadRegister(address, current);
    if (!result.IsOK())
        return result;
    return client.WriteRegister(address, ((current & ~mask & ~clear) | (value & mask)));
}

KyResult ReadUrl(GvcpClient &client, KyGenXmlLocation &url)
{
    // The whole FIRST_URL_SIZE block is read even though the URL text is usually shorter.
    std::vector<uint8_t> bytes(ky::gev::FIRST_URL_SIZE);
    KyResult result = client.ReadMemory(ky::gev::FIRST_URL_OFFSET, bytes.data(), bytes.size());
    if (!result.IsOK())
        return result;
    std::string text(bytes.begin(), bytes.end());
    // The text ends at the first NUL; a block with no NUL is kept whole.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    result = KyGenParseXmlUrl(KyString(text), url);
    // A parse failure keeps the parser's description but is reported as a GenICam XML error.
    if (!result.IsOK())
        return KyResult(KY_GENICAM_XML_ERROR, result.GetDescription());
    return KyResult();
}

bool IsLocal(const KyGenXmlLocation &url)
{
    // The scheme compares case-insensitively, so "Local" and "LOCAL" also pass.
    std::string scheme = url.mScheme.str();
    for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "local";
}

// The last component of the file's path ("cam.xml" of "File:///opt/cam/cam.xml").
KyString FileNameOf(const KyGenXmlLocation &url)
{
    const std::string &path = url.mFileName.str();
    // A path without '/' is returned whole; one ending in '/' gives an empty name.
    const size_t slash = path.find_last_of('/');
    return KyString(slash == std::string::npos ? path : path.substr(slash + 1));
}
}  // namespace

KyResult KyDeviceGEV::StreamEnable(uint32_t aChannel)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    return CheckChannel(mConnection->Client(), aChannel);
}

KyResult KyDeviceGEV::StreamDisable(uint32_t aChannel)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    return CheckChannel(mConnection->Client(), aChannel);
}

KyResult KyDeviceGEV::SetStreamDestination(const KyString &aIPAddress, uint16_t aDataPort, uint32_t aChannel)
{
    uint32_t ip = 0;
    // A stream's address is empty while it is closed: that is the cause to name.
    if (aIPAddress.str().empty())
        return KyResult(KY_INVALID_PARAMETER,
                        "no IPv4 address given: a stream that is closed, or whose connection to the device "
                        "ended, has no local address.");
    // Both checks on the address come before the link check, so bad input reports its own error
    // even while disconnected.
    if (!ParseIPv4(aIPAddress.str(), ip))
        return KyResult(KY_INVALID_PARAMETER, "'" + aIPAddress.str() + "' is not an IPv4 address.");
    if (!IsConnected())
        return Sinks().NotConnected();
    GvcpClient &client = mConnection->Client();
    KyResult result = CheckChannel(client, aChannel);
    // The destination address is written before the token and port.
    if (result.IsOK())
        result = client.WriteRegister(ky::gev::StreamChannelOffset(ky::gev::SCDA0_OFFSET, aChannel), ip);
    // A TCP stream of this process to the device is named as such, with the token its
    // connection claimed: the device then carries the channel over that connection, which an
    // address and port alone do not name (another program may hold one from that port).
    GevChannelRecord &record = GevChannelRecord::Instance();
    // The claim is asked even if an earlier write failed; a zero token means this process holds no
    // TCP stream to that address and port, and the channel is named as UDP.
    const uint32_t token = record.TcpClaim(client.DeviceIP(), ip, aDataPort);
    const bool tcp = token != 0;
    const uint32_t overTcp = tcp ? ky::gev::SCP_TCP_CONNECTION_MASK : 0;
    // The token is in place before SCP names the TCP connection.
    if (result.IsOK() && tcp)
        result = client.WriteRegister(ky::gev::StreamChannelOffset(ky::gev::SC_TCP_TOKEN0_OFFSET, aChannel),
                                      token);
    // Example: port 50000 over TCP writes 50000 | SCP_TCP_CONNECTION_MASK into the destination
    // fields, and WriteField keeps SCP's other bits as the device had them.
    if (result.IsOK())
        result = WriteField(client, ky::gev::StreamChannelOffset(ky::gev::SCP0_OFFSET, aChannel),
                            kDestinationFields, aDataPort | overTcp);
    // The streams of this destination learn the port the camera sends from.
    if (result.IsOK())
        record.Named(client, static_cast<uint16_t>(aChannel), ip, aDataPort,
                     tcp ? GevChannelRecord::Transport::Tcp : GevChannelRecord::Transport::Udp);
    return result;
}

KyResult KyDeviceGEV::ResetStreamDestination(uint32_t aChannel)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    GvcpClient &client = mConnection->Client();
    KyResult result = CheckChannel(client, aChannel);
    // Clearing runs opposite to SetStreamDestination: port and TCP flag first, then the address.
    if (result.IsOK())
        result = WriteField(client, ky::gev::StreamChannelOffset(ky::gev::SCP0_OFFSET, aChannel),
                            kDestinationFields, 0);
    if (result.IsOK())
        result = client.WriteRegister(ky::gev::StreamChannelOffset(ky::gev::SCDA0_OFFSET, aChannel), 0);
    // The record is told the channel now points at address 0, port 0, over UDP.
    if (result.IsOK())
        GevChannelRecord::Instance().Named(client, static_cast<uint16_t>(aChannel), 0, 0,
                                           GevChannelRecord::Transport::Udp);
    return result;
}

KyResult KyDeviceGEV::SetPacketSize(uint32_t aPacketSize, uint32_t aChannel)
{
    // Zero and sizes beyond the SCPS size field are refused before any device traffic.
    if (aPacketSize == 0 || aPacketSize > ky::gev::SCPS_PACKET_SIZE_MASK)
        return KyResult(KY_INVALID_PARAMETER, "a packet size goes from 1 to 65535 bytes");
    if (!IsConnected())
        return Sinks().NotConnected();
    GvcpClient &client = mConnection->Client();
    KyResult result = CheckChannel(client, aChannel);
    // The fire test packet bit is cleared in the same write, and SCPS's other bits keep their
    // values.
    if (result.IsOK())
        result = WriteField(client, ky::gev::StreamChannelOffset(ky::gev::SCPS0_OFFSET, aChannel),
                            ky::gev::SCPS_PACKET_SIZE_MASK, aPacketSize, ky::gev::SCPS_FIRE_TEST_PACKET_MASK);
    return result;
}

KyResult KyDeviceGEV::NegotiatePacketSize(uint32_t aChannel, uint32_t aDefaultPacketSize)
{
    // A default of 0 falls back to the link parameters' default; only when that is also 0 is a
    // size derived from the adapter.
    if (aDefaultPacketSize == 0)
        aDefaultPacketSize = mLink->DefaultPacketSize();
    if (aDefaultPacketSize != 0)
        return SetPacketSize(aDefaultPacketSize, aChannel);
    if (!IsConnected())
        return Sinks().NotConnected();
    // The MTU of the adapter that carries the control link bounds what the path takes.
    uint32_t size = kFallbackPacketSizes[0];
    // The control link's local address picks the adapter whose MTU bounds the stream path.
    const uint32_t localIp = mConnection->Client().LocalIP();
    // Each adapter address equal to the local IP overwrites size, so the last match wins; with
    // none, 1500 stays.
    for (const HostAdapter &adapter : EnumerateHostAdapters())
        for (const HostAddress &address : adapter.addresses)
            if (address.ip == localIp && adapter.mtu > 0)
                size = std::min(adapter.mtu, kLargestPacketSize) & ~3u;
    KyResult result = SetPacketSize(size, aChannel);
    // Each smaller fallback is tried only while the last attempt failed for a reason other than a
    // lost link; from 9000 that is 1500 and then the minimum, from 1500 only the minimum.
    for (uint32_t fallback : kFallbackPacketSizes)
        if (!result.IsOK() && fallback < size && result.GetCode() != KY_NOT_CONNECTED)
            result = SetPacketSize(fallback, aChannel);
    return result;
}

KyResult KyDeviceGEV::GetDefaultGenICamXMLFilename(KyString &aFilename)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    KyGenXmlLocation url;
    KyResult result = ReadUrl(mConnection->Client(), url);
    // Only the last path component is given, not the scheme or address.
    if (result.IsOK())
        aFilename = FileNameOf(url);
    return result;
}

KyResult KyDeviceGEV::DumpGenICamXML(const KyString &aFilename)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    KyGenXmlLocation url;
    KyResult result = ReadUrl(mConnection->Client(), url);
    if (!result.IsOK())
        return result;
    // Only a Local URL names a file held in device memory that can be read here.
    if (!IsLocal(url))
        return KyResult(KY_NOT_SUPPORTED,
                        "the GenICam description is not stored on the device: " + FileNameOf(url).str());
    // Example: address 0xFFFF0000 with length 0x20000 ends at 0x100010000, past the 32-bit space,
    // and is refused.
    if (url.mLength == 0 || url.mLength > kLargestDescription || url.mAddress + url.mLength > (1ull << 32))
        return KyResult(KY_GENICAM_XML_ERROR,
                        "the device's first URL gives an impossible file size or address");
    std::vector<uint8_t> content(static_cast<size_t>(url.mLength));
    // The read goes through this device's ReadMemory rather than the client directly.
    result =
        ReadMemory(static_cast<int64_t>(url.mAddress), content.data(), static_cast<int64_t>(content.size()));
    if (!result.IsOK())
        return result;
    // The file is opened only after the whole description has been read, so a failed read leaves
    // no file behind.
    std::ofstream out(aFilename.str(), std::ios::binary | std::ios::trunc);
    if (!out)
        return KyResult(KY_CANNOT_OPEN_FILE, "cannot open '" + aFilename.str() + "' for writing");
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
    // Flushing surfaces a write failure before success is reported.
    if (!out.flush())
        return KyResult(KY_FILE_ERROR, "cannot write '" + aFilename.str() + "'");
    return KyResult();
}

KyResult KyDeviceGEV::GetAccessType(const KyString &aDeviceIPAddress, KyAccessType &aAccessType)
{
    // Unknown is set first, so every error return leaves it so.
    aAccessType = KyAccessUnknown;
    uint32_t ip = 0;
    if (!ParseIPv4(aDeviceIPAddress.str(), ip))
        return KyResult(KY_INVALID_PARAMETER, "'" + aDeviceIPAddress.str() + "' is not an IPv4 address.");
    // A separate client asks the address, independent of any connection this object holds.
    GvcpClient client;
    KyResult result = client.Open(ip, GvcpClient::Settings());
    uint32_t ccp = 0;
    if (result.IsOK())
        result = client.ReadRegister(ky::gev::CCP_OFFSET, ccp);
    // Under exclusive control a device refuses every other application, reads included.
    if (result.GetCode() == KY_STATE_ERROR) {
        aAccessType = KyAccessExclusive;
        return KyResult();
    }
    if (!result.IsOK())
        return result;
    // Exclusive is checked before control, so a value with both bits reads as exclusive.
    if (ccp & ky::gev::CCP_EXCLUSIVE_MASK)
        aAccessType = KyAccessExclusive;
    else if (ccp & ky::gev::CCP_CONTROL_MASK)
        aAccessType = KyAccessControl;
    else
        aAccessType = KyAccessOpen;
    return KyResult();
}
