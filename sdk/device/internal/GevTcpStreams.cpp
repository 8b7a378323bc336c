/*
 * Keeps a process-wide count of live TCP stream connections, keyed by device address, local
 * address and local port. A Listing adds its key when built and removes one copy when destroyed or
 * assigned over; a move hands the entry over, so only one object removes it. Holds asks whether
 * any live listing has that key, under the same mutex.
 */
#include "GevTcpStreams.h"

#include <utility>

namespace ky {
namespace device {

GevTcpStreams &GevTcpStreams::Instance()
{
    // Never destroyed: a stream may still close while the process exits.
    static GevTcpStreams *const streams = new GevTcpStreams();
    return *streams;
}

GevTcpStreams::Listing::Listing(uint32_t deviceIp, uint32_t localIp, uint16_t localPort)
    : mKey(deviceIp, localIp, localPort), mListed(true)
{
    GevTcpStreams &streams = Instance();
    std::lock_guard<std::mutex> lock(streams.mMutex);
    streams.mListed.insert(mKey);
}

GevTcpStreams::Listing::~Listing() { Leave(); }

GevTcpStreams::Listing::Listing(Listing &&other) noexcept : mKey(other.mKey), mListed(other.mListed)
{
    other.mListed = false;
}

GevTcpStreams::Listing &GevTcpStreams::Listing::operator=(Listing &&other) noexcept
{
    if (this != &other) {
        // The old listing leaves first; otherwise its key would stay listed with no owner.
        Leave();
        mKey = other.mKey;
        mListed = std::exchange(other.mListed, false);
    }
    return *this;
}

void GevTcpStreams::Listing::Leave()
{
    if (!mListed)
        return;
    mListed = false;
    GevTcpStreams &streams = Instance();
    std::lock_guard<std::mutex> lock(streams.mMutex);
    // Erasing by iterator removes one copy only; other live listings of the same key stay counted.
    auto found = streams.mListed.find(mKey);
    if (found != streams.mListed.end())
        streams.mListed.erase(found);
}

bool GevTcpStreams::Holds(uint32_t deviceIp, uint32_t localIp, uint16_t localPort) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mListed.count(Key(deviceIp, localIp, localPort)) > 0;
}

}  // namespace device
}  // namespace ky
