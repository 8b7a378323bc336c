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
    const uint64_t begin = address, end = uint64_t(address) + bytes;
    const uint64_t first = std::max<uint64_t>(begin, SCP0_OFFSET);
    const uint64_t last = std::min<uint64_t>(end, StreamChannelOffset(SCP0_OFFSET, SC_MAX_CHANNELS));
    if (first >= last || !Listened(client.DeviceIP()))
        return;
    const auto covers = [&](uint64_t reg) { return reg < end && reg + 4 > begin; };
    for (uint64_t channel = (first - SCP0_OFFSET) / SC_STRIDE;
         channel <= (last - 1 - SCP0_OFFSET) / SC_STRIDE; ++channel) {
        const auto c = static_cast<uint32_t>(channel);
        if (covers(StreamChannelOffset(SCP0_OFFSET, c)) || covers(StreamChannelOffset(SCDA0_OFFSET, c)))
            Name(client.DeviceIP(), static_cast<uint16_t>(c),
                 [&](uint32_t reg, uint32_t &value) { return client.ReadRegister(reg, value); });
    }
}

bool GevStreamSources::Ask(uint32_t deviceIp, uint16_t channel)
{
    bool controlled = true;
    Name(deviceIp, channel, [&](uint32_t reg, uint32_t &value) {
        std::vector<uint32_t> values;
        uint32_t localIp = 0;
        const KyResult result = GevResendRoutes::Instance().ReadRegisters(deviceIp, {reg}, values, localIp);
        controlled = controlled && result.GetCode() != KY_NOT_CONNECTED;
        value = values.empty() ? 0 : values[0];
        return result;
    });
    return controlled;
}

void GevStreamSources::Name(uint32_t deviceIp, uint16_t channel, const ReadRegister &read)
{
    using namespace ky::gev;
    std::lock_guard<std::mutex> naming(mNameMutex);
    uint32_t ip = 0, port = 0, source = 0;
    if (read(StreamChannelOffset(SCDA0_OFFSET, channel), ip).IsFailure() ||
        read(StreamChannelOffset(SCP0_OFFSET, channel), port).IsFailure())
        return;
    port &= SCP_HOST_PORT_MASK;
    if (port == 0)
        return;  // the channel is closed: it names no destination
    // A device without the register answers an error: it does not say.
    if (read(StreamChannelOffset(SCSP0_OFFSET, channel), source).IsFailure())
        source = 0;
    std::vector<std::shared_ptr<Entry>> told;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto &e : mEntries) {
            const Destination &d = e.second->destination;
            if (d.deviceIp == deviceIp && d.channel == channel && d.port == port &&
                (d.ip == 0 || d.ip == ip)) {
                ++e.second->calls;
                told.push_back(e.second);
            }
        }
    }
    for (const std::shared_ptr<Entry> &entry : told) {
        ky::base::Guarded(DeviceLog(), "GevStreamSources::Name",
                          [&] { entry->listener(static_cast<uint16_t>(source & SCSP_SOURCE_PORT_MASK)); });
        std::lock_guard<std::mutex> lock(mMutex);
        --entry->calls;
    }
    if (!told.empty())
        mCalled.notify_all();
}

}  // namespace device
}  // namespace ky
