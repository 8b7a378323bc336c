/*
 * Finds devices by GVCP discovery on the host's adapters, asks one address for its identity, sets
 * a device's IP configuration with FORCEIP, and matches device records against text. Each request
 * carries a random request id and goes out through AdapterSockets by Ask, which sends the same
 * datagram once per try and hands every datagram that comes back to a handler. Each handler drops
 * answers that do not carry its own request id, and returns true to stop collecting.
 * DiscoverDevices keeps all answers, one per adapter and device, while the other two stop at the
 * first acceptable one.
 */
#include "GevDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "AdapterSockets.h"
#include "GvcpTrafficLog.h"
#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/device/KyGevConstants.h"
#include "gev/Gvcp.h"

namespace ky {
namespace device {

namespace {

// The id is drawn from 1 to 0xFFFF, so it is never 0; the one generator is seeded once and shared
// by all callers, hence the mutex.
uint16_t RandomRequestId()
{
    static std::mt19937 generator{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<uint16_t>(std::uniform_int_distribution<unsigned>(1, 0xFFFF)(generator));
}

KyDeviceClass ClassFromDeviceMode(uint32_t deviceMode)
{
    // The class field of the device mode picks the class: 0 to 3 map in order, and any other value
    // gives KyDeviceClassUnknown.
    switch ((deviceMode & gev::DEVICE_MODE_CLASS_MASK) >> gev::DEVICE_MODE_CLASS_SHIFT) {
    case 0:
        return KyDeviceClassTransmitter;
    case 1:
        return KyDeviceClassReceiver;
    case 2:
        return KyDeviceClassTransceiver;
    case 3:
        return KyDeviceClassPeripheral;
    default:
        return KyDeviceClassUnknown;
    }
}

GevIdentity IdentityFrom(const gev::DiscoveryInfo &info)
{
    GevIdentity identity;
    identity.vendor = info.manufacturerName;
    identity.model = info.modelName;
    identity.version = info.deviceVersion;
    identity.manufacturerInfo = info.manufacturerInfo;
    identity.serial = info.serialNumber;
    identity.userName = info.userDefinedName;
    identity.mac = FormatMAC(info.mac.data());
    identity.ip = FormatIPv4(info.currentIp);
    identity.mask = FormatIPv4(info.currentSubnetMask);
    identity.gateway = FormatIPv4(info.currentGateway);
    // Major version in the high 16 bits, minor in the low: version 2.1 gives 0x00020001.
    identity.gevVersion = (uint32_t(info.specMajor) << 16) | info.specMinor;
    identity.ipConfigOptions = info.ipConfigOptions;
    identity.ipConfigCurrent = info.ipConfigCurrent;
    identity.deviceClass = ClassFromDeviceMode(info.deviceMode);
    return identity;
}

// A discovery acknowledge answering our request; false for anything else.
bool ParseDiscoveryAnswer(const uint8_t *data, size_t length, uint16_t requestId, gev::DiscoveryInfo &info)
{
    DumpGvcp("discovery received", data, length);
    gev::DiscoveryAck ack;
    if (gev::Parse(data, length, ack) != gev::CodecError::Ok)
        return false;
    // An answer to another request id, or with a status other than SUCCESS, is not ours to keep.
    if (ack.header.ackId != requestId || ack.header.status != gev::Status::SUCCESS)
        return false;
    info = ack.info;
    return true;
}

bool ReachableFrom(const HostAdapter &adapter, uint32_t ip)
{
    if (adapter.loopback)
        return true;
    // A zero mask is skipped: it would match every address.
    for (const HostAddress &address : adapter.addresses)
        if (address.mask != 0 && (address.ip & address.mask) == (ip & address.mask))
            return true;
    return false;
}

gev::Packet DiscoveryPacket(uint16_t requestId)
{
    gev::DiscoveryCmd command;
    command.header.flags = gev::FLAG_ACK_REQUIRED;
    command.header.requestId = requestId;
    gev::Packet packet;
    gev::Build(command, packet);
    return packet;
}

// The tries of a discovery or FORCEIP (DiscoveryOptions): `send` sends the request, the same
// datagram each try, and every datagram that comes back goes to onAnswer until it returns true.
void Ask(AdapterSockets &sockets, const DiscoveryOptions &options, const gev::Packet &request,
         const std::function<void(const gev::Packet &)> &send, const AdapterSockets::AnswerHandler &onAnswer)
{
    // An attempts count of 0 still sends once.
    for (uint32_t attempt = 0; attempt < std::max<uint32_t>(options.attempts, 1); ++attempt) {
        DumpGvcp("discovery sent", request.data(), request.size());
        send(request);
        // Any end of collecting other than a timeout (a handler that returned true) stops the
        // tries; only a timed-out collection sends the request again.
        if (sockets.Collect(std::chrono::milliseconds(options.timeoutMs), onAnswer) !=
            AdapterSockets::CollectEnd::TimedOut)
            return;
    }
}

}  // namespace

std::vector<DiscoveredDevice> DiscoverDevices(const std::vector<HostAdapter> &adapters,
                                              const DiscoveryOptions &options,
                                              const std::function<bool(const DiscoveredDevice &)> &wanted)
{
    std::vector<DiscoveredDevice> found;
    AdapterSockets sockets(adapters);
    const uint16_t requestId = RandomRequestId();
    // Every try re-sends, so a device answers more than once; it is kept once per adapter, and
    // once for each adapter it answered through.
    std::set<std::pair<size_t, std::pair<uint64_t, uint32_t>>> seen;  // adapter, (MAC, IP)
    Ask(
        sockets, options, DiscoveryPacket(requestId),
        [&](const gev::Packet &request) { sockets.SendToAll(request, options.subnetBroadcast); },
        [&](size_t adapter, const uint8_t *data, size_t length) {
            gev::DiscoveryInfo info;
            if (!ParseDiscoveryAnswer(data, length, requestId, info))
                return false;
            if (!seen.insert({adapter, {gev::MacToU64(info.mac), info.currentIp}}).second)
                return false;
            DiscoveredDevice device;
            device.adapter = adapter;
            device.identity = IdentityFrom(info);
            // False when the device answered through an adapter none of whose subnets holds its
            // current address.
            device.identity.configurationValid = ReachableFrom(adapters[adapter], info.currentIp);
            found.push_back(std::move(device));
            // Without a wanted predicate, or while it returns false, collecting goes on, so every
            // try runs to its full timeout.
            return wanted && wanted(found.back());
        });
    return found;
}

bool DiscoverAddress(uint32_t ip, const DiscoveryOptions &options, GevIdentity &identity)
{
    // No adapters given: the request goes straight to the address, not to broadcast.
    AdapterSockets sockets;
    const uint16_t requestId = RandomRequestId();
    bool answered = false;
    Ask(
        sockets, options, DiscoveryPacket(requestId),
        [&](const gev::Packet &request) { sockets.SendTo(ip, request); },
        [&](size_t, const uint8_t *data, size_t length) {
            gev::DiscoveryInfo info;
            if (!ParseDiscoveryAnswer(data, length, requestId, info))
                return false;
            identity = IdentityFrom(info);
            // The device answered a request sent to its own address, so its configuration counts
            // as usable.
            identity.configurationValid = true;
            answered = true;
            return true;
        });
    return answered;
}

KyResult ForceIPConfiguration(const std::string &mac, const std::string &ip, const std::string &mask,
                              const std::string &gateway, const DiscoveryOptions &options)
{
    gev::ForceIpCmd command;
    uint8_t macBytes[6];
    if (!ParseMAC(mac, macBytes))
        return KyResult(KY_INVALID_PARAMETER, "'" + mac + "' is not a MAC address (aa:bb:cc:dd:ee:ff).");
    std::copy(macBytes, macBytes + 6, command.mac.begin());
    // The three address strings are parsed in one loop; the first one that is not IPv4 is reported
    // and nothing is sent.
    const std::pair<const std::string *, uint32_t *> fields[] = {
        {&ip, &command.staticIp}, {&mask, &command.subnetMask}, {&gateway, &command.gateway}};
    for (const auto &field : fields)
        if (!ParseIPv4(*field.first, *field.second))
            return KyResult(KY_INVALID_PARAMETER, "'" + *field.first + "' is not an IPv4 address.");
    command.header.flags = gev::FLAG_ACK_REQUIRED;
    command.header.requestId = RandomRequestId();
    gev::Packet packet;
    if (gev::Build(command, packet) != gev::CodecError::Ok)
        return KyResult(KY_INVALID_PARAMETER, "the IP configuration cannot be sent");

    const std::vector<HostAdapter> adapters = EnumerateHostAdapters();
    AdapterSockets sockets(adapters);
    // Stays a timeout unless a matching acknowledge arrives.
    KyResult result(KY_TIMEOUT,
                    "No device with MAC address " + mac + " acknowledged the new IP configuration.");
    // A try whose request or acknowledge was lost, or that the device refused while it applied
    // another copy, is sent again: applying one configuration twice changes nothing.
    Ask(
        sockets, options, packet, [&](const gev::Packet &request) { sockets.SendToAll(request, false); },
        [&](size_t, const uint8_t *data, size_t length) {
            DumpGvcp("discovery received", data, length);
            gev::AckHeader header;
            // Only a FORCEIP acknowledge with this command's request id is counted.
            if (gev::ParseAckHeader(data, length, header) != gev::CodecError::Ok ||
                header.acknowledge != gev::Command::FORCEIP_ACK || header.ackId != command.header.requestId)
                return false;
            if (header.status == gev::Status::SUCCESS) {
                result = KyResult();
                return true;
            }
            // The command went out of every adapter, so the device may hear it more than once and
            // refuse a copy (BUSY) while it applies another: only a refusal with no success counts.
            result = KyResult(KY_GENERIC_ERROR, std::string("the device refused the IP configuration (") +
                                                    gev::StatusName(header.status) + ")");
            // False keeps collecting, so a success from another copy still replaces this refusal;
            // with refusals alone, the last one is returned.
            return false;
        });
    return result;
}

bool MatchesDevice(const KyDeviceInfo &record, const std::string &text)
{
    // Empty text matches no record.
    if (text.empty())
        return false;
    uint8_t wanted[6];
    // Text that parses as a MAC is compared as six bytes, so two spellings of one address match;
    // it is then never compared with the names below.
    if (ParseMAC(text, wanted)) {
        uint8_t mac[6];
        const auto *gev = dynamic_cast<const KyDeviceInfoGEV *>(&record);
        // A record that is not GEV offers its unique id as the MAC.
        const std::string recordMac = gev ? gev->GetMACAddress().str() : record.GetUniqueID().str();
        return ParseMAC(recordMac, mac) && std::equal(mac, mac + 6, wanted);
    }
    if (const auto *gev = dynamic_cast<const KyDeviceInfoGEV *>(&record))
        if (gev->GetIPAddress().str() == text)
            return true;
    // Otherwise the text must equal the connection id, unique id or user-defined name exactly.
    return record.GetConnectionID().str() == text || record.GetUniqueID().str() == text ||
           record.GetUserDefinedName().str() == text;
}

}  // namespace device
}  // namespace ky
