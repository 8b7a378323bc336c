// Sessions advertised by SAP (RFC 2974): a listener joins 224.2.127.254:9875 on every adapter of
// the host for a while and keeps what it hears. An announcement whose description (SDP) names a
// video stream adds its session (a repeated or changed announcement of the same origin and
// session replaces it); a deletion removes it. Datagrams that are no SAP announcement, are
// compressed or encrypted, carry no SDP or a description without video are skipped.
// At most MAX_SESSIONS sessions are kept: a flood of announcements of new sessions costs neither
// unbounded memory nor a search that grows with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtp/SapPacket.h"

namespace ky::system {

struct HeardSession
{
    std::string key;  // origin and the description's o= line without its version
    std::string name;
    std::string address;  // the video's connection address
    uint16_t port = 0;
    std::string localAddress;  // the host's address to receive on
    uint32_t originIp = 0;     // the address its description's origin names (0: none): a claim
};

// What was heard, in the order the sessions were first announced.
class SessionDirectory
{
public:
    // Sessions kept; announcements of further ones are skipped (and logged once) until a
    // deletion makes room.
    static constexpr std::size_t MAX_SESSIONS = 4096;

    // One received announcement; `arrivalIp` is the address of the adapter it came in by (host
    // byte order, 0 when unknown), `hostIps` the host's addresses.
    void Heard(const ky::rtp::SapMessage &message, uint32_t arrivalIp, const std::vector<uint32_t> &hostIps);
    std::vector<HeardSession> Sessions() const;
    std::size_t Count() const { return mByKey.size(); }
    // Announcements of new sessions skipped for want of room.
    std::uint64_t Skipped() const { return mSkipped; }

private:
    std::list<HeardSession> mSessions;
    std::unordered_map<std::string, std::list<HeardSession>::iterator> mByKey;
    std::uint64_t mSkipped = 0;
};

// One text for each address and port that several of `sessions` announce, naming their origins.
std::vector<std::string> SharedDestinations(const std::vector<HeardSession> &sessions);

// The process's last discovery, in place of the one before: a stream opened on an address and port
// that one session alone was announced for takes its origin whenever it sends (ky::base::
// AnnouncedOrigin, installed here). Any host can announce, so the origin filters nothing, and
// several sessions for one address and port name no origin.
void RememberHeard(const std::vector<HeardSession> &sessions);
// The origin of the one session the last discovery heard for address:port; 0 when none or
// several were, or it named none.
uint32_t UnambiguousOrigin(const std::string &address, uint16_t port) noexcept;

// Listens for `duration` and gives the sessions heard. Never throws; a socket that cannot be
// opened gives none.
std::vector<HeardSession> ListenForSessions(std::chrono::milliseconds duration);

}  // namespace ky::system
