// KySystem::DiscoverSessions under a flood of SAP announcements, each of a session not heard
// before: a thread announces them at a steady rate on 224.2.127.254:9875 from an adapter of the
// namespace while DiscoverSessions listens for its detection time. Prints how long the call took
// beyond its detection time, how many sessions it returned, how many announcements went out, and
// the process's peak memory. Run inside scripts/netns-run --adapters 1.
//
//   bench_session_flood [--rate N] [--detection-ms N] [--from ADDRESS] [--runs N]
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CommandLine.h"
#include "ky/system/KySystem.h"
#include "rtp/RtpSampling.h"
#include "rtp/SapPacket.h"
#include "rtp/SdpWriter.h"

using Clock = std::chrono::steady_clock;

namespace {

// Announces a new session every 1/rate s from `from` until stopped.
class Flood
{
public:
    // The socket is bound to the adapter's address and set as the multicast interface, so every
    // announcement leaves from that adapter. The checks short-circuit: after the first failure no
    // later step runs. Only when all succeed does the sending thread start; otherwise Ok() reports
    // false.
    Flood(const std::string &from, int rate) : mRate(rate)
    {
        mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        in_addr local{};
        ::inet_pton(AF_INET, from.c_str(), &local);
        // Kept in host byte order for the SDP origin and the SAP origin field.
        mOrigin = ntohl(local.s_addr);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr = local;
        // Loopback is on so listeners on this host receive the group's packets, including
        // DiscoverSessions in this same process.
        const unsigned char loop = 1;
        mOk = mFd >= 0 && ::bind(mFd, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) == 0 &&
              ::setsockopt(mFd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) == 0 &&
              ::setsockopt(mFd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
        if (mOk)
            mThread = std::thread([this] { Run(); });
    }
    // The stop flag is set and the thread joined before the descriptor is closed, so Run never
    // sends on a closed socket.
    ~Flood()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            ::close(mFd);
    }
    bool Ok() const { return mOk; }
    uint64_t Sent() const { return mSent; }

private:
    // Each pass builds a session not announced before, keyed on the running count. For example,
    // with mSent = 5 the name is "flood 5", the session id is 6 and the destination is 239.0.0.5.
    void Run()
    {
        const ky::rtp::RtpSampling *rgb = ky::rtp::SamplingOfPixelType(KyPixelRGB8);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(ky::rtp::SAP_PORT);
        to.sin_addr.s_addr = htonl(ky::rtp::SAP_GROUP);
        const auto start = Clock::now();
        while (!mStop) {
            ky::rtp::SdpStream stream;
            stream.sessionName = "flood " + std::to_string(mSent);
            stream.originIp = mOrigin;
            stream.sessionId = mSent + 1;
            stream.version = 1;
            // Only the low 24 bits of the count go into the address, so destinations repeat after
            // 16777216 sessions while the session ids keep rising.
            stream.destinationIp = 0xEF000000u | static_cast<uint32_t>(mSent & 0xFFFFFF);
            stream.port = 5004;
            ky::rtp::SapMessage message;
            message.SetOriginIPv4(mOrigin);
            message.payloadType = ky::rtp::SAP_SDP_TYPE;
            message.payload = ky::rtp::WriteRawVideoSdp(stream, *rgb, 640, 480);
            // The hash is taken over the payload, and each payload differs, so every packet
            // carries its own hash.
            message.messageHash = ky::rtp::SapMessageHash(message.payload);
            const std::vector<uint8_t> packet = ky::rtp::BuildSapPacket(message);
            (void)::sendto(mFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                           sizeof to);
            ++mSent;
            // Pacing is checked every 16 packets against an absolute schedule of start +
            // mSent/rate seconds. For example, at rate 40000 the 16th packet waits until 400 µs
            // after start. A late batch therefore catches up instead of drifting, because
            // sleep_until returns at once when the target has passed.
            if (mSent % 16 == 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(mSent * 1000000 / mRate));
        }
    }

    int mFd = -1;
    uint32_t mOrigin = 0;
    int mRate;
    bool mOk = false;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    std::thread mThread;
};

// Linux reports ru_maxrss in KiB. It is the peak over the whole process, so later runs never show
// less than earlier ones.
long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
{
    int rate = 40000;
    uint32_t detectionMs = 2000;
    int runs = 3;
    std::string from = "10.10.1.2";
    ky::tools::CommandLine line(
        "bench_session_flood",
        "Usage: bench_session_flood [--rate N] [--detection-ms N] [--from ADDRESS] "
        "[--runs N]\n"
        "  --rate N          announcements of new sessions a second (40000)\n"
        "  --detection-ms N  DiscoverSessions' detection time (2000)\n"
        "  --from ADDRESS    the namespace's adapter address they come from (10.10.1.2)\n"
        "  --runs N          calls, each under its own flood (3)\n");
    line.Whole("--rate", rate, 1, 1000000);
    line.Whole("--detection-ms", detectionMs, 100u, 60000u);
    line.Text("--from", from);
    line.Whole("--runs", runs, 1, 20);
    const int parsed = line.Parse(argc, argv);
    if (parsed != ky::tools::CommandLine::kContinue)
        return parsed;

    std::printf("DiscoverSessions, detection time %u ms, under %d announcements/s of new sessions from %s\n",
                detectionMs, rate, from.c_str());
    std::printf("%4s %12s %12s %10s %12s %14s\n", "run", "call (ms)", "over (ms)", "sessions", "announced",
                "peak RSS (KiB)");
    // Each run gets a fresh KySystem and its own Flood. The Flood is destroyed at the end of the
    // iteration, which stops its thread before the next run starts.
    for (int run = 0; run < runs; ++run) {
        KySystem system;
        system.SetDetectionTimeout(detectionMs);
        Flood flood(from, rate);
        if (!flood.Ok()) {
            std::fprintf(stderr, "cannot send from %s (run inside scripts/netns-run --adapters 1)\n",
                         from.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood is on before the call
        // The counter is sampled just before the call and again after it, so the announced column
        // covers about the call's own span.
        const uint64_t before = flood.Sent();
        const auto start = Clock::now();
        const uint32_t sessions = system.DiscoverSessions();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The over column is the wall time of the call minus the detection time it was given to
        // listen.
        std::printf("%4d %12.1f %12.1f %10u %12llu %14ld\n", run + 1, ms, ms - detectionMs, sessions,
                    static_cast<unsigned long long>(flood.Sent() - before), PeakKiB());
    }
    return 0;
}
