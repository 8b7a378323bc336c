#include "ky/HeardRtpSessions.h"

namespace ky {
namespace base {

HeardRtpSessions &HeardRtpSessions::Instance()
{
    // Never destroyed: streams may still open while other objects are destroyed at exit.
    static HeardRtpSessions *table = new HeardRtpSessions();
    return *table;
}

void HeardRtpSessions::Replace(const std::vector<HeardRtpSession> &sessions)
{
    std::vector<HeardRtpSession> kept;
    for (const HeardRtpSession &s : sessions)
        if (s.senderIp != 0)
            kept.push_back(s);
    std::lock_guard<std::mutex> lock(mMutex);
    mSessions = std::move(kept);
}

std::uint32_t HeardRtpSessions::SenderOf(const std::string &address, std::uint16_t port) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const HeardRtpSession &s : mSessions)
        if (s.port == port && s.address == address)
            return s.senderIp;
    return 0;
}

}  // namespace base
}  // namespace ky
