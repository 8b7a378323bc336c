// Another process on the camera's host sends GVSP-shaped junk to a loopback stream's port from a
// port of its own, started before the camera: how many of the camera's frames the receiver still
// takes whole, and whether it asks the camera to resend a block of the junk's. The camera is our
// GVSP sender (640x480 Mono8 at 60 frames/s, 1500-byte packets), the receiver ours, told the
// camera's address; one row on the packet ring (CAP_NET_RAW, as root in scripts/netns-run) and
// one on the socket. Run it inside scripts/netns-run.
//
//   bench_gvsp_camera_host_junk [--seconds S] [--junk N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CommandLine.h"
#include "GvspJunk.h"
#include "gev/UdpSocket.h"
#include "gvsp/GvspReceiver.h"
#include "streaming/GvspSender.h"

using namespace ky::gev;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr size_t kSize = size_t(kWidth) * kHeight;
constexpr double kFps = 60;
constexpr uint32_t kLoopback = 0x7F000001;
// The junk's block ids: far past any block the camera sends here.
constexpr uint64_t kJunkBlockIds = 0x8000;

uint8_t PixelOf(size_t i, uint64_t frame) { return static_cast<uint8_t>(i * 7 + (i >> 9) + frame * 13); }

// Random GVSP headers (leader, trailer or payload, any packet id) with random bytes after them,
// from 127.0.0.1 at about `perSecond`, on its own thread until stopped.
class Junk
{
public:
    Junk(uint16_t port, uint32_t perSecond)
    {
        if (mSocket.Open("127.0.0.1", 0).IsFailure()) {
            std::fprintf(stderr, "junk: cannot open its socket\n");
            std::exit(1);
        }
        mThread = std::thread([this, port, perSecond] { Run(port, perSecond); });
    }
    ~Junk()
    {
        mStop = true;
        mThread.join();
    }
    uint64_t Sent() const { return mSent; }

private:
    void Run(uint16_t port, uint32_t perSecond)
    {
        std::mt19937 random(53);
        std::vector<uint8_t> packet(1400);
        for (uint8_t &b : packet)
            b = static_cast<uint8_t>(random());
        const auto start = Clock::now();
        while (!mStop) {
            // What the rate asks for by now: a thread that was descheduled catches up.
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const uint64_t due = static_cast<uint64_t>(elapsed * perSecond);
            for (uint64_t n = mAttempts; n < due && !mStop; ++n) {
                // New bytes after the header in a stretch of their own: the rate stays the kernel's work.
                for (size_t i = 16 + n % 64 * 16, end = std::min(i + 16, packet.size()); i < end; ++i)
                    packet[i] = static_cast<uint8_t>(random());
                const size_t length = GvspJunkHeader(packet, random, kJunkBlockIds);
                ++mAttempts;
                if (mSocket.SendTo(packet.data(), length, kLoopback, port) > 0)
                    ++mSent;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    UdpSocket mSocket;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mSent{0};
    uint64_t mAttempts = 0;  // the thread's
    std::thread mThread;
};

struct Row
{
    bool ring = false;
    uint32_t sent = 0;
    uint32_t whole = 0;
    uint64_t junk = 0;
    double seconds = 0;
    uint64_t resends = 0;
    uint64_t junkResends = 0;
    GvspReceiverCounters counters;
};

Row Run(PacketRingUse ringUse, double seconds, uint32_t junkPerSecond)
{
    constexpr size_t buffers = 16;
    Row row;
    GvspSender camera;
    GvspReceiver receiver;
    std::mutex resendMutex;
    GvspReceiverConfig rc;
    rc.localAddress = "127.0.0.1";
    rc.sourceAddress = "127.0.0.1";
    rc.packetSize = 1500;
    rc.packetRing = ringUse;
    auto resend = [&](uint64_t block, uint32_t first, uint32_t last) {
        {
            std::lock_guard<std::mutex> lock(resendMutex);
            ++row.resends;
            row.junkResends += block >= kJunkBlockIds ? 1 : 0;
        }
        (void)camera.ServeResend(block, first, last);
    };
    if (receiver.Open(rc, resend).IsFailure()) {
        std::fprintf(stderr, "receiver: cannot open\n");
        std::exit(1);
    }
    row.ring = receiver.Counters().ringRecords > 0 || ringUse == PacketRingUse::Always;
    std::vector<std::vector<uint8_t>> memory(buffers, std::vector<uint8_t>(kSize));
    for (auto &m : memory) {
        if (receiver.QueueBlock(m.data(), m.size(), &m).IsFailure()) {
            std::fprintf(stderr, "receiver: cannot queue its buffers\n");
            std::exit(1);
        }
    }
    Junk junk(receiver.LocalPort(), junkPerSecond);
    // The junk comes first: the receiver hears it before the camera's first packet.
    const auto junkDeadline = Clock::now() + std::chrono::seconds(5);
    while (junk.Sent() < 1000 && Clock::now() < junkDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    GvspSenderConfig sc;
    sc.localAddress = "127.0.0.1";
    sc.destinationAddress = "127.0.0.1";
    sc.destinationPort = receiver.LocalPort();
    sc.packetSize = 1500;
    sc.resendCacheBlocks = 16;
    sc.segmentationOffload = false;  // a datagram per packet, as a camera sends them
    if (camera.Open(sc).IsFailure()) {
        std::fprintf(stderr, "camera: cannot open\n");
        std::exit(1);
    }
    const uint32_t frames = static_cast<uint32_t>(seconds * kFps);
    const uint64_t junkBefore = junk.Sent();
    const auto start = Clock::now();
    std::thread sending([&] {
        std::vector<uint8_t> image(kSize);
        auto next = Clock::now();
        for (uint32_t f = 0; f < frames; ++f) {
            for (size_t i = 0; i < kSize; ++i)
                image[i] = PixelOf(i, f);
            GvspOutgoingBlock block;
            block.blockId = f + 1;
            block.leader.pixelFormat = 0x01080001;  // Mono8
            block.leader.sizeX = kWidth;
            block.leader.sizeY = kHeight;
            block.leader.timestamp = f;
            block.data = image.data();
            block.size = kSize;  // copied into the resend cache
            if (camera.SendBlock(block).IsOK())
                ++row.sent;
            next += std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kFps));
            std::this_thread::sleep_until(next);
        }
    });
    for (uint32_t taken = 0; taken < frames; ++taken) {
        GvspCompletedBlock block;
        if (receiver.WaitForBlock(block, 2000).IsFailure())
            break;  // the rest never ended
        bool whole = block.status == GvspBlockStatus::Complete && block.blockId >= 1 &&
                     block.blockId <= frames && block.payloadSize == kSize;
        for (size_t i = 0; whole && i < kSize; ++i)
            whole = block.data[i] == PixelOf(i, block.blockId - 1);
        row.whole += whole ? 1 : 0;
        (void)receiver.QueueBlock(block.data, block.capacity, block.cookie);
    }
    sending.join();
    row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    row.junk = junk.Sent() - junkBefore;
    row.counters = receiver.Counters();
    row.ring = row.counters.ringRecords > 0;
    receiver.Close();
    camera.Close();
    return row;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = 5;
    uint32_t junk = 60000;
    ky::tools::CommandLine line(
        "bench_gvsp_camera_host_junk",
        "Usage: bench_gvsp_camera_host_junk [--seconds S] [--junk N]\n"
        "GVSP junk from the camera's address (another port) beside a 640x480 stream at 60 frames/s:\n"
        "the camera's frames taken whole, and resend requests for the junk's blocks, on the packet\n"
        "ring and on the socket (run it inside scripts/netns-run).\n"
        "  --seconds S  how long the camera streams, 1 to 600 (default 5)\n"
        "  --junk N     junk datagrams per second, 1000 to 1000000 (default 60000)\n"
        "  -h, --help   show this help\n");
    line.Number("--seconds", seconds, 1, 600);
    line.Whole("--junk", junk, 1000u, 1000000u);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    ky::bench::RequirePrivateNetwork(argv[0]);
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);
    std::printf("camera-host junk, %u/s asked, 640x480 Mono8 at 60/s for %.0f s (load average %s)\n", junk,
                seconds, load.c_str());
    std::printf("%-7s %6s %6s %7s %9s %8s %13s %10s %11s %9s\n", "path", "sent", "whole", "whole%", "junk/s",
                "resends", "junk resends", "foreign", "no buffer", "ring drops");
    for (const PacketRingUse use : {PacketRingUse::Always, PacketRingUse::Never}) {
        const Row r = Run(use, seconds, junk);
        const char *path = use == PacketRingUse::Never ? "socket" : r.ring ? "ring" : "ring?";
        std::printf("%-7s %6u %6u %6.1f%% %9.0f %8llu %13llu %10llu %11llu %9llu\n", path, r.sent, r.whole,
                    r.sent ? 100.0 * r.whole / r.sent : 0.0, r.junk / r.seconds,
                    static_cast<unsigned long long>(r.resends),
                    static_cast<unsigned long long>(r.junkResends),
                    static_cast<unsigned long long>(r.counters.packetsForeign),
                    static_cast<unsigned long long>(r.counters.blocksWithoutBuffer),
                    static_cast<unsigned long long>(r.counters.ringDrops));
    }
    std::printf("(ring? : no packet ring could be opened, CAP_NET_RAW missing: the socket served)\n");
    return 0;
}
