// HeardRtpSessions: the RTP sessions that the process's last session discovery heard announced,
// each by where its video is sent and the address its sender named. A stream opened on such a
// session's address and port takes only that sender's datagrams, as one opened on its
// description does: a stranger that reaches the port first does not take the stream.
//
// One table per process, exported from libKyBase: the system library fills it, the stream
// library reads it. Every member may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

struct HeardRtpSession
{
    std::string address;  // where the video is sent (dotted text): a group, or a host's address
    std::uint16_t port = 0;
    std::uint32_t senderIp = 0;  // host byte order
};

class KY_BASE_API HeardRtpSessions
{
public:
    static HeardRtpSessions &Instance();

    // The sessions of a discovery that just ended, in place of the earlier ones; those without a
    // sender's address are left out.
    void Replace(const std::vector<HeardRtpSession> &sessions);
    // The sender of the session heard sending to address:port; 0 when none was.
    std::uint32_t SenderOf(const std::string &address, std::uint16_t port) const;

private:
    HeardRtpSessions() = default;

    mutable std::mutex mMutex;
    std::vector<HeardRtpSession> mSessions;
};

}  // namespace base
}  // namespace ky
