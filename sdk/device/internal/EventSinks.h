// The event sinks registered on a device, and guarded calls into them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ky/base/KyBaseExport.h"
#include "ky/device/KyDevice.h"
#include "ky/device/KyDeviceEventSink.h"
#include "ky/SinkRegistry.h"

class KY_LOCAL KyDevice::EventSinks
{
public:
    KyResult Register(KyDeviceEventSink *sink);
    KyResult Unregister(KyDeviceEventSink *sink);
    bool Empty() const;

    // Calls every registered sink in registration order, on a snapshot and outside the list's
    // lock (ky/SinkRegistry.h): a sink may unregister sinks, itself too, and may free the device.
    // Exceptions from a sink are caught and logged. Returns false when a sink destroyed the
    // device: the caller then returns at once, touching nothing of the device.
    bool ForEach(const char *what, const std::function<void(KyDeviceEventSink &)> &call);

    // What every transport tells its sinks: the link went away (OnLinkDisconnected), and a device
    // event (OnEvent, then OnEventGenICam unless a sink freed the device). The cause of a lost
    // link (may be empty) is kept for the results of the calls that follow (NotConnected) until
    // ForgetLinkLoss: the sinks can read it there too.
    void LinkLost(KyDevice *device, const std::string &cause = std::string());
    void Event(KyDevice *device, uint16_t id, uint16_t channel, uint64_t blockId, uint64_t timestamp,
               const std::vector<uint8_t> &data);

    // KY_NOT_CONNECTED: why the link was lost, or that the device is not connected.
    KyResult NotConnected() const;
    void ForgetLinkLoss();

private:
    ky::base::SinkRegistry<KyDeviceEventSink> mSinks;
    mutable std::mutex mCauseMutex;
    std::string mLinkLossCause;
};
