// GevStreamSources: the port each camera streams from, as the process's controllers named the
// stream's destination, told to the process's streams of that destination. A stream takes its
// camera's packets from the address and port its controller named and read back from the device
// (SCDA and SCP, then SCSP, the channel's source port), never from whoever sends first.
//
// A naming is read from the device after a controller of this process wrote a channel's SCDA or
// SCP (SetStreamDestination, a node map's or a program's register write), and when a stream of
// a device this process controls opens (through the device's resend route: the destination may
// have been named before). A device whose SCSP cannot be read, or reads 0, names the destination
// without a port: its streams learn the port from the traffic.
//
// One registry per process: it lives in libKyDevice, which the stream library links, and is
// exported for libKyStream to reach the same instance.
//
// Threads: Listen and Forget from a stream's open and close; Written from the controller's
// thread; Ask from a stream's open. A destination that cannot be read back after a write
// tells the channel's streams to learn their port: none waits for a naming that may not come.
// Namings are read and told one at a time, so a listener hears them in the order the device was
// read. A listener runs on the naming thread, outside the registry's lock, and must not block;
// Forget waits for a call of its listener in progress.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ky/base/KyResult.h"

#include "ky/device/KyDeviceExport.h"

namespace ky {
namespace device {

class GvcpClient;

class KY_DEVICE_API GevStreamSources
{
public:
    static GevStreamSources &Instance();

    // A stream's destination (addresses in host byte order).
    struct Destination
    {
        uint32_t deviceIp = 0;
        uint16_t channel = 0;
        uint32_t ip = 0;  // the stream's address or multicast group; 0: any address of this host
        uint16_t port = 0;
    };
    // The port the camera streams from; 0 when the device does not say.
    using Listener = std::function<void(uint16_t sourcePort)>;

    // The listener hears every naming of the destination until Forget. Returns its ticket.
    uint64_t Listen(const Destination &destination, Listener listener);
    void Forget(uint64_t ticket);

    // The client (a link that controls its device) wrote `bytes` bytes at `address`: the
    // destinations of the channels whose SCDA or SCP it covered are read and told, when a stream
    // of this process listens for that device.
    void Written(GvcpClient &client, uint32_t address, size_t bytes);
    // The client named the channel's destination ip:port (host order): its SCSP is read and told.
    void Named(GvcpClient &client, uint16_t channel, uint32_t ip, uint16_t port);
    // Reads the channel's destination through the device's resend route and tells it. False
    // when it cannot be read: this process does not control the device, or it does not answer.
    bool Ask(uint32_t deviceIp, uint16_t channel);

private:
    GevStreamSources() = default;
    using ReadRegister = std::function<KyResult(uint32_t address, uint32_t &value)>;
    struct Entry
    {
        Destination destination;
        Listener listener;
        int calls = 0;  // under mMutex
    };
    bool Listened(uint32_t deviceIp);
    // Reads the channel's SCDA and SCP (unless `named` gives them), then its SCSP, and tells the
    // listeners of that destination.
    void Name(uint32_t deviceIp, uint16_t channel, const ReadRegister &read, const Destination *named);
    // With mNameMutex held.
    void Tell(const Destination &named, const ReadRegister &read);
    void TellAll(const Destination &named, uint16_t sourcePort);

    std::mutex mNameMutex;  // one naming at a time, taken before mMutex
    std::mutex mMutex;
    std::condition_variable mCalled;
    uint64_t mNextTicket = 1;
    std::unordered_map<uint64_t, std::shared_ptr<Entry>> mEntries;
};

}  // namespace device
}  // namespace ky
