/*
 * Connects to a GigE Vision device through a GevConnection, which this object feeds with callbacks
 * that pass link loss and device events on to the event sinks. A text is first resolved to a
 * device record, either by asking one IPv4 address or by discovery on every adapter. The
 * connection is then opened, and GenICam features are loaded from the XML that the device's first
 * URL points to. Register and memory writes are watched after they succeed: a write covering the
 * heartbeat timeout updates the connection's heartbeat, and each write is reported to
 * GevChannelRecord so that this process's streams follow stream channel destinations. Connecting
 * or disconnecting from the connection's own thread is refused.
 */
#include "ky/device/KyDeviceGEV.h"

#include "internal/DeviceThreadPriorities.h"

#include <vector>

#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/genicam/KyGenXmlSource.h"
#include "internal/DeviceInfoAccess.h"
#include "internal/DeviceLog.h"
#include "internal/DeviceMemoryPort.h"
#include "internal/GevLinkParameters.h"
#include "internal/EventSinks.h"
#include "internal/GevConnection.h"
#include "internal/GevDiscovery.h"
#include "internal/GevChannelRecord.h"
#include "internal/HostAdapters.h"
#include "ky/device/KyGevConstants.h"
#include "ky/ByteOrder.h"

using namespace ky::device;

namespace {
// Discovery and FORCEIP try as a link's commands do (its answer timeout and attempts): one lost
// datagram must not fail a connect or an address change.
DiscoveryOptions TriedAs(const GvcpClient::Settings &link)
{
    DiscoveryOptions options;
    options.timeoutMs = static_cast<uint32_t>(link.answerTimeout.count());
    options.attempts = link.attempts;
    return options;
}

// The device record for a connection text: an IP address is asked directly, anything else is
// looked for among the devices that answer discovery on any adapter.
KyResult Resolve(const std::string &text, const GvcpClient::Settings &link, KyDeviceInfoGEV &record)
{
    const DiscoveryOptions options = TriedAs(link);
    GevIdentity identity;
    uint32_t ip = 0;
    // A text that parses as IPv4 skips discovery and asks that one address; any other text is
    // matched against every device that answers.
    if (ParseIPv4(text, ip)) {
        if (!DiscoverAddress(ip, options, identity))
            return KyResult(KY_NOT_FOUND, "No GigE Vision device answers at " + text + ".");
        identity.ip = text;  // reach it where it answered
        DeviceInfoAccess::Fill(record, identity);
        return KyResult();
    }
    // The return of DiscoverDevices is ignored: success is decided only by whether a candidate
    // matched.
    const std::vector<HostAdapter> adapters = EnumerateHostAdapters();
    bool matched = false;
    (void)DiscoverDevices(adapters, options, [&](const DiscoveredDevice &found) {
        // Each answer fills a fresh record that MatchesDevice tests, so record is written only for
        // a match; the callback's true return reports that match to the discovery loop.
        KyDeviceInfoGEV candidate;
        DeviceInfoAccess::Fill(candidate, found.identity);
        matched = MatchesDevice(candidate, text);
        if (matched)
            record = candidate;
        return matched;
    });
    if (matched)
        return KyResult();
    return KyResult(KY_NOT_FOUND, "No GigE Vision device answers to '" + text + "'.");
}
}  // namespace

KyDeviceGEV::KyDeviceGEV() : KyDevice(KyDeviceTypeGEV)
{
    // These callbacks capture this and run on the connection's side, forwarding to this device's
    // sinks.
    GevConnection::Callbacks callbacks;
    callbacks.linkLost = [this](const std::string &cause) { Sinks().LinkLost(this, cause); };
    callbacks.event = [this](const GevEvent &event) {
        Sinks().Event(this, event.id, event.channel, event.blockId, event.timestamp, event.data);
    };
    // The connection is built first because the link parameters hold a reference to it.
    mConnection = std::make_unique<GevConnection>(std::move(callbacks));
    mPort = std::make_unique<DeviceMemoryPort>(*this);
    mLink = std::make_unique<GevLinkParameters>(*mConnection, *this);
    // A failed load is only logged, so construction itself never fails on it.
    KyResult result = mLink->Load(*mCommunicationParameters);
    if (!result.IsOK())
        DeviceLog().LogError(__FILE__, __LINE__, "KyDeviceGEV::KyDeviceGEV",
                             ("link parameters: " + result.GetDescription().str()).c_str());
}

void KyDeviceGEV::LoadParameters()
{
    // Addresses are cut to 32 bits, the width MemoryAddressBits reports for this device.
    KyGenReadFunction read = [this](uint64_t address, void *data, uint32_t length) {
        return mConnection->Client().ReadMemory(static_cast<uint32_t>(address), static_cast<uint8_t *>(data),
                                                length);
    };
    KyString xml;
    // The XML is found through the first URL register; both fetching and loading failures end in a
    // warning only, so the device stays connected without GenICam features.
    KyResult result = KyGenReadXmlFromDevice(read, ky::gev::FIRST_URL_OFFSET, xml);
    if (result.IsOK())
        result = mParameters->Load(xml, mPort.get());
    if (!result.IsOK())
        DeviceLog().LogWarning(__FILE__, __LINE__, "KyDeviceGEV::Connect",
                               ("no GenICam features: " + result.GetDescription().str()).c_str());
}

// The connection is closed while this object is still whole, since its callbacks capture this.
KyDeviceGEV::~KyDeviceGEV() { mConnection->Close(); }

KyResult KyDeviceGEV::Connect(const KyDeviceInfo *aDeviceInfo)
{
    // Access defaults to exclusive for both one-argument overloads.
    return Connect(aDeviceInfo, KyAccessExclusive);
}
KyResult KyDeviceGEV::Connect(const KyString &aInfo) { return Connect(aInfo, KyAccessExclusive); }

KyResult KyDeviceGEV::Connect(const KyDeviceInfo *aDeviceInfo, KyAccessType aAccessType)
{
    if (!aDeviceInfo)
        return KyResult(KY_INVALID_PARAMETER, "the device information is null");
    // A record of another device type fails the cast and is refused.
    const auto *record = dynamic_cast<const KyDeviceInfoGEV *>(aDeviceInfo);
    if (!record)
        return KyResult(KY_NOT_SUPPORTED, "the device information is not a GigE Vision device's");
    if (mConnection->IsOwnThread())
        return KyResult(KY_STATE_ERROR, "a device cannot be connected from inside its own callback");
    // The priorities are passed by address into Priorities() rather than copied.
    GevConnection::ThreadPriorities priorities;
    priorities.heartbeat = &Priorities().heartbeat;
    priorities.interruptLink = &Priorities().interruptLink;
    priorities.interruptQueue = &Priorities().interruptQueue;
    // Any link loss recorded by an earlier session is cleared before the new one opens.
    Sinks().ForgetLinkLoss();
    KyResult result = mConnection->Open(*record, aAccessType, priorities);
    // Features load only after a successful open, and a failed load leaves the result OK.
    if (result.IsOK())
        LoadParameters();
    return result;
}

KyResult KyDeviceGEV::Connect(const KyString &aInfo, KyAccessType aAccessType)
{
    // Checked before Resolve, so a connected device does not run discovery.
    if (IsConnected())
        return KyResult(KY_STATE_ERROR, "the device is already connected");
    KyDeviceInfoGEV record;
    // Discovery retries with the connection's own client settings.
    KyResult result = Resolve(aInfo.str(), mConnection->ClientSettings(), record);
    if (!result.IsOK())
        return result;
    return Connect(&record, aAccessType);
}

KyResult KyDeviceGEV::Disconnect()
{
    if (mConnection->IsOwnThread())
        return KyResult(KY_STATE_ERROR, "a device cannot be disconnected from inside its own callback");
    // The client's open state, not IsConnected, decides whether there is anything to close.
    if (!mConnection->Client().IsOpen())
        return NotConnected();
    mConnection->Close();
    Sinks().ForgetLinkLoss();
    return KyResult();
}

bool KyDeviceGEV::IsConnected() const { return mConnection->IsConnected(); }

void KyDeviceGEV::ApplyThreadPriorities() { mConnection->ApplyPriorities(); }

// The uint32_t casts of addresses in this file rely on this width.
unsigned KyDeviceGEV::MemoryAddressBits() const { return 32; }

KyResult KyDeviceGEV::TransportReadMemory(uint64_t aAddress, uint8_t *aDestination, size_t aByteCount)
{
    return mConnection->Client().ReadMemory(static_cast<uint32_t>(aAddress), aDestination, aByteCount);
}

KyResult KyDeviceGEV::TransportWriteMemory(uint64_t aAddress, const uint8_t *aSource, size_t aByteCount)
{
    const KyResult result =
        mConnection->Client().WriteMemory(static_cast<uint32_t>(aAddress), aSource, aByteCount);
    // A write that covers the heartbeat timeout register tells the heartbeat its new period.
    const uint64_t heartbeat = ky::gev::HEARTBEAT_TIMEOUT_OFFSET;
    // Example: with H the heartbeat timeout offset, an 8-byte write at H-4 covers H to H+3, so the
    // new timeout is read big-endian from aSource + 4.
    if (result.IsOK() && aAddress <= heartbeat && aAddress + aByteCount >= heartbeat + 4)
        mConnection->HeartbeatTimeoutChanged(ky::base::LoadBig32(aSource + (heartbeat - aAddress)));
    // One that covers a stream channel's destination tells this process's streams of it.
    if (result.IsOK())
        GevChannelRecord::Instance().Written(mConnection->Client(), static_cast<uint32_t>(aAddress), aSource,
                                             aByteCount);
    return result;
}

void KyDeviceGEV::NotifyRegisterAccess(bool write, int64_t address, uint32_t value)
{
    // Sinks see a register as it travels: big-endian.
    uint8_t bytes[4];
    ky::base::StoreBig32(bytes, value);
    Sinks().ForEach(write ? "OnCmdLinkWrite" : "OnCmdLinkRead", [&](KyDeviceEventSink &sink) {
        if (write)
            sink.OnCmdLinkWrite(bytes, address, 4);
        else
            sink.OnCmdLinkRead(bytes, address, 4);
    });
}

KyResult KyDeviceGEV::ReadRegister(int64_t aAddress, uint32_t &aValue)
{
    // Zeroed first, so the caller sees 0 on every failure.
    aValue = 0;
    // The range is checked before the link, so a bad address reports its range error even while
    // disconnected.
    KyResult result = CheckMemoryRange(aAddress, 4, true);
    if (!result.IsOK())
        return result;
    if (!IsConnected())
        return Sinks().NotConnected();
    result = mConnection->Client().ReadRegister(static_cast<uint32_t>(aAddress), aValue);
    // Sinks hear only of reads that succeeded.
    if (result.IsOK())
        NotifyRegisterAccess(false, aAddress, aValue);
    return result;
}

KyResult KyDeviceGEV::WriteRegister(int64_t aAddress, uint32_t aValue, bool aAcknowledge)
{
    KyResult result = CheckMemoryRange(aAddress, 4, true);
    if (!result.IsOK())
        return result;
    if (!IsConnected())
        return Sinks().NotConnected();
    result = mConnection->Client().WriteRegister(static_cast<uint32_t>(aAddress), aValue, aAcknowledge);
    // An exact match suffices here, because a register write covers just those 4 bytes.
    if (result.IsOK() && aAddress == ky::gev::HEARTBEAT_TIMEOUT_OFFSET)
        mConnection->HeartbeatTimeoutChanged(aValue);
    if (result.IsOK()) {
        // The value is turned into big-endian bytes so GevChannelRecord gets the same form as from
        // TransportWriteMemory.
        uint8_t written[4];
        ky::base::StoreBig32(written, aValue);
        GevChannelRecord::Instance().Written(mConnection->Client(), static_cast<uint32_t>(aAddress), written,
                                             4);
    }
    if (result.IsOK())
        NotifyRegisterAccess(true, aAddress, aValue);
    return result;
}

KyResult KyDeviceGEV::WaitForMessagingChannelIdle(uint32_t aTimeout)
{
    return mConnection->WaitForEventsIdle(aTimeout);
}

KyResult KyDeviceGEV::GetUniqueID(KyString &aUniqueID)
{
    if (!IsConnected())
        return Sinks().NotConnected();
    // Taken from the record the connection opened with, with no device traffic.
    aUniqueID = mConnection->Record().GetUniqueID();
    return KyResult();
}

KyDeviceClass KyDeviceGEV::GetClass() const
{
    // These getters read the open connection's record and give unknown or empty values while
    // disconnected.
    return IsConnected() ? mConnection->Record().GetClass() : KyDeviceClassUnknown;
}

KyString KyDeviceGEV::GetIPAddress() const
{
    return IsConnected() ? mConnection->Record().GetIPAddress() : KyString();
}

KyString KyDeviceGEV::GetMACAddress() const
{
    return IsConnected() ? mConnection->Record().GetMACAddress() : KyString();
}

KyAccessType KyDeviceGEV::GetAccessType() const
{
    return IsConnected() ? mConnection->Access() : KyAccessUnknown;
}

KyResult KyDeviceGEV::SetIPConfiguration(const KyString &aMACAddress, const KyString &aIP,
                                         const KyString &aSubnetMask, const KyString &aGateway)
{
    // No link yet: FORCEIP is tried as a new link's commands are.
    return ForceIPConfiguration(aMACAddress.str(), aIP.str(), aSubnetMask.str(), aGateway.str(),
                                TriedAs(GvcpClient::Settings()));
}
