// A host that gives a device an address with FORCEIP on the test network of the namespace's
// adapters (10.10.1.0/24, the host at 10.10.1.1), and then connects to it there.
#pragma once

#include <chrono>
#include <thread>

#include "TestDeadline.h"
#include "ky/device/KyDeviceGEV.h"

// FORCEIP of `address` to the device with `mac`, on the test network with the host as gateway.
inline KyResult ForceAddress(const KyString &mac, const char *address)
{
    return KyDeviceGEV::SetIPConfiguration(mac, address, "255.255.255.0", "10.10.1.1");
}

// The device answers at a forced address only once its network has restarted, shortly after it
// acknowledged the FORCEIP: the host connects again until it answers, within the bound.
inline KyResult ConnectUntil(KyDeviceGEV &device, const char *address)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(10000));
    KyResult result;
    do {
        result = device.Connect(KyString(address));
        if (result.IsOK())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return result;
}
