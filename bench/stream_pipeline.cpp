// Our GVSP sender (with segmentation offload) to our KyStreamGEV and KyPipeline over loopback,
// 2448x2048 Mono8 in 9000-byte packets, through the receive paths side by side, each row in a
// child process of its own: "ring", the packet ring asked for (PacketRing = 2), "default", what
// a process with CAP_NET_RAW gets without asking, and "socket", the UDP socket of a process that
// gave CAP_NET_RAW up; first "raw UDP", the floor of the receiving side at the same offered load:
// the same sender's packets into a plain UDP socket with receive offload, read into one buffer
// with only each packet's header looked at (see RunRaw). Per row: frames/s (whole frames), MB/s of
// payload, CPU of the sender thread and of the receiving side (every other thread), the receiving
// side's CPU per frame taken, frames lost (sent but not taken whole: a row that drops data shows it
// here) and of those taken incomplete, resend requests, the ring's size (0: the socket was read),
// and the kernel's counters: the ring's records, drops and freezes (PACKET_STATISTICS, through the
// stream's parameters), the namespace's UDP receive-buffer errors (the socket's drops), all its UDP
// receive errors and the port-unreachable messages it sent. Run it as root inside scripts/netns-run.
//
//   bench_stream_pipeline [--frames N] [--fps F] [--rounds N]
//
// --fps 0 sends as fast as the sender can; a rate paces the frames as a camera does. Without
// --fps the rates 600, 800, 1000 frames/s and unpaced are run. Compare the receiving sides at a
// paced rate that every row keeps up with (nothing lost): unpaced, the rows measure how the sender
// and the receiver share the machine.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "BenchCpu.h"
#include "CommandLine.h"
#include "GvspTestCamera.h"
#include "gev/Gvsp.h"
#include "NetCounters.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyPipeline.h"
#include "ky/stream/KyStreamGEV.h"

using Clock = std::chrono::steady_clock;
using namespace ky::bench;
using ky::gev::test::SnmpCounter;

namespace {

constexpr uint32_t kWidth = 2448, kHeight = 2048, kSize = kWidth * kHeight;
constexpr uint32_t kPacketSize = 9000;

enum class Path { Raw, Ring, Default, Socket };

struct Row
{
    bool ran = false;
    uint32_t whole = 0, failed = 0;
    double seconds = 0, senderCpu = 0, receiverCpu = 0;
    int64_t resends = 0, ringBytes = 0, ringRecords = 0, ringDrops = 0, ringFreezes = 0;
    uint64_t udpDrops = 0, udpErrors = 0, unreachable = 0;
};

int64_t Integer(KyStreamGEV &stream, const char *name)
{
    int64_t value = 0;
    (void)stream.GetParameters()->GetIntegerValue(KyString(name),
                                                  value);  // the stream's own counters: always there
    return value;
}

// The frame every row sends, made before any clock starts.
std::shared_ptr<std::vector<uint8_t>> MakePattern()
{
    return std::make_shared<std::vector<uint8_t>>(ky::gev::test::Pattern(kSize, 0));
}

// Sends the frames from the sender thread this starts, paced at fps (0: unpaced) from start;
// sent is set, and senderNs holds the thread's CPU time, once the last frame left.
std::thread SendFrames(ky::gev::test::GvspTestCamera &camera, std::shared_ptr<std::vector<uint8_t>> pattern,
                       uint32_t frames, double fps, Clock::time_point start, std::atomic<uint64_t> &senderNs,
                       std::atomic<bool> &sent)
{
    return std::thread([&camera, pattern, frames, fps, start, &senderNs, &sent] {
        const pid_t tid = CurrentTid();
        const uint64_t begin = ThreadCpuNs(tid);
        const auto period =
            fps > 0 ? std::chrono::duration<double>(1.0 / fps) : std::chrono::duration<double>(0);
        for (uint32_t f = 0; f < frames; ++f) {
            if (fps > 0)
                std::this_thread::sleep_until(start +
                                              std::chrono::duration_cast<Clock::duration>(period * f));
            ky::gev::GvspOutgoingBlock block;
            block.blockId = f + 1;
            block.leader = ky::gev::test::ImageLeader(KyPixelMono8, kWidth, kHeight, f);
            block.data = pattern->data();
            block.size = pattern->size();
            block.keepAlive = pattern;
            (void)camera.sender.SendBlock(block);  // a block that did not leave shows as lost in the row
        }
        senderNs = ThreadCpuNs(tid) - begin;
        sent = true;
    });
}

// The floor of the receiving side: the same sender and pace as the other rows, into a plain UDP
// socket with receive offload (glued runs of packets), each run read into one buffer and only
// each packet's header looked at, to count the frames that came whole (every packet up to the
// trailer). Nothing is placed.
Row RunRaw(uint32_t frames, double fps)
{
    Row row;
    const int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    const int buffer = 64 << 20, one = 1;
    ky::gev::test::GvspTestCamera camera;
    const bool ready = rx >= 0 && setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) == 0 &&
                       setsockopt(rx, SOL_UDP, UDP_GRO, &one, sizeof one) == 0 &&
                       bind(rx, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
                       getsockname(rx, reinterpret_cast<sockaddr *>(&at), &length) == 0 &&
                       camera.Open(ntohs(at.sin_port), kPacketSize).IsOK();
    if (ready) {
        const auto pattern = MakePattern();
        std::atomic<uint64_t> senderNs{0};
        std::atomic<bool> sent{false};
        const uint64_t udpDrops0 = SnmpCounter("Udp", "RcvbufErrors");
        const uint64_t udpErrors0 = SnmpCounter("Udp", "InErrors");
        const uint64_t cpu0 = ProcessCpuNs();
        const Clock::time_point start = Clock::now();
        std::thread sender = SendFrames(camera, pattern, frames, fps, start, senderNs, sent);
        std::vector<uint8_t> into(1 << 16);
        std::vector<uint32_t> packets(ky::gev::GVSP_STANDARD_BLOCK_ID_MAX + 1, 0);  // by block id
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        Clock::time_point last = start;
        while (row.whole + row.failed < frames) {
            pollfd p{rx, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                if (sent)
                    break;  // nothing more is coming
                continue;
            }
            iovec vector{into.data(), into.size()};
            msghdr message{};
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(rx, &message, MSG_DONTWAIT);
            if (n <= 0)
                continue;
            size_t segment = static_cast<size_t>(n);  // one datagram unless glued
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO &&
                    c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int size = 0;
                    std::memcpy(&size, CMSG_DATA(c), sizeof size);
                    segment = size > 0 ? static_cast<size_t>(size) : segment;
                }
            for (size_t offset = 0; offset < static_cast<size_t>(n); offset += segment) {
                ky::gev::GvspHeader header;
                const size_t size = std::min(segment, static_cast<size_t>(n) - offset);
                if (ky::gev::GvspParseHeader(into.data() + offset, size, header).IsFailure())
                    continue;
                uint32_t &count = packets[header.blockId & ky::gev::GVSP_STANDARD_BLOCK_ID_MAX];
                ++count;
                if (header.format == ky::gev::GvspPacketFormat::Trailer) {
                    (count == header.packetId + 1 ? row.whole : row.failed)++;
                    count = 0;
                }
            }
            last = Clock::now();
        }
        sender.join();
        row.seconds = std::chrono::duration<double>(last - start).count();
        row.senderCpu = senderNs / 1e9 / row.seconds * 100.0;
        row.receiverCpu = (static_cast<double>(ProcessCpuNs() - cpu0) - senderNs) / 1e9 / row.seconds * 100.0;
        row.udpDrops = SnmpCounter("Udp", "RcvbufErrors") - udpDrops0;
        row.udpErrors = SnmpCounter("Udp", "InErrors") - udpErrors0;
        row.ran = true;
    }
    if (rx >= 0)
        close(rx);
    return row;
}

Row Run(Path path, uint32_t frames, double fps)
{
    if (path == Path::Raw)
        return RunRaw(frames, fps);
    Row row;
    KyStreamGEV stream;
    if (path == Path::Ring && stream.GetParameters()->SetIntegerValue(KyString("PacketRing"), 2).IsFailure())
        return row;
    if (stream.Open(KyString(ky::gev::test::kCameraAddress)).IsFailure())
        return row;
    ky::gev::test::GvspTestCamera camera;
    if (camera.Open(stream.GetLocalPort(), kPacketSize).IsFailure())
        return row;
    KyPipeline pipeline(&stream);
    pipeline.SetBufferSize(kSize);
    if (pipeline.SetBufferCount(16).IsFailure() || pipeline.Start().IsFailure())
        return row;
    row.ringBytes = Integer(stream, "PacketRingBytes");
    const auto pattern = MakePattern();
    std::atomic<uint64_t> senderNs{0};
    std::atomic<bool> sent{false};
    const uint64_t udpDrops0 = SnmpCounter("Udp", "RcvbufErrors");
    const uint64_t udpErrors0 = SnmpCounter("Udp", "InErrors");
    const uint64_t unreachable0 = SnmpCounter("Icmp", "OutDestUnreachs");
    const uint64_t cpu0 = ProcessCpuNs();
    const Clock::time_point start = Clock::now();
    std::thread sender = SendFrames(camera, pattern, frames, fps, start, senderNs, sent);
    Clock::time_point last = start;
    while (row.whole + row.failed < frames) {
        KyBuffer *buffer = nullptr;
        KyResult operation;
        if (pipeline.RetrieveNextBuffer(&buffer, 1000, &operation).IsFailure()) {
            if (sent)
                break;  // nothing more is coming
            continue;
        }
        (operation.IsOK() ? row.whole : row.failed)++;
        last = Clock::now();
        (void)pipeline.ReleaseBuffer(buffer);  // the pipeline lent it: it takes it back
    }
    sender.join();
    const double cpuAll = static_cast<double>(ProcessCpuNs() - cpu0);
    row.seconds = std::chrono::duration<double>(last - start).count();
    row.senderCpu = senderNs / 1e9 / row.seconds * 100.0;
    row.receiverCpu = (cpuAll - senderNs) / 1e9 / row.seconds * 100.0;
    (void)pipeline.Stop();  // it started above; the counters are read either way
    row.resends = Integer(stream, "ResendRequests");
    row.ringRecords = Integer(stream, "PacketRingRecords");
    row.ringDrops = Integer(stream, "PacketRingDrops");
    row.ringFreezes = Integer(stream, "PacketRingFreezes");
    row.udpDrops = SnmpCounter("Udp", "RcvbufErrors") - udpDrops0;
    row.udpErrors = SnmpCounter("Udp", "InErrors") - udpErrors0;
    row.unreachable = SnmpCounter("Icmp", "OutDestUnreachs") - unreachable0;
    row.ran = true;
    return row;
}

// Runs one row in a child process; for the socket path the child gives CAP_NET_RAW up first,
// as a process without the privilege runs.
Row RunIn(Path path, uint32_t frames, double fps)
{
    int pipeFds[2];
    Row row;
    if (pipe(pipeFds) != 0)
        return row;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (path == Path::Socket) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (syscall(SYS_capget, &header, data) != 0)
                _exit(1);
            data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
            data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
            if (syscall(SYS_capset, &header, data) != 0)
                _exit(1);
        }
        const Row result = Run(path, frames, fps);
        const bool written = write(pipeFds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    if (child > 0) {
        if (read(pipeFds[0], &row, sizeof row) != static_cast<ssize_t>(sizeof row))
            row = Row();
        waitpid(child, nullptr, 0);
    }
    close(pipeFds[0]);
    return row;
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t frames = 480;
    double fps = -1;
    uint32_t rounds = 3;
    ky::tools::CommandLine line(
        "bench_stream_pipeline",
        "Usage: bench_stream_pipeline [--frames N] [--fps F] [--rounds N]\n"
        "Our GVSP sender to our KyStreamGEV and KyPipeline over loopback (run it inside\n"
        "scripts/netns-run), each row read through the packet ring, the default path and\n"
        "the UDP socket side by side.\n"
        "  --frames N   frames per row, 1 to 100000 (default 480)\n"
        "  --fps F      0: as fast as the sender goes; a rate paces the frames (default:\n"
        "               600/s, 800/s, 1000/s and unpaced)\n"
        "  --rounds N   rounds of each rate, 1 to 100 (default 3)\n"
        "  -h, --help   show this help\n");
    line.Whole("--frames", frames, 1u, 100000u);
    line.Number("--fps", fps, 0, 100000);
    line.Whole("--rounds", rounds, 1u, 100u);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    RequirePrivateNetwork(argv[0]);
    const std::vector<double> rates =
        fps >= 0 ? std::vector<double>{fps} : std::vector<double>{600, 800, 1000, 0};
    std::printf(
        "Our GVSP sender -> KyStreamGEV + KyPipeline over loopback, %ux%u Mono8, %u-byte packets, "
        "%u frames per row\n"
        "raw UDP: the same sender into a plain UDP socket (receive offload, headers read, nothing placed),\n"
        "the receiving side's floor at the same offered load; lost: frames sent but not taken whole;\n"
        "rcv ms/fr: the receiving side's CPU per frame taken\n",
        kWidth, kHeight, kPacketSize, frames);
    std::printf("%-7s %7s %5s %8s %7s %7s %7s %9s %5s %5s %7s | %8s %8s %7s %7s %9s %8s %8s\n", "path",
                "offered", "round", "frames/s", "MB/s", "snd CPU", "rcv CPU", "rcv ms/fr", "lost", "incpl",
                "resends", "ring MiB", "ring rec", "r drops", "freezes", "UDP drops", "UDP errs", "ICMP unr");
    for (double rate : rates) {
        for (uint32_t round = 1; round <= rounds; ++round) {
            for (Path path : {Path::Raw, Path::Ring, Path::Default, Path::Socket}) {
                const Row r = RunIn(path, frames, rate);
                const std::string offered = rate > 0 ? std::to_string(static_cast<int>(rate)) + "/s" : "max";
                const char *name = path == Path::Raw       ? "raw UDP"
                                   : path == Path::Ring    ? "ring"
                                   : path == Path::Default ? "default"
                                                           : "socket";
                if (!r.ran) {
                    std::printf("%-7s %7s %5u  did not run\n", name, offered.c_str(), round);
                    continue;
                }
                const double seconds = r.seconds > 0 ? r.seconds : 1;
                const uint32_t taken = r.whole + r.failed;
                std::printf(
                    "%-7s %7s %5d %8.1f %7.0f %6.0f%% %6.0f%% %9.3f %5u %5u %7lld | %8lld %8lld %7lld "
                    "%7lld %9llu %8llu %8llu\n",
                    name, offered.c_str(), round, r.whole / seconds, double(r.whole) * kSize / seconds / 1e6,
                    r.senderCpu, r.receiverCpu, taken ? r.receiverCpu * 10 * seconds / taken : 0.0,
                    frames - r.whole, r.failed, static_cast<long long>(r.resends),
                    static_cast<long long>(r.ringBytes >> 20), static_cast<long long>(r.ringRecords),
                    static_cast<long long>(r.ringDrops), static_cast<long long>(r.ringFreezes),
                    static_cast<unsigned long long>(r.udpDrops), static_cast<unsigned long long>(r.udpErrors),
                    static_cast<unsigned long long>(r.unreachable));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
