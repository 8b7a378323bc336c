/*
 * Adapts a KyDevice to the IKyDeviceEventSink interface: GenICam features are looked up by name
 * and cast to the expected kind, memory and register access is forwarded to the device, and device
 * and feature callbacks are fanned out to the adapter's own sinks. The adapter registers itself
 * with the device once, when its first sink arrives, and with each feature passed to
 * RegisterGenInvalidator, whose name it keeps in State. All shared state sits behind State's
 * mutex; the fan-outs copy the sink list under it and call the sinks after releasing it. The
 * destructor undoes both kinds of registration.
 */
#include "ky/device/KyDeviceAdapter.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DeviceLog.h"
#include "ky/ByteOrder.h"
#include "ky/Guarded.h"
#include "ky/device/IKyDeviceEventSink.h"
#include "ky/device/KyDevice.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenBoolean.h"
#include "ky/genicam/KyGenEnum.h"
#include "ky/genicam/KyGenEnumEntry.h"
#include "ky/genicam/KyGenInteger.h"
#include "ky/genicam/KyGenParameter.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/genicam/KyGenRegister.h"
#include "ky/genicam/KyGenString.h"

// Held behind a pointer and guarded by its mutex; sinks keeps registration order without
// duplicates, and registeredWithDevice records whether the adapter itself is a sink of the device.
struct KyDeviceAdapter::State
{
    std::mutex mutex;
    std::vector<IKyDeviceEventSink *> sinks;
    bool registeredWithDevice = false;
    // The parameters this adapter registered itself with, by name: the device makes its features
    // anew when it connects again, so an address kept here would outlive its feature.
    std::set<std::string> watched;
};

namespace {

KyResult NotConnected() { return KyResult(KY_NOT_CONNECTED, "the adapter has no device"); }

KyResult NotFound(const KyString &name, const char *kind)
{
    return KyResult(KY_NOT_FOUND, KyString("[" + std::string(name.GetAscii()) + "] is not " + kind));
}

KyResult NullBuffer() { return KyResult(KY_INVALID_PARAMETER, "null buffer with a non-zero length"); }

// Null when there is no device or when the entry found under name is not a T, since dynamic_cast
// turns a feature of another kind into null.
template <class T>
T *Typed(KyDevice *device, const KyString &name)
{
    if (!device) {
        return nullptr;
    }
    return dynamic_cast<T *>(device->GetParameters()->Get(name));
}

}  // namespace

KyDeviceAdapter::KyDeviceAdapter(KyDevice *aDevice) : mDevice(aDevice), mState(std::make_unique<State>()) { }

// The watched names and the registration flag are taken under the lock and the unregistrations run
// after it is released, so the feature and device calls never run under the mutex the callbacks
// also take; clearing sinks leaves late callbacks with no one to call.
KyDeviceAdapter::~KyDeviceAdapter()
{
    std::set<std::string> watched;
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        watched.swap(mState->watched);
        registered = mState->registeredWithDevice;
        mState->registeredWithDevice = false;
        mState->sinks.clear();
    }
    for (const std::string &name : watched) {
        if (KyGenParameter *parameter = Typed<KyGenParameter>(mDevice, KyString(name))) {
            (void)parameter->UnregisterEventSink(this);  // NOT_FOUND on a feature made anew since
        }
    }
    // The device registration is dropped only if RegisterEventSink set the flag, so an adapter
    // that never had a sink never touches the device here.
    if (registered && mDevice) {
        (void)mDevice->UnregisterEventSink(this);
    }
}

bool KyDeviceAdapter::IsGenIntegerInNodeMap(const KyString &aParameterName)
{
    return Typed<KyGenInteger>(mDevice, aParameterName) != nullptr;
}

bool KyDeviceAdapter::IsGenEnumInNodeMap(const KyString &aParameterName)
{
    return Typed<KyGenEnum>(mDevice, aParameterName) != nullptr;
}

bool KyDeviceAdapter::IsGenBooleanInNodeMap(const KyString &aParameterName)
{
    return Typed<KyGenBoolean>(mDevice, aParameterName) != nullptr;
}

bool KyDeviceAdapter::IsGenRegisterInNodeMap(const KyString &aParameterName)
{
    return Typed<KyGenRegister>(mDevice, aParameterName) != nullptr;
}

// False on no device, a missing feature, a failed query or a feature that is not readable; the
// error itself is dropped. IsGenWritable works the same way.
bool KyDeviceAdapter::IsGenReadable(const KyString &aParameterName)
{
    KyGenParameter *parameter = Typed<KyGenParameter>(mDevice, aParameterName);
    bool readable = false;
    return parameter && parameter->IsReadable(readable).IsOK() && readable;
}

bool KyDeviceAdapter::IsGenWritable(const KyString &aParameterName)
{
    KyGenParameter *parameter = Typed<KyGenParameter>(mDevice, aParameterName);
    bool writable = false;
    return parameter && parameter->IsWritable(writable).IsOK() && writable;
}

// True only when the enumeration exists, the entry is found by name and it reports itself
// available; every failure reads as false.
bool KyDeviceAdapter::IsGenEnumEntryAvailable(const KyString &aParameterName, const KyString &aEnumEntry)
{
    KyGenEnum *enumeration = Typed<KyGenEnum>(mDevice, aParameterName);
    const KyGenEnumEntry *entry = nullptr;
    if (!enumeration || enumeration->GetEntryByName(aEnumEntry, &entry).IsFailure() || !entry) {
        return false;
    }
    bool available = false;
    return entry->IsAvailable(available).IsOK() && available;
}

// The getters and setters below share one pattern: no device gives KY_NOT_CONNECTED, a missing
// feature or one of another kind gives KY_NOT_FOUND with its name, and otherwise the feature's own
// result is returned.
KyResult KyDeviceAdapter::GetGenIntegerValue(const KyString &aParameterName, int64_t &aValue)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenInteger *integer = Typed<KyGenInteger>(mDevice, aParameterName);
    return integer ? integer->GetValue(aValue) : NotFound(aParameterName, "an integer feature");
}

// Clears aList first, then walks the entries by index and keeps the names of available ones. An
// entry that is unavailable, or whose availability query fails, is skipped silently, but a failure
// to fetch an entry or its name ends the walk and is returned with the names gathered so far; with
// 3 entries of which entry 1 is unavailable, the list holds the names of entries 0 and 2.
KyResult KyDeviceAdapter::GetGenEnumEntriesAvailable(const KyString &aParameterName, KyStringList &aList)
{
    aList.clear();
    if (!mDevice) {
        return NotConnected();
    }
    KyGenEnum *enumeration = Typed<KyGenEnum>(mDevice, aParameterName);
    if (!enumeration) {
        return NotFound(aParameterName, "an enumeration feature");
    }
    int64_t count = 0;
    KyResult result = enumeration->GetEntriesCount(count);
    for (int64_t i = 0; result.IsOK() && i < count; ++i) {
        const KyGenEnumEntry *entry = nullptr;
        result = enumeration->GetEntryByIndex(i, &entry);
        bool available = false;
        if (result.IsOK() && entry && entry->IsAvailable(available).IsOK() && available) {
            KyString name;
            result = entry->GetName(name);
            if (result.IsOK()) {
                aList.push_back(name);
            }
        }
    }
    return result;
}

KyResult KyDeviceAdapter::GetGenEnumValue(const KyString &aParameterName, KyString &aEnumEntry)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenEnum *enumeration = Typed<KyGenEnum>(mDevice, aParameterName);
    return enumeration ? enumeration->GetValue(aEnumEntry)
                       : NotFound(aParameterName, "an enumeration feature");
}

KyResult KyDeviceAdapter::SetGenEnumValue(const KyString &aParameterName, const KyString &aEnumEntry)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenEnum *enumeration = Typed<KyGenEnum>(mDevice, aParameterName);
    return enumeration ? enumeration->SetValue(aEnumEntry)
                       : NotFound(aParameterName, "an enumeration feature");
}

KyResult KyDeviceAdapter::GetGenBooleanValue(const KyString &aParameterName, bool &aValue)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenBoolean *boolean = Typed<KyGenBoolean>(mDevice, aParameterName);
    return boolean ? boolean->GetValue(aValue) : NotFound(aParameterName, "a boolean feature");
}

KyResult KyDeviceAdapter::SetGenBooleanValue(const KyString &aParameterName, bool aValue)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenBoolean *boolean = Typed<KyGenBoolean>(mDevice, aParameterName);
    return boolean ? boolean->SetValue(aValue) : NotFound(aParameterName, "a boolean feature");
}

KyResult KyDeviceAdapter::GetGenStringValue(const KyString &aParameterName, KyString &aValue)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenString *text = Typed<KyGenString>(mDevice, aParameterName);
    return text ? text->GetValue(aValue) : NotFound(aParameterName, "a string feature");
}

KyResult KyDeviceAdapter::GetGenRegisterLength(const KyString &aParameterName, int64_t &aLength)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenRegister *reg = Typed<KyGenRegister>(mDevice, aParameterName);
    return reg ? reg->GetLength(aLength) : NotFound(aParameterName, "a register feature");
}

KyResult KyDeviceAdapter::GetGenRegisterData(const KyString &aParameterName, uint8_t *aDataBuffer,
                                             int64_t aByteCount)
{
    if (!mDevice) {
        return NotConnected();
    }
    // A null buffer is allowed only for zero bytes; this check runs before the feature lookup, so
    // it is reported ahead of KY_NOT_FOUND.
    if (!aDataBuffer && aByteCount != 0) {
        return NullBuffer();
    }
    KyGenRegister *reg = Typed<KyGenRegister>(mDevice, aParameterName);
    return reg ? reg->Get(aDataBuffer, aByteCount) : NotFound(aParameterName, "a register feature");
}

KyResult KyDeviceAdapter::SetGenRegisterData(const KyString &aParameterName, const uint8_t *aDataBuffer,
                                             int64_t aByteCount)
{
    if (!mDevice) {
        return NotConnected();
    }
    if (!aDataBuffer && aByteCount != 0) {
        return NullBuffer();
    }
    KyGenRegister *reg = Typed<KyGenRegister>(mDevice, aParameterName);
    return reg ? reg->Set(aDataBuffer, aByteCount) : NotFound(aParameterName, "a register feature");
}

// A missing feature or one that refuses the sink leaves watched untouched; the name is recorded
// only after a successful registration, and the set holds it once however often it is registered.
KyResult KyDeviceAdapter::RegisterGenInvalidator(const KyString &aParameterName)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenParameter *parameter = Typed<KyGenParameter>(mDevice, aParameterName);
    if (!parameter) {
        return NotFound(aParameterName, "a feature of the device");
    }
    // Registered again each time (a second registration changes nothing), so that a feature made
    // anew since the first one is watched too.
    std::lock_guard<std::mutex> lock(mState->mutex);
    KyResult result = parameter->RegisterEventSink(this);
    if (result.IsOK()) {
        mState->watched.insert(aParameterName.str());
    }
    return result;
}

// The name is erased from watched before the feature is asked to drop the sink, so it is forgotten
// whatever the feature returns; a name never registered here gives KY_NOT_FOUND without calling
// the feature.
KyResult KyDeviceAdapter::UnregisterGenInvalidator(const KyString &aParameterName)
{
    if (!mDevice) {
        return NotConnected();
    }
    KyGenParameter *parameter = Typed<KyGenParameter>(mDevice, aParameterName);
    if (!parameter) {
        return NotFound(aParameterName, "a feature of the device");
    }
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (mState->watched.erase(aParameterName.str()) == 0) {
            return NotFound(aParameterName, "watched by this adapter");
        }
    }
    return parameter->UnregisterEventSink(this);
}

// GigE Vision devices use their own register write; any other device gets four bytes through
// WriteMemory in little-endian order, so 0x12345678 goes out as 78 56 34 12.
KyResult KyDeviceAdapter::WriteRegister(int64_t aAddress, uint32_t aValue)
{
    if (!mDevice) {
        return NotConnected();
    }
    if (auto *gev = dynamic_cast<KyDeviceGEV *>(mDevice)) {
        return gev->WriteRegister(aAddress, aValue);
    }
    uint8_t bytes[4];
    ky::base::StoreLittle32(bytes, aValue);
    return mDevice->WriteMemory(aAddress, bytes, sizeof(bytes));
}

// aValue is zeroed first, so every failure leaves it 0; on other than GigE Vision devices the four
// bytes read are decoded as little-endian.
KyResult KyDeviceAdapter::ReadRegister(int64_t aAddress, uint32_t &aValue)
{
    aValue = 0;
    if (!mDevice) {
        return NotConnected();
    }
    if (auto *gev = dynamic_cast<KyDeviceGEV *>(mDevice)) {
        return gev->ReadRegister(aAddress, aValue);
    }
    uint8_t bytes[4] = {};
    KyResult result = mDevice->ReadMemory(aAddress, bytes, sizeof(bytes));
    if (result.IsOK()) {
        aValue = ky::base::LoadLittle32(bytes);
    }
    return result;
}

// Takes the buffer before the address, unlike KyDevice::WriteMemory; this null check reports its
// own message before the device's range checks run.
KyResult KyDeviceAdapter::WriteMemory(const uint8_t *aBuffer, int64_t aAddress, int64_t aLength)
{
    if (!mDevice) {
        return NotConnected();
    }
    if (!aBuffer && aLength != 0) {
        return NullBuffer();
    }
    return mDevice->WriteMemory(aAddress, aBuffer, aLength);
}

KyResult KyDeviceAdapter::ReadMemory(uint8_t *aBuffer, int64_t aAddress, int64_t aLength)
{
    if (!mDevice) {
        return NotConnected();
    }
    if (!aBuffer && aLength != 0) {
        return NullBuffer();
    }
    return mDevice->ReadMemory(aAddress, aBuffer, aLength);
}

// These forwarders give KY_NOT_CONNECTED, or false, when the adapter has no device.
KyResult KyDeviceAdapter::WaitForMessagingChannelIdle(uint32_t aTimeout)
{
    return mDevice ? mDevice->WaitForMessagingChannelIdle(aTimeout) : NotConnected();
}

bool KyDeviceAdapter::IsConnected() { return mDevice && mDevice->IsConnected(); }

bool KyDeviceAdapter::IsTesmarPowered() { return mDevice && mDevice->IsTesmarPowered(); }

bool KyDeviceAdapter::IsGigEVision() { return mDevice && mDevice->GetType() == KyDeviceTypeGEV; }

bool KyDeviceAdapter::IsUSB3Vision() { return mDevice && mDevice->GetType() == KyDeviceTypeU3V; }

// Rejects no device, a null sink or a repeat. The first sink sets registeredWithDevice under the
// lock, so a later caller does not register again, and the device registration then runs outside
// the lock; if it fails, the flag is reset, this sink removed and the device's error returned.
KyResult KyDeviceAdapter::RegisterEventSink(IKyDeviceEventSink *aEventSink)
{
    if (!mDevice) {
        return NotConnected();
    }
    if (!aEventSink) {
        return KyResult(KY_INVALID_PARAMETER, "null event sink");
    }
    bool registerWithDevice = false;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        auto &sinks = mState->sinks;
        if (std::find(sinks.begin(), sinks.end(), aEventSink) != sinks.end()) {
            return KyResult(KY_INVALID_PARAMETER, "the event sink is registered already");
        }
        sinks.push_back(aEventSink);
        registerWithDevice = !mState->registeredWithDevice;
        mState->registeredWithDevice = true;
    }
    if (registerWithDevice) {
        KyResult result = mDevice->RegisterEventSink(this);
        if (result.IsFailure()) {
            std::lock_guard<std::mutex> lock(mState->mutex);
            mState->registeredWithDevice = false;
            auto &sinks = mState->sinks;
            sinks.erase(std::remove(sinks.begin(), sinks.end(), aEventSink), sinks.end());
            return result;
        }
    }
    return KyResult(KY_OK);
}

// Only removes the sink from the adapter's list; the adapter stays registered with the device even
// with no sinks left, and only the destructor drops that registration.
KyResult KyDeviceAdapter::UnregisterEventSink(IKyDeviceEventSink *aEventSink)
{
    if (!mDevice) {
        return NotConnected();
    }
    std::lock_guard<std::mutex> lock(mState->mutex);
    auto &sinks = mState->sinks;
    auto found = std::find(sinks.begin(), sinks.end(), aEventSink);
    if (found == sinks.end()) {
        return KyResult(KY_NOT_FOUND, "the event sink is not registered");
    }
    sinks.erase(found);
    return KyResult(KY_OK);
}

KyResult KyDeviceAdapter::GetUniqueID(KyString &aID)
{
    return mDevice ? mDevice->GetUniqueID(aID) : NotConnected();
}

// Copies the list under the lock and calls each sink after releasing it, so a sink may register or
// unregister from inside its callback, and a sink removed meanwhile can still receive this one
// call. Sinks are given the adapter, not the device, as the source.
void KyDeviceAdapter::OnLinkDisconnected(KyDevice *)
{
    std::vector<IKyDeviceEventSink *> sinks;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        sinks = mState->sinks;
    }
    for (IKyDeviceEventSink *sink : sinks) {
        ky::base::Guarded(&ky::device::DeviceLog(), "OnLinkDisconnected",
                          [&] { sink->OnLinkDisconnected(this); });
    }
}

// Same copy-then-call pattern; the event's fields, data pointer and length are passed on as
// received.
void KyDeviceAdapter::OnEvent(KyDevice *, uint16_t aEventID, uint16_t aChannel, uint64_t aBlockID,
                              uint64_t aTimestamp, const void *aData, uint32_t aDataLength)
{
    std::vector<IKyDeviceEventSink *> sinks;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        sinks = mState->sinks;
    }
    for (IKyDeviceEventSink *sink : sinks) {
        ky::base::Guarded(&ky::device::DeviceLog(), "OnEvent", [&] {
            sink->OnEvent(this, aEventID, aChannel, aBlockID, aTimestamp, aData, aDataLength);
        });
    }
}

// A null parameter or one whose name cannot be read is dropped; the name is read once and handed
// to every sink.
void KyDeviceAdapter::OnParameterUpdate(KyGenParameter *aParameter)
{
    KyString name;
    if (!aParameter || aParameter->GetName(name).IsFailure()) {
        return;
    }
    std::vector<IKyDeviceEventSink *> sinks;
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        sinks = mState->sinks;
    }
    for (IKyDeviceEventSink *sink : sinks) {
        ky::base::Guarded(&ky::device::DeviceLog(), "OnParameterUpdate",
                          [&] { sink->OnParameterUpdate(this, name); });
    }
}
