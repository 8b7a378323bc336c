// GigE Vision discovery and forced IP configuration from the host side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceInfoAccess.h"
#include "HostAdapters.h"
#include "ky/base/KyResult.h"

namespace ky {
namespace device {

struct DiscoveredDevice
{
    size_t adapter = 0;  // index into the adapter list given to DiscoverDevices
    GevIdentity identity;
};

// A discovery sends DISCOVERY up to `attempts` times, `timeoutMs` apart, all under one request id
// from sockets that stay open throughout: a lost request costs one try, and an answer to an earlier
// try counts in a later wait. It takes at most attempts x timeoutMs. A discovery that looks for one
// device ends at its answer; one that lists devices runs every try.
struct DiscoveryOptions
{
    uint32_t timeoutMs = 1000;  // the wait after each try
    uint32_t attempts = 1;      // tries (0 counts as 1)
    bool subnetBroadcast = false;
};

// Sends DISCOVERY out of each adapter (limited broadcast, and the subnet broadcast when asked;
// unicast to each address of the loopback adapter) from a socket bound to the adapter's first
// address, and collects the answers until the last try's wait ends, or (with `wanted`) until a
// device that `wanted` accepts answered, which is then listed last. A device answering twice on
// one adapter is listed once. Adapters whose socket cannot be opened are skipped.
std::vector<DiscoveredDevice>
DiscoverDevices(const std::vector<HostAdapter> &adapters, const DiscoveryOptions &options,
                const std::function<bool(const DiscoveredDevice &)> &wanted = {});

// Asks one address directly (unicast DISCOVERY). False when nothing valid answered in time.
bool DiscoverAddress(uint32_t ip, const DiscoveryOptions &options, GevIdentity &identity);

// FORCEIP to the device with that MAC, out of every adapter, tried as a discovery is (one request
// id, `attempts` sends `timeoutMs` apart) until the device acknowledges it.
KyResult ForceIPConfiguration(const std::string &mac, const std::string &ip, const std::string &mask,
                              const std::string &gateway, const DiscoveryOptions &options);

// Whether a record answers to a connection text: its MAC address (any case, ':' or '-'),
// IP address, unique ID or user-defined name.
bool MatchesDevice(const KyDeviceInfo &record, const std::string &text);

}  // namespace device
}  // namespace ky
