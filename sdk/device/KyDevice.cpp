/*
 * Gives every device its common behaviour: a sink registry that reports events, link loss and
 * memory traffic, range-checked memory reads and writes, payload size from the node map, and
 * thread-priority settings. Subclasses supply the transport by overriding TransportReadMemory,
 * TransportWriteMemory, MemoryAddressBits and ApplyThreadPriorities. ReadMemory and WriteMemory
 * always check the range first and consult IsConnected before calling a transport hook. A cause
 * recorded by EventSinks::LinkLost stays in the not-connected result until ForgetLinkLoss clears
 * it.
 */
#include "ky/device/KyDevice.h"

#include "internal/DeviceThreadPriorities.h"

#include <algorithm>
#include <string>

#include "ky/device/KyDeviceInfo.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "DeviceFactory.h"
#include "internal/DeviceLog.h"
#include "ky/Guarded.h"
#include "internal/EventSinks.h"

KyLogger &ky::device::DeviceLog() { return *KyLogCategories::Find("device"); }

using ky::device::DeviceLog;

// Maps the registry's outcome to a result: a null or already registered sink is rejected with
// KY_INVALID_PARAMETER, and any other outcome counts as success.
KyResult KyDevice::EventSinks::Register(KyDeviceEventSink *sink)
{
    switch (mSinks.Add(sink)) {
    case ky::base::SinkRegistry<KyDeviceEventSink>::Change::Null:
        return KyResult(KY_INVALID_PARAMETER, "the event sink is null");
    case ky::base::SinkRegistry<KyDeviceEventSink>::Change::Repeat:
        return KyResult(KY_INVALID_PARAMETER, "the event sink is already registered");
    default:
        return KyResult();
    }
}

// A null sink is an invalid parameter and an unregistered one KY_NOT_FOUND; other outcomes
// succeed.
KyResult KyDevice::EventSinks::Unregister(KyDeviceEventSink *sink)
{
    switch (mSinks.Remove(sink)) {
    case ky::base::SinkRegistry<KyDeviceEventSink>::Change::Null:
        return KyResult(KY_INVALID_PARAMETER, "the event sink is null");
    case ky::base::SinkRegistry<KyDeviceEventSink>::Change::Missing:
        return KyResult(KY_NOT_FOUND, "The event sink is not registered.");
    default:
        return KyResult();
    }
}

bool KyDevice::EventSinks::Empty() const { return mSinks.Empty(); }

// Calls each sink inside Guarded, logged under the name in what, and passes on the registry's own
// return value, which Event reads as whether the device still exists.
bool KyDevice::EventSinks::ForEach(const char *what, const std::function<void(KyDeviceEventSink &)> &call)
{
    // Nothing of *this is used inside the walk but the registry's own state: a sink may free the
    // device, and these sinks with it.
    return mSinks.ForEach([what, &call](KyDeviceEventSink &sink) {
        ky::base::Guarded(DeviceLog(), what, [&] { call(sink); });
    });
}

// The cause is stored before the sinks run, so any not-connected result produced during or after
// their callbacks already carries it.
void KyDevice::EventSinks::LinkLost(KyDevice *device, const std::string &cause)
{
    {
        std::lock_guard<std::mutex> lock(mCauseMutex);
        mLinkLossCause = cause;
    }
    ForEach("OnLinkDisconnected", [device](KyDeviceEventSink &sink) { sink.OnLinkDisconnected(device); });
}

// An empty cause, as before any loss or after ForgetLinkLoss, gives the generic not-connected
// result; otherwise the stored cause becomes the message.
KyResult KyDevice::EventSinks::NotConnected() const
{
    std::lock_guard<std::mutex> lock(mCauseMutex);
    return mLinkLossCause.empty() ? KyDevice::NotConnected() : KyResult(KY_NOT_CONNECTED, mLinkLossCause);
}

void KyDevice::EventSinks::ForgetLinkLoss()
{
    std::lock_guard<std::mutex> lock(mCauseMutex);
    mLinkLossCause.clear();
}

void KyDevice::EventSinks::Event(KyDevice *device, uint16_t id, uint16_t channel, uint64_t blockId,
                                 uint64_t timestamp, const std::vector<uint8_t> &data)
{
    // Empty event data reaches sinks as a null pointer with length 0 rather than as a pointer into
    // an empty vector.
    const void *bytes = data.empty() ? nullptr : data.data();
    const auto length = static_cast<uint32_t>(data.size());
    if (!ForEach("OnEvent", [&](KyDeviceEventSink &sink) {
            sink.OnEvent(device, id, channel, blockId, timestamp, bytes, length);
        }))
        return;  // a sink freed the device, and these sinks with it
    // The GenICam parameters an event invalidates are known once a node map is attached.
    ForEach("OnEventGenICam", [&](KyDeviceEventSink &sink) {
        sink.OnEventGenICam(device, id, channel, blockId, timestamp, nullptr);
    });
}

KyDevice::KyDevice(KyDeviceType type)
    : mParameters(new KyGenParameterArray),
      mCommunicationParameters(new KyGenParameterArray),
      mType(type),
      mSinks(new EventSinks),
      mPriorities(new ThreadPriorities)
{ }
KyDevice::~KyDevice() = default;

// Does nothing here; SetThreadPriority calls it after each accepted change, so a device with
// threads of its own can apply the new values.
void KyDevice::ApplyThreadPriorities() { }

KyResult KyDevice::NotConnected() { return KyResult(KY_NOT_CONNECTED, "the device is not connected"); }

// 63 bits covers the whole non-negative int64_t range, so CheckMemoryRange then applies only its
// sign and overflow checks.
unsigned KyDevice::MemoryAddressBits() const { return 63; }

// Devices without memory access keep these defaults; a connected one then fails ReadMemory with
// KY_NOT_SUPPORTED and a zero-filled destination.
KyResult KyDevice::TransportReadMemory(uint64_t, uint8_t *, size_t)
{
    return KyResult(KY_NOT_SUPPORTED, "this device has no memory access");
}

KyResult KyDevice::TransportWriteMemory(uint64_t, const uint8_t *, size_t)
{
    return KyResult(KY_NOT_SUPPORTED, "this device has no memory access");
}

// With bits below 63 the limit is 1 << bits, which stays inside int64_t: at 32 bits the limit is
// 2^32, and address 2^32 - 2 with 4 bytes fails because 4 > 2^32 - (2^32 - 2) = 2. Comparing the
// count with limit - address, rather than address + count with the limit, keeps the sum from
// overflowing.
KyResult KyDevice::CheckMemoryRange(int64_t aAddress, int64_t aByteCount, bool aHaveBuffer) const
{
    if (aByteCount < 0)
        return KyResult(KY_INVALID_PARAMETER, "the byte count is negative");
    if (aByteCount > 0 && !aHaveBuffer)
        return KyResult(KY_INVALID_PARAMETER, "the buffer is null");
    const unsigned bits = MemoryAddressBits();
    const bool narrow = bits < 63;
    const int64_t limit = narrow ? int64_t(1) << bits : INT64_MAX;
    if (aAddress < 0 || (narrow && aAddress >= limit) || aByteCount > limit - aAddress)
        return KyResult(KY_INVALID_PARAMETER, "the memory range lies outside the device's " +
                                                  (narrow ? std::to_string(bits) + "-bit " : std::string()) +
                                                  "address space");
    return KyResult();
}

KyResult KyDevice::ReadMemory(int64_t aAddress, uint8_t *aDestination, int64_t aByteCount)
{
    KyResult result = CheckMemoryRange(aAddress, aByteCount, aDestination != nullptr);
    if (!result.IsOK())
        return result;
    // A disconnected device never reaches the transport hook, and the result carries the recorded
    // link-loss cause if there is one.
    result = IsConnected() ? TransportReadMemory(static_cast<uint64_t>(aAddress), aDestination,
                                                 static_cast<size_t>(aByteCount))
                           : Sinks().NotConnected();
    // An empty read returns here, so a destination that may be null is never filled and no sink
    // hears of it.
    if (aByteCount == 0)
        return result;
    // A failed read leaves the destination zeroed rather than partly written; only a successful
    // one is reported to OnCmdLinkRead.
    if (!result.IsOK())
        std::fill(aDestination, aDestination + aByteCount, 0);
    else
        Sinks().ForEach("OnCmdLinkRead", [&](KyDeviceEventSink &sink) {
            sink.OnCmdLinkRead(aDestination, aAddress, aByteCount);
        });
    return result;
}

KyResult KyDevice::WriteMemory(int64_t aAddress, const uint8_t *aSource, int64_t aByteCount)
{
    KyResult result = CheckMemoryRange(aAddress, aByteCount, aSource != nullptr);
    if (!result.IsOK())
        return result;
    if (!IsConnected())
        return Sinks().NotConnected();
    result = TransportWriteMemory(static_cast<uint64_t>(aAddress), aSource, static_cast<size_t>(aByteCount));
    // Only a successful, non-empty write is reported to sinks; the transport's result is returned
    // either way.
    if (result.IsOK() && aByteCount > 0)
        Sinks().ForEach("OnCmdLinkWrite",
                        [&](KyDeviceEventSink &sink) { sink.OnCmdLinkWrite(aSource, aAddress, aByteCount); });
    return result;
}

KyGenParameterArray *KyDevice::GetParameters() { return mParameters.get(); }
KyGenParameterArray *KyDevice::GetCommunicationParameters() { return mCommunicationParameters.get(); }

uint32_t KyDevice::GetPayloadSize()
{
    int64_t size = 0;
    // A missing feature, a failed read or a value outside 0..UINT32_MAX all give 0, so 0 does not
    // tell a failure from an empty payload.
    if (!mParameters->GetIntegerValue("PayloadSize", size).IsOK() || size < 0 || size > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(size);
}

KyDevice *KyDevice::CreateAndConnect(const KyDeviceInfo *aDeviceInfo, KyResult *aResult)
{
    // aResult may be null; the local then takes the connection result and it is dropped.
    KyResult ignored;
    return ky::device::ConnectNew(aDeviceInfo, aResult ? *aResult : ignored);
}

KyDevice *KyDevice::CreateAndConnect(const KyString &aInfo, KyResult *aResult)
{
    KyResult ignored;
    return ky::device::ConnectNew(aInfo, aResult ? *aResult : ignored);
}

void KyDevice::Free(KyDevice *aDevice)
{
    if (!aDevice)
        return;
    // From inside the device's own callback Disconnect refuses; the destructor then closes the
    // connection without joining the calling thread, which goes to the reaper. Either way the
    // device is gone after this, so Disconnect's result has no one to tell.
    (void)aDevice->Disconnect();
    delete aDevice;
}

KyResult KyDevice::RegisterEventSink(KyDeviceEventSink *aEventSink) { return mSinks->Register(aEventSink); }
KyResult KyDevice::UnregisterEventSink(KyDeviceEventSink *aEventSink)
{
    return mSinks->Unregister(aEventSink);
}

uint32_t KyDevice::GetHeartbeatThreadPriority() const { return mPriorities->heartbeat.InEffect(); }
KyResult KyDevice::SetHeartbeatThreadPriority(uint32_t aPriority)
{
    return SetThreadPriority(mPriorities->heartbeat, aPriority);
}
uint32_t KyDevice::GetInterruptLinkThreadPriority() const { return mPriorities->interruptLink.InEffect(); }
KyResult KyDevice::SetInterruptLinkThreadPriority(uint32_t aPriority)
{
    return SetThreadPriority(mPriorities->interruptLink, aPriority);
}
uint32_t KyDevice::GetInterruptQueueThreadPriority() const { return mPriorities->interruptQueue.InEffect(); }
KyResult KyDevice::SetInterruptQueueThreadPriority(uint32_t aPriority)
{
    return SetThreadPriority(mPriorities->interruptQueue, aPriority);
}

// ApplyThreadPriorities runs only when Set accepts the value; a rejected value returns Set's error
// and leaves the threads untouched.
KyResult KyDevice::SetThreadPriority(ky::base::ThreadPriority &aPriority, uint32_t aValue)
{
    KyResult result = aPriority.Set(aValue);
    if (result.IsOK())
        ApplyThreadPriorities();
    return result;
}
