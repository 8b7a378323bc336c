/*
 * Finds cameras and announced sessions for a process. Find rebuilds the interface list: one entry
 * per host network adapter, holding the GigE Vision devices discovered on it, plus a simulated USB
 * host controller when devices are plugged into the simulated registry. Each record is offered to
 * the registered sinks, which may drop it, before it joins a list. The new lists are built aside
 * and swapped in under mListMutex. mFindMutex lets only one Find run at a time, and the previous
 * records are announced as ended through ObjectEnds before they are freed. DiscoverSessions
 * listens for sessions separately and keeps them under mSessionMutex.
 */
#include "ky/system/KySystem.h"

#include "ky/ObjectEnds.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <exception>

#include "DeviceInfoAccess.h"
#include "GevDiscovery.h"
#include "HostAdapters.h"
#include "SessionDiscovery.h"
#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/base/KyLogCategories.h"
#include "ky/base/KyLogger.h"
#include "ky/Guarded.h"
#include "ky/system/KyNetworkAdapter.h"
#include "ky/system/KyUSBHostController.h"
#include "ky/system/KySystemEventSink.h"
#include "u3v/SimUsbRegistry.h"
#include "u3v/U3vBootstrapReader.h"

using namespace ky::device;

namespace {
// The major version sits in the high 16 bits and the minor in the low 16, so 0x00020000 reads as
// 2.0.
constexpr uint32_t kGEVSupportedVersion = 0x00020000u;  // 2.0
constexpr uint32_t kU3VSupportedVersion = 0x00010000u;  // 1.0

KyLogger &SystemLog() { return *KyLogCategories::Find("system"); }

// Walks a copy of the list: a sink may unregister sinks, itself too. One unregistered meanwhile
// is not asked any more.
bool AskSinksToIgnore(const std::vector<KySystemEventSink *> &sinks, const KyInterface *anInterface,
                      const KyDeviceInfo *record)
{
    // The same flag passes by reference to every sink: once one sink sets it, the record is
    // dropped, and later sinks see the value already set.
    bool ignore = false;
    const std::vector<KySystemEventSink *> snapshot = sinks;
    for (KySystemEventSink *sink : snapshot) {
        // A sink that an earlier sink unregistered during this walk is skipped.
        if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end())
            continue;
        ky::base::Guarded(SystemLog(), "KySystemEventSink::OnDeviceFound",
                          [&] { sink->OnDeviceFound(anInterface, record, ignore); });
    }
    return ignore;
}

// The record of a device on the simulated USB host controller: its identity as plugged, and the
// versions and family its bootstrap registers give.
std::unique_ptr<KyDeviceInfoU3V> U3vRecord(const ky::u3v::SimUsbDevice &device, size_t port)
{
    U3vIdentity identity;
    identity.guid = device.identity.guid;
    identity.vendor = device.identity.vendor;
    identity.model = device.identity.model;
    identity.family = device.identity.family;
    identity.version = device.identity.deviceVersion;
    identity.serial = device.identity.serial;
    identity.speed = static_cast<KyUSBSpeed>(device.identity.speed);
    // The port index starts at 0 but the path counts from 1, so port 0 gives "sim-usb/1-1".
    identity.devicePath = "sim-usb/1-" + std::to_string(port + 1);
    ky::u3v::U3vBootstrapInfo bootstrap;
    // When the bootstrap read fails, the record keeps only the identity as plugged, and
    // capabilitiesRead is not set.
    if (ky::u3v::ReadBootstrap(*device.link->HostControl(), bootstrap).IsOK()) {
        identity.genCpVersion = bootstrap.genCpVersion;
        identity.u3vVersion = bootstrap.u3vVersion;
        identity.manufacturerInfo = bootstrap.manufacturerInfo;
        identity.userName = bootstrap.userDefinedName;
        // An empty family in the bootstrap keeps the plugged family.
        if (!bootstrap.family.empty())
            identity.family = bootstrap.family;
        identity.capabilitiesRead = true;
    }
    auto record = std::make_unique<KyDeviceInfoU3V>();
    DeviceInfoAccess::Fill(*record, identity);
    return record;
}
}  // namespace

KySystem::KySystem() = default;
KySystem::~KySystem() = default;

// The records and interfaces of the last Find end with the next one (ky/ObjectEnds.h): a program
// that kept one learns it, and its calls in progress end first. No call on them takes mFindMutex.
void KySystem::AnnounceReplaced(const std::vector<std::unique_ptr<KyInterface>> &replaced)
{
    using ky::base::ObjectEnds;
    // When nothing watches, no pointers are collected.
    if (!ObjectEnds::Watched())
        return;
    std::vector<const void *> ended;
    for (const auto &anInterface : replaced) {
        // dynamic_cast to const void* yields the address of the most-derived object, so the
        // announced pointers match what a caller holds, whatever base it uses.
        ended.push_back(dynamic_cast<const void *>(anInterface.get()));
        for (const auto &record : anInterface->mDevices)
            ended.push_back(dynamic_cast<const void *>(record.get()));
    }
    ObjectEnds::Announce(ended.data(), ended.size(), ObjectEnds::Cause::FindReplaced);
}

KyResult KySystem::Find()
{
    // mFindMutex is held for the whole rebuild, so a second Find waits for the first and the old
    // lists are torn down only once.
    std::lock_guard<std::mutex> lock(mFindMutex);
    {
        // Out of reach first, then announced, then freed.
        std::vector<std::unique_ptr<KyInterface>> replaced;
        {
            std::lock_guard<std::mutex> lists(mListMutex);
            // mDevices points into the records being replaced, so it is emptied in the same locked
            // step. Announcing happens outside mListMutex, and the records are freed only when
            // replaced leaves its scope.
            replaced.swap(mInterfaces);
            mDevices.clear();
        }
        AnnounceReplaced(replaced);
    }
    // Made aside and published whole (the sinks asked meanwhile see no list).
    std::vector<std::unique_ptr<KyInterface>> interfaces;

    // An adapter takes the same index here as in hostAdapters, because one is pushed per host
    // adapter, in order. A discovered device's adapter index refers to that order, and an index
    // out of range is skipped below.
    const std::vector<HostAdapter> hostAdapters = EnumerateHostAdapters();
    std::vector<KyNetworkAdapter *> adapters;
    for (const HostAdapter &host : hostAdapters) {
        auto adapter = std::make_unique<KyNetworkAdapter>();
        adapter->mName = host.name;
        adapter->mDisplayID = host.name;
        adapter->mCompareID = host.name;
        adapter->mMACAddress = FormatMAC(host.mac);
        adapter->mUniqueID = adapter->mMACAddress;
        adapter->mDescription = host.name;
        for (const HostAddress &address : host.addresses) {
            adapter->mIPAddresses.emplace_back(FormatIPv4(address.ip));
            adapter->mSubnetMasks.emplace_back(FormatIPv4(address.mask));
        }
        adapter->mDefaultGateway = FormatIPv4(host.gateway);
        // The raw pointer stays valid after the move, because the unique_ptr moves and the adapter
        // object does not.
        adapters.push_back(adapter.get());
        interfaces.push_back(std::move(adapter));
    }

    DiscoveryOptions options;
    options.timeoutMs = mDetectionTimeout;
    options.subnetBroadcast = mSubnetBroadcast;
    for (const DiscoveredDevice &found : DiscoverDevices(hostAdapters, options)) {
        if (found.adapter >= adapters.size())
            continue;
        KyNetworkAdapter *adapter = adapters[found.adapter];
        auto record = std::make_unique<KyDeviceInfoGEV>();
        DeviceInfoAccess::Fill(*record, found.identity);
        DeviceInfoAccess::SetInterface(*record, adapter);
        // An ignored record is freed at the end of this iteration and never listed.
        if (AskSinksToIgnore(mSinks, adapter, record.get()))
            continue;
        adapter->mDevices.push_back(std::move(record));
    }
    FindUsbDevices(interfaces);
    // The device list follows interface order: network adapters first, then the USB controller.
    std::vector<const KyDeviceInfo *> devices;
    for (const auto &anInterface : interfaces)
        for (const auto &record : anInterface->mDevices)
            devices.push_back(record.get());
    // Only now do readers see the new lists; the emptied ones that were swapped out are freed on
    // return.
    std::lock_guard<std::mutex> lists(mListMutex);
    mInterfaces.swap(interfaces);
    mDevices.swap(devices);
    return KyResult();
}

// The simulated USB host controller, when devices are plugged into it (declared ones included).
void KySystem::FindUsbDevices(std::vector<std::unique_ptr<KyInterface>> &interfaces)
{
    // Declarations are loaded before listing, so declared devices appear with the plugged ones.
    ky::u3v::SimUsbRegistry::LoadDeclarations();
    const std::vector<ky::u3v::SimUsbDevice> devices = ky::u3v::SimUsbRegistry::List();
    // With no simulated devices, no controller interface is added.
    if (devices.empty())
        return;
    auto controller = std::make_unique<KyUSBHostController>();
    controller->mName = "Simulated USB host controller";
    controller->mDisplayID = controller->mName;
    controller->mCompareID = "sim-usb";
    controller->mUniqueID = "sim-usb";
    controller->mSpeed = KyUSBSpeedSuper;
    for (size_t port = 0; port < devices.size(); ++port) {
        std::unique_ptr<KyDeviceInfoU3V> record = U3vRecord(devices[port], port);
        DeviceInfoAccess::SetInterface(*record, controller.get());
        if (AskSinksToIgnore(mSinks, controller.get(), record.get()))
            continue;
        controller->mDevices.push_back(std::move(record));
    }
    // The controller is listed even when the sinks dropped all of its devices.
    interfaces.push_back(std::move(controller));
}

KyResult KySystem::FindDevice(const KyString &aDeviceToFind, const KyDeviceInfo **aDeviceInfo)
{
    // Every call runs a full Find first, which ends the records of the previous one. The pointer
    // returned lasts until the next Find, and the first matching record wins.
    KyResult result = Find();
    if (!result.IsOK())
        return result;
    std::lock_guard<std::mutex> lists(mListMutex);
    for (const KyDeviceInfo *record : mDevices) {
        if (MatchesDevice(*record, aDeviceToFind.str())) {
            if (aDeviceInfo)
                *aDeviceInfo = record;
            return KyResult();
        }
    }
    return KyResult(KY_NOT_FOUND, KyString("No device answers to '") + aDeviceToFind + KyString("'."));
}

// The detection timeout bounds discovery in the next Find and the listening in DiscoverSessions.
void KySystem::SetDetectionTimeout(uint32_t aTimeout) { mDetectionTimeout = aTimeout; }
uint32_t KySystem::GetDetectionTimeout() const { return mDetectionTimeout; }
void KySystem::SetSubnetBroadcastEnabled(bool aValue) { mSubnetBroadcast = aValue; }
bool KySystem::GetSubnetBroadcastEnabled() const { return mSubnetBroadcast; }
uint32_t KySystem::GetGEVSupportedVersion() const { return kGEVSupportedVersion; }
uint32_t KySystem::GetU3VSupportedVersion() const { return kU3VSupportedVersion; }

KyResult KySystem::RegisterEventSink(KySystemEventSink *aEventSink)
{
    if (!aEventSink)
        return KyResult(KY_INVALID_PARAMETER, "the event sink is null");
    // Refusing duplicates means a sink is asked once per record.
    if (std::find(mSinks.begin(), mSinks.end(), aEventSink) != mSinks.end())
        return KyResult(KY_INVALID_PARAMETER, "the event sink is already registered");
    mSinks.push_back(aEventSink);
    return KyResult();
}

KyResult KySystem::UnregisterEventSink(KySystemEventSink *aEventSink)
{
    if (!aEventSink)
        return KyResult(KY_INVALID_PARAMETER, "the event sink is null");
    auto found = std::find(mSinks.begin(), mSinks.end(), aEventSink);
    if (found == mSinks.end())
        return KyResult(KY_NOT_FOUND, "The event sink is not registered.");
    // An AskSinksToIgnore walk in progress skips a sink erased here.
    mSinks.erase(found);
    return KyResult();
}

// The lists may be replaced by a Find on another thread: read under their lock.
uint32_t KySystem::GetInterfaceCount() const
{
    std::lock_guard<std::mutex> lists(mListMutex);
    return static_cast<uint32_t>(mInterfaces.size());
}

KyInterface *KySystem::GetInterface(uint32_t aIndex) const
{
    std::lock_guard<std::mutex> lists(mListMutex);
    // An index out of range gives nullptr. The pointer lasts until the next Find replaces the
    // list.
    return aIndex < mInterfaces.size() ? mInterfaces[aIndex].get() : nullptr;
}

uint32_t KySystem::GetDeviceCount() const
{
    std::lock_guard<std::mutex> lists(mListMutex);
    return static_cast<uint32_t>(mDevices.size());
}

const KyDeviceInfo *KySystem::GetDeviceInfo(uint32_t aIndex) const
{
    std::lock_guard<std::mutex> lists(mListMutex);
    return aIndex < mDevices.size() ? mDevices[aIndex] : nullptr;
}

uint32_t KySystem::DiscoverSessions() const
{
    std::vector<ky::system::HeardSession> heard;
    // If listening throws, the error is logged and heard stays empty, so the session list is
    // replaced by an empty one and the count is 0.
    try {
        heard = ky::system::ListenForSessions(std::chrono::milliseconds(mDetectionTimeout));
    } catch (const std::exception &e) {
        SystemLog().LogError(__FILE__, __LINE__, "KySystem::DiscoverSessions", e.what());
    }
    std::vector<KySessionInfo> sessions;
    for (const ky::system::HeardSession &h : heard) {
        KySessionInfo info;
        info.mName = KyString(h.name);
        info.mAddress = KyString(h.address);
        info.mPort = h.port;
        info.mLocalAddress = KyString(h.localAddress);
        sessions.push_back(info);
    }
    // An announcement proves nothing about who sends: where several name one address and port,
    // each is listed, and a stream opened there takes the sender whose packets make frames.
    for (const std::string &shared : ky::system::SharedDestinations(heard))
        SystemLog().LogWarning(__FILE__, __LINE__, "KySystem::DiscoverSessions", shared.c_str());
    ky::system::RememberHeard(heard);
    // The list is replaced whole, so GetSessionInfo sees either the old list or the new one.
    std::lock_guard<std::mutex> lock(mSessionMutex);
    mSessions = std::move(sessions);
    return static_cast<uint32_t>(mSessions.size());
}

KyResult KySystem::GetSessionInfo(uint32_t aIndex, KySessionInfo &aSessionInfo) const
{
    std::lock_guard<std::mutex> lock(mSessionMutex);
    // For example, index 3 after 2 sessions were found reads "no session 3 was found (2 at the
    // last DiscoverSessions)".
    if (aIndex >= mSessions.size())
        return KyResult(KY_NOT_FOUND,
                        KyString("no session " + std::to_string(aIndex) + " was found (" +
                                 std::to_string(mSessions.size()) + " at the last DiscoverSessions)"));
    aSessionInfo = mSessions[aIndex];
    return KyResult();
}
