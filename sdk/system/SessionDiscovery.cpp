/*
 * Listens for SAP announcements and turns them into a list of video sessions, and remembers the
 * last such list for the whole process. ListenForSessions joins the SAP group on each host
 * address, or on any address when none can join. It parses each datagram and passes each SAP
 * message to a SessionDirectory until the duration ends, an error occurs or the wait is
 * interrupted. SessionDirectory keeps sessions in a list in first-announced order, indexed by a
 * hash map on a key, so a repeat replaces its entry and a deletion removes it. RememberHeard
 * copies a result into a mutex-guarded process-wide slot, which UnambiguousOrigin reads, and
 * SharedDestinations words a warning for each address and port announced more than once.
 */
#include "SessionDiscovery.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "HostAdapters.h"
#include "ky/AnnouncedOrigin.h"
#include "ky/WaitSlices.h"
#include "ky/base/KyLogCategories.h"
#include "ky/base/KyLogger.h"
#include "gev/UdpSocket.h"
#include "rtp/SdpDescription.h"

namespace ky::system {
namespace {

// The o= line without its version: "username sess-id nettype addrtype address" names a session
// across its versions.
std::string OriginKey(const std::string &description)
{
    // Walks the description line by line, where `end` is the next newline or the end of the text;
    // only the first line that starts with "o=" is used.
    size_t at = 0;
    while (at < description.size()) {
        const size_t end = std::min(description.find('\n', at), description.size());
        if (description.compare(at, 2, "o=") == 0) {
            std::vector<std::string> fields;
            size_t pos = at + 2;
            while (pos < end) {
                const size_t space = std::min(description.find(' ', pos), end);
                std::string field = description.substr(pos, space - pos);
                while (!field.empty() && field.back() == '\r')
                    field.pop_back();
                if (!field.empty())
                    fields.push_back(field);
                pos = space + 1;
            }
            std::string key;
            for (size_t i = 0; i < fields.size(); ++i)
                if (i != 2)  // sess-version
                    key += fields[i] + " ";
            return key;
        }
        at = end + 1;
    }
    // With no o= line the key is empty, and Heard falls back to the message hash.
    return std::string();
}

}  // namespace

void SessionDirectory::Heard(const ky::rtp::SapMessage &message, uint32_t arrivalIp,
                             const std::vector<uint32_t> &hostIps)
{
    if (message.payloadType != ky::rtp::SAP_SDP_TYPE)
        return;
    const std::string originKey = OriginKey(message.payload);
    // The SAP message's origin address prefixes the key, so equal o= lines from two hosts stay two
    // sessions; without an o= line each changed description hashes to a new session.
    const std::string key = std::to_string(message.OriginIPv4()) + " " +
                            (originKey.empty() ? std::to_string(message.messageHash) : originKey);
    const auto known = mByKey.find(key);
    // Deletions are handled before the capacity check, so one can always make room; a deletion of
    // an unknown key does nothing.
    if (message.deletion) {
        if (known != mByKey.end()) {
            mSessions.erase(known->second);
            mByKey.erase(known);
        }
        return;
    }
    // The limit applies only to new keys: a known session is still updated when the directory is
    // full.
    if (known == mByKey.end() && mByKey.size() >= MAX_SESSIONS) {
        // Every skipped announcement is counted, but the warning is logged only when the count was
        // still 0.
        if (mSkipped++ == 0)
            KyLogCategories::Find("system")->LogWarning(
                __FILE__, __LINE__, "SessionDirectory",
                ("the announcements of more than " + std::to_string(MAX_SESSIONS) +
                 " sessions were heard: the further ones are left out")
                    .c_str());
        return;
    }
    ky::rtp::SdpVideo video;
    std::string error;
    // A description that does not parse or has no connection address is dropped, and an existing
    // entry under the same key stays as it was.
    if (!ky::rtp::ParseSdp(message.payload.data(), message.payload.size(), video, error) ||
        video.connectionAddress.empty())
        return;
    HeardSession session;
    session.key = key;
    session.name = video.sessionName;
    session.address = video.connectionAddress;
    session.port = video.port;
    session.originIp = video.originIp;
    // A stream sent to one of this host's addresses is received there; one sent to a group is
    // received on the adapter that heard its announcement.
    uint32_t destination = 0;
    // An address that ParseIPv4 rejects counts as not one of the host's, so the arrival adapter is
    // used for it.
    const bool toHost = ky::device::ParseIPv4(video.connectionAddress, destination) &&
                        std::find(hostIps.begin(), hostIps.end(), destination) != hostIps.end();
    session.localAddress =
        toHost ? video.connectionAddress : (arrivalIp != 0 ? ky::base::FormatIPv4(arrivalIp) : std::string());
    if (known != mByKey.end()) {
        *known->second = std::move(session);
        return;
    }
    mSessions.push_back(std::move(session));
    // std::list iterators stay valid when other elements are inserted or erased, which the index
    // relies on.
    mByKey.emplace(key, std::prev(mSessions.end()));
}

std::vector<HeardSession> SessionDirectory::Sessions() const
{
    return std::vector<HeardSession>(mSessions.begin(), mSessions.end());
}

std::vector<std::string> SharedDestinations(const std::vector<HeardSession> &sessions)
{
    // std::map orders the texts by address, then port; the pointers point into `sessions` and are
    // used only within this call.
    std::map<std::pair<std::string, uint16_t>, std::vector<const HeardSession *>> byDestination;
    for (const HeardSession &s : sessions)
        byDestination[{s.address, s.port}].push_back(&s);
    std::vector<std::string> shared;
    for (const auto &[destination, announced] : byDestination) {
        if (announced.size() < 2)
            continue;
        std::string text = std::to_string(announced.size()) + " sessions are announced for " +
                           destination.first + ":" + std::to_string(destination.second) + " (";
        constexpr size_t NAMED = 4;  // a flood of announcements makes no endless line
        // Names at most the first four sessions in input order: six sessions for one destination
        // give four names and then " and 2 more".
        for (size_t i = 0; i < std::min(announced.size(), NAMED); ++i) {
            const uint32_t origin = announced[i]->originIp;
            text += (i == 0 ? "'" : ", '") + announced[i]->name + "' from " +
                    (origin != 0 ? ky::base::FormatIPv4(origin) : std::string("an unnamed origin"));
        }
        if (announced.size() > NAMED)
            text += " and " + std::to_string(announced.size() - NAMED) + " more";
        shared.push_back(text + "): a stream opened there takes the sender whose packets make frames");
    }
    return shared;
}

namespace {

struct LastHeard
{
    std::mutex mutex;
    std::vector<HeardSession> sessions;
};

LastHeard &Last()
{
    // Never destroyed: streams may still open while other objects are destroyed at exit.
    static LastHeard *last = new LastHeard();
    return *last;
}

}  // namespace

void RememberHeard(const std::vector<HeardSession> &sessions)
{
    LastHeard &last = Last();
    {
        std::lock_guard<std::mutex> lock(last.mutex);
        // Replaces the stored sessions rather than merging with them.
        last.sessions = sessions;
    }
    ky::base::AnnouncedOrigin::Install(&UnambiguousOrigin);
}

uint32_t UnambiguousOrigin(const std::string &address, uint16_t port) noexcept
{
    LastHeard &last = Last();
    // The lock covers the scan, because RememberHeard may replace the sessions from another
    // thread.
    std::lock_guard<std::mutex> lock(last.mutex);
    uint32_t origin = 0;
    size_t announced = 0;
    for (const HeardSession &s : last.sessions) {
        if (s.port != port || s.address != address)
            continue;
        ++announced;
        origin = s.originIp;
    }
    // Two sessions on one address and port give 0 even when both name the same origin; a single
    // session whose origin is 0 also gives 0.
    return announced == 1 ? origin : 0;
}

std::vector<HeardSession> ListenForSessions(std::chrono::milliseconds duration)
{
    // Every address of every adapter goes into hostIps, which serves both for joining the group
    // and for telling whether a stream is sent to this host.
    const std::vector<ky::device::HostAdapter> adapters = ky::device::EnumerateHostAdapters();
    std::vector<uint32_t> hostIps;
    for (const ky::device::HostAdapter &adapter : adapters)
        for (const ky::device::HostAddress &address : adapter.addresses)
            hostIps.push_back(address.ip);
    ky::gev::UdpSocket socket;
    ky::gev::UdpSocketOptions options;
    options.reuseAddress = true;  // beside other listeners of the host
    options.packetInfo = true;    // the adapter each announcement came in by
    if (socket.Open(ky::gev::UdpSocket::ANY_IP, ky::rtp::SAP_PORT, options).IsFailure())
        return {};
    bool joined = false;
    for (uint32_t ip : hostIps)
        joined = socket.JoinMulticastGroup(ky::rtp::SAP_GROUP, ip).IsOK() || joined;
    if (!joined && socket.JoinMulticastGroup(ky::rtp::SAP_GROUP, ky::gev::UdpSocket::ANY_IP).IsFailure())
        return {};
    SessionDirectory directory;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Four times the largest SAP packet; a datagram that still does not fit is reported as
    // truncated and skipped.
    std::vector<uint8_t> datagram(ky::rtp::SAP_MAX_PACKET * 4);
    for (;;) {
        // The time left is measured again on every pass, so the slices never run past the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // In slices where the host may interrupt the wait (ky/WaitSlices.h).
        const int ready = socket.WaitReadable(
            static_cast<int>(ky::base::WaitSlices::Slice(static_cast<uint32_t>(left.count()), 0)));
        // A wait error ends listening, and the sessions heard so far are still returned.
        if (ready < 0)
            break;
        if (ready == 0) {
            if (ky::base::WaitSlices::Interrupted())
                break;
            continue;
        }
        ky::gev::DatagramInfo info;
        const ssize_t size = socket.Receive(datagram.data(), datagram.size(), &info);
        // Empty, failed and truncated receives are skipped, as are datagrams that do not parse as
        // SAP.
        if (size <= 0 || info.truncated)
            continue;
        ky::rtp::SapMessage message;
        if (ky::rtp::ParseSapPacket(datagram.data(), static_cast<size_t>(size), message) !=
            ky::rtp::SapParseStatus::Ok)
            continue;
        uint32_t arrivalIp = 0;
        // The loop does not stop at a match, so if several adapters share the index the last one
        // wins; arrivalIp stays 0 when none matches.
        for (const ky::device::HostAdapter &adapter : adapters)
            if (adapter.index == info.arrivalIndex && !adapter.addresses.empty())
                arrivalIp = adapter.addresses.front().ip;
        directory.Heard(message, arrivalIp, hostIps);
    }
    return directory.Sessions();
}

}  // namespace ky::system
