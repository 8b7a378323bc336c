// Newcomers of a soft device that a stranger floods with READREG commands (acknowledge asked):
// a child process sends them from an address of the camera's link, at a steady rate or (rate 0)
// as fast as sendmmsg goes.
// - By default this process connects KyDeviceGEV instances one after another (Connect by
//   address, then Disconnect) and prints each connection's result and time.
// - With --hold SECONDS a controller (KyDeviceGEV, from the device's own address as the local
//   route gives, 10.10.1.2) holds control throughout and reads a register each millisecond,
//   while a newcomer at another address (--newcomer) sends DISCOVERY to the device every 50 ms
//   for SECONDS, 3 tries of 200 ms each. Prints how many were answered, their times (median,
//   p90, longest) and the controller's failed reads. --from 10.10.1.2 floods from another port
//   of the controller's address. With --tcp the controller speaks over TCP (the device's TCP
//   transport on) and the stranger floods by UDP from the port number of its control connection.
// Both print the rate the stranger reached. Run inside scripts/netns-run --adapters 1.
//
//   bench_gvcp_flood [--rate N] [--connects N] [--from ADDRESS] [--hold SECONDS] [--newcomer ADDRESS]
//                    [--tcp]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CommandLine.h"
#include "ProcSys.h"
#include "ReadRegBatch.h"
#include "gev/Gvcp.h"
#include "gev/UdpSocket.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyGevConstants.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kDeviceMac = "02:00:0a:0a:01:02";  // 10.10.1.2 on kyc1
constexpr const char *kDeviceIp = "10.10.1.2";
constexpr unsigned kBatch = ky::testing::ReadRegBatch::kSize;  // datagrams a sendmmsg call

// The stranger's loop (child process): READREG of CCP at `rate` a second, sent each millisecond
// as they fall due (at most 100 ms worth after a delay), or (rate 0) kBatch at a time as fast as
// the socket takes them; answers read and dropped.
struct Shared
{
    std::atomic<bool> go{false};    // the device answers: the flood starts
    std::atomic<uint16_t> port{0};  // the port the stranger sends from (0: any)
    std::atomic<uint64_t> sent{0};
};

[[noreturn]] void Flood(const std::string &from, int rate, Shared *shared)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    while (!shared->go)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(shared->port);
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(ky::gev::GVCP_PORT);
    ::inet_pton(AF_INET, kDeviceIp, &device.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr *>(&device), sizeof device) != 0)
        _exit(1);
    ky::testing::ReadRegBatch commands;
    uint8_t sink[64];
    const auto start = Clock::now();
    uint64_t count = 0, due = 0;
    for (;;) {
        unsigned batch = kBatch;
        if (rate != 0) {
            if (count >= due) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                due = std::min<uint64_t>(static_cast<uint64_t>(elapsed * rate), count + rate / 10);
                continue;
            }
            batch = static_cast<unsigned>(std::min<uint64_t>(kBatch, due - count));
        }
        const int sent = ::sendmmsg(fd, commands.Fill(batch), batch, 0);
        if (sent > 0)
            shared->sent.store(count += static_cast<unsigned>(sent), std::memory_order_relaxed);
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
}

struct Times
{
    std::vector<double> ms;
    double At(double share)
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(share * ms.size()))];
    }
};

// Newcomers connect one after another while the flood runs.
void Connects(int connects)
{
    std::printf("%8s %10s  %s\n", "connect", "ms", "result");
    Times times;
    int connected = 0;
    for (int i = 0; i < connects; ++i) {
        KyDeviceGEV newcomer;
        const auto begin = Clock::now();
        const KyResult result = newcomer.Connect(KyString(kDeviceIp));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        times.ms.push_back(ms);
        connected += result.IsOK();
        std::printf("%8d %10.1f  %s\n", i + 1, ms,
                    result.IsOK() ? "connected" : result.GetDescription().GetAscii());
        (void)newcomer.Disconnect();
    }
    std::printf("connected %d of %d; connect time median %.1f ms, longest %.1f ms\n", connected, connects,
                times.At(0.5), times.At(1.0));
}

// One discovery from the newcomer's socket: 3 tries of 200 ms. The time to the answer, or -1.
double Discover(ky::gev::UdpSocket &socket, uint16_t &id)
{
    const auto begin = Clock::now();
    uint8_t buffer[1024];
    for (int attempt = 0; attempt < 3; ++attempt) {
        ky::gev::DiscoveryCmd command;
        command.header.flags = ky::gev::FLAG_ACK_REQUIRED;
        command.header.requestId = id = static_cast<uint16_t>(id == 0xFFFF ? 1 : id + 1);
        ky::gev::Packet packet;
        ky::gev::Build(command, packet);
        (void)socket.Send(packet.data(), packet.size());
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (socket.WaitReadable(static_cast<int>(left.count())) <= 0)
                continue;
            ky::gev::DiscoveryAck ack;
            const ssize_t size = socket.Receive(buffer, sizeof buffer);
            if (size > 0 &&
                ky::gev::Parse(buffer, static_cast<size_t>(size), ack) == ky::gev::CodecError::Ok &&
                ack.header.ackId == id)
                return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        }
    }
    return -1;
}

// The local port of this process's TCP connection to the device's GVCP port other than `except`.
uint16_t TcpConnectionPort(uint16_t except)
{
    for (int fd = 3; fd < 1024; ++fd) {
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_in peer{}, local{};
        socklen_t peerLength = sizeof peer, localLength = sizeof local;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 &&
            ntohs(peer.sin_port) == ky::gev::GVCP_PORT &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) == 0 &&
            ntohs(local.sin_port) != except)
            return ntohs(local.sin_port);
    }
    return 0;
}

// A controller holds control and reads while a newcomer discovers the device. false: no start.
// Over TCP, the stranger floods from the port number of its control connection.
bool Hold(int seconds, const std::string &newcomerIp, bool overTcp, Shared *shared,
          const std::function<void()> &startFlood)
{
    KyDeviceGEV controller;  // connected before the flood, which it holds control through
    if (overTcp &&
        !controller.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK())
        return false;
    if (!controller.Connect(KyString(kDeviceIp)).IsOK())
        return false;
    if (overTcp) {
        uint32_t message = 0;
        if (!controller.ReadRegister(ky::gev::MCP_OFFSET, message).IsOK())
            return false;
        shared->port = TcpConnectionPort(static_cast<uint16_t>(message & ky::gev::MCP_HOST_PORT_MASK));
        std::printf("the stranger floods from the control connection's port number %u\n",
                    shared->port.load());
    }
    ky::gev::UdpSocket newcomer;
    uint32_t localIp = 0, deviceIp = 0;
    if (!newcomer.Open(newcomerIp, 0).IsOK() || ::inet_pton(AF_INET, kDeviceIp, &deviceIp) != 1 ||
        !newcomer.Connect(ntohl(deviceIp), ky::gev::GVCP_PORT, localIp).IsOK())
        return false;
    startFlood();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, failedReads{0};
    std::thread reader([&] {
        while (!stop) {
            uint32_t value = 0;
            const bool ok = controller.ReadRegister(ky::gev::HEARTBEAT_TIMEOUT_OFFSET, value).IsOK();
            ++reads;
            failedReads += !ok;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Times times;
    int failed = 0;
    uint16_t id = 0;
    for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
        const double ms = Discover(newcomer, id);
        if (ms < 0)
            ++failed;
        else
            times.ms.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    reader.join();
    std::printf(
        "newcomer at %s: %zu of %zu discoveries answered; median %.1f ms, p90 %.1f ms, longest %.1f ms\n",
        newcomerIp.c_str(), times.ms.size(), times.ms.size() + failed, times.At(0.5), times.At(0.9),
        times.At(1.0));
    std::printf("controller: %d reads, %d failed; still connected: %s\n", reads.load(), failedReads.load(),
                controller.IsConnected() ? "yes" : "no");
    (void)controller.Disconnect();
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int rate = 80000;
    int connects = 10;
    int hold = 0;
    bool tcp = false;
    std::string from = "10.10.1.3";
    std::string newcomer = "10.10.1.4";
    ky::tools::CommandLine line(
        "bench_gvcp_flood",
        "Usage: bench_gvcp_flood [--rate N] [--connects N] [--from ADDRESS] [--hold SECONDS] [--newcomer "
        "ADDRESS] [--tcp]\n"
        "  --rate N            the stranger's READREG commands a second; 0: as fast as it goes (80000)\n"
        "  --connects N        controllers connected one after another (10)\n"
        "  --from ADDRESS      the stranger's address on the camera's link (10.10.1.3)\n"
        "  --hold SECONDS      a controller holds control while a newcomer discovers for SECONDS\n"
        "  --newcomer ADDRESS  the discovering newcomer's address with --hold (10.10.1.4)\n"
        "  --tcp               with --hold: the controller over TCP, flooded from its port number\n");
    line.Whole("--rate", rate, 0, 10000000);
    line.Whole("--connects", connects, 1, 1000);
    line.Text("--from", from);
    line.Whole("--hold", hold, 1, 600);
    line.Text("--newcomer", newcomer);
    line.Flag("--tcp", tcp);
    const int parsed = line.Parse(argc, argv);
    if (parsed != ky::tools::CommandLine::kContinue)
        return parsed;

    // Both ends of the veth pair are local: what crosses it has a local source address.
    for (const char *name : {"all", "kyh1", "kyc1"})
        if (!ky::testing::WriteProcSys("net.ipv4.conf." + std::string(name) + ".accept_local", "1")) {
            std::fprintf(stderr, "cannot set accept_local (run inside scripts/netns-run --adapters 1)\n");
            return 1;
        }

    void *memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 1;
    Shared *shared = new (memory) Shared;
    const pid_t stranger = ::fork();  // before any thread of this process
    if (stranger < 0)
        return 1;
    if (stranger == 0)
        Flood(from, rate, shared);

    int status = 0;
    {
        KySoftDeviceGEV camera;
        KyResult answered = camera.SetTCPTransportEnabled(tcp);
        if (answered.IsOK())
            answered = camera.Start(kDeviceMac);
        if (answered.IsOK()) {
            KyDeviceGEV first;  // the device answers discovery once its adapter is up
            answered = first.Connect(KyString(kDeviceIp));
            for (int attempt = 0; attempt < 20 && !answered.IsOK(); ++attempt)
                answered = first.Connect(KyString(kDeviceIp));
            (void)first.Disconnect();
        }
        if (!answered.IsOK()) {
            std::fprintf(stderr, "the soft device does not answer: %s\n",
                         answered.GetDescription().GetAscii());
            status = 1;
        } else {
            const std::string pace =
                rate == 0 ? std::string("as fast as it goes") : std::to_string(rate) + "/s";
            std::printf("%s while %s sends READREG %s\n",
                        hold ? "a controller holds control" : "KyDeviceGEV::Connect", from.c_str(),
                        pace.c_str());
            uint64_t sentBefore = 0;
            Clock::time_point start;
            const auto startFlood = [&] {
                shared->go = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood is on
                sentBefore = shared->sent.load();
                start = Clock::now();
            };
            if (hold == 0) {
                startFlood();
                Connects(connects);
            } else if (!Hold(hold, newcomer, tcp, shared, startFlood)) {
                std::fprintf(stderr, "the controller or the newcomer could not start\n");
                status = 1;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("stranger sent %.0f/s\n",
                        static_cast<double>(shared->sent.load() - sentBefore) / seconds);
        }
    }
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    return status;
}
