/*
 * Keeps one process-wide registry of listeners. Each listener waits for the source port that one
 * device's stream channel uses towards one destination. Control links report register writes
 * (Written) or explicit namings (Named), and a stream can ask through the resend routes (Ask). All
 * three read the destination and source-port registers under mNameMutex and end in TellAll, which
 * calls every matching listener outside mMutex. Each entry counts the calls under way, so Forget
 * returns only when none of them still runs the listener.
 */
#include "GevStreamSources.h"

#include <algorithm>
#include <vector>

#include "DeviceLog.h"
#include "GevResendRoutes.h"
#include "GvcpClient.h"
#include "ky/Guarded.h"
#include "ky/device/KyGevConstants.h"

namespace ky {
namespace device {

GevStreamSources &GevStreamSources::Instance()
{
    // Never destroyed: a stream may still close while the process exits.
    static GevStreamSources *const sources = new GevStreamSources();
    return *sources;
}

// Tickets come from a counter that only grows, so a ticket that was forgotten is not handed out
// again while the counter lasts.
uint64_t GevStreamSources::Listen(const Destination &destination, Listener listener)
{
    auto entry = std::make_shared<Entry>();
    entry->destination = destination;
    entry->listener = std::move(listener);
    std::lock_guard<std::mutex> lock(mMutex);
    const uint64_t ticket = mNextTicket++;
    mEntries.emplace(ticket, std::move(entry));
    return ticket;
}

// An unknown ticket is ignored. The wait ends only when the entry's calls drop to 0, so Forget
// called from that entry's own listener would never return.
void GevStreamSources::Forget(uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(mMutex);
    auto found = mEntries.find(ticket);
    if (found == mEntries.end())
        return;
    const std::shared_ptr<Entry> entry = found->second;
    mEntries.erase(found);
    mCalled.wait(lock, [&] { return entry->calls == 0; });
}

bool GevStreamSources::Listened(uint32_t deviceIp)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return std::any_of(mEntries.begin(), mEntries.end(),
                       [&](const auto &entry) { return entry.second->destination.deviceIp == deviceIp; });
}

void GevStreamSources::Written(GvcpClient &client, uint32_t address, size_t bytes)
{
    using namespace ky::gev;
    // Clips the written range [address, address+bytes) to the stream-channel register block; a
    // write outside that block gives first >= last and returns.
    const uint64_t begin = address, end = uint64_t(address) + bytes;
    const uint64_t first = std::max<uint64_t>(begin, SCP0_OFFSET);
    const uint64_t last = std::min<uint64_t>(end, StreamChannelOffset(SCP0_OFFSET, SC_MAX_CHANNELS));
    // Returns early when no listener waits on this device, which spares the register reads.
    if (first >= last || !Listened(client.DeviceIP()))
        return;
    // True when the 4-byte register at reg overlaps the write, so a write that touches any byte of
    // a channel's SCP or SCDA re-reads that channel.
    const auto covers = [&](uint64_t reg) { return reg < end && reg + 4 > begin; };
    for (uint64_t channel = (first - SCP0_OFFSET) / SC_STRIDE;
         channel <= (last - 1 - SCP0_OFFSET) / SC_STRIDE; ++channel) {
        const auto c = static_cast<uint32_t>(channel);
        if (covers(StreamChannelOffset(SCP0_OFFSET, c)) || covers(StreamChannelOffset(SCDA0_OFFSET, c)))
            Name(
                client.DeviceIP(), static_cast<uint16_t>(c),
                [&](uint32_t reg, uint32_t &value) { return client.ReadRegister(reg, value); }, nullptr);
    }
}

void GevStreamSources::Named(GvcpClient &client, uint16_t channel, uint32_t ip, uint16_t port)
{
    if (!Listened(client.DeviceIP()))
        return;
    const Destination named{client.DeviceIP(), channel, ip, port};
    // The caller already knows the destination, so Name reads only the source-port register.
    Name(
        client.DeviceIP(), channel,
        [&](uint32_t reg, uint32_t &value) { return client.ReadRegister(reg, value); }, &named);
}

bool GevStreamSources::Ask(uint32_t deviceIp, uint16_t channel)
{
    using namespace ky::gev;
    auto &routes = GevResendRoutes::Instance();
    std::vector<uint32_t> values;
    uint32_t localIp = 0;
    // SCDA and SCP first: a destination that is not this stream's is left to a later naming.
    std::lock_guard<std::mutex> naming(mNameMutex);
    // Fails when the device has no route in this process or a read fails; values[0] is then the
    // destination address and values[1] holds the port.
    if (routes
            .ReadRegisters(
                deviceIp,
                {StreamChannelOffset(SCDA0_OFFSET, channel), StreamChannelOffset(SCP0_OFFSET, channel)},
                values, localIp)
            .IsFailure())
        return false;
    const Destination named{deviceIp, channel, values[0],
                            static_cast<uint16_t>(values[1] & SCP_HOST_PORT_MASK)};
    Tell(named, [&](uint32_t reg, uint32_t &value) {
        std::vector<uint32_t> read;
        const KyResult result = routes.ReadRegisters(deviceIp, {reg}, read, localIp);
        // A failed read leaves `read` empty, so value becomes 0, and Tell treats the returned
        // failure as an unknown source port.
        value = read.empty() ? 0 : read[0];
        return result;
    });
    return true;
}

void GevStreamSources::Name(uint32_t deviceIp, uint16_t channel, const ReadRegister &read,
                            const Destination *named)
{
    using namespace ky::gev;
    std::lock_guard<std::mutex> naming(mNameMutex);
    Destination destination{deviceIp, channel, 0, 0};
    uint32_t ip = 0, port = 0;
    // A destination passed in is used as given; otherwise SCDA and SCP are read from the device.
    if (named != nullptr) {
        destination = *named;
    } else if (read(StreamChannelOffset(SCDA0_OFFSET, channel), ip).IsOK() &&
               read(StreamChannelOffset(SCP0_OFFSET, channel), port).IsOK()) {
        destination.ip = ip;
        destination.port = static_cast<uint16_t>(port & SCP_HOST_PORT_MASK);
    } else {
        // The destination cannot be read back: the channel's streams learn their port rather
        // than wait for a naming that may not come.
        TellAll(destination, 0);
        return;
    }
    Tell(destination, read);
}

void GevStreamSources::Tell(const Destination &named, const ReadRegister &read)
{
    using namespace ky::gev;
    // A channel whose port is 0 names no destination, so no listener is told.
    if (named.port == 0)
        return;  // the channel is closed: it names no destination
    uint32_t source = 0;
    // A device without the register answers an error: it does not say.
    if (read(StreamChannelOffset(SCSP0_OFFSET, named.channel), source).IsFailure())
        source = 0;
    TellAll(named, static_cast<uint16_t>(source & SCSP_SOURCE_PORT_MASK));
}

// Port 0 in `named`: every stream of the device's channel.
void GevStreamSources::TellAll(const Destination &named, uint16_t sourcePort)
{
    std::vector<std::shared_ptr<Entry>> told;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto &e : mEntries) {
            const Destination &d = e.second->destination;
            if (d.deviceIp == named.deviceIp && d.channel == named.channel &&
                (named.port == 0 || (d.port == named.port && (d.ip == 0 || d.ip == named.ip)))) {
                // The count is raised under mMutex, so Forget waits for this call even if it
                // erases the entry before the listener runs.
                ++e.second->calls;
                told.push_back(e.second);
            }
        }
    }
    for (const std::shared_ptr<Entry> &entry : told) {
        // The listener runs without mMutex, so it may call into the registry; the count drops
        // under the lock once it returns.
        ky::base::Guarded(DeviceLog(), "GevStreamSources::TellAll", [&] { entry->listener(sourcePort); });
        std::lock_guard<std::mutex> lock(mMutex);
        --entry->calls;
    }
    // Notifies only when some entry was told, since only then can a waiting Forget see its count
    // change.
    if (!told.empty())
        mCalled.notify_all();
}

}  // namespace device
}  // namespace ky
