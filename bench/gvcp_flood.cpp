// New controllers of a soft device that a stranger floods with READREG commands (acknowledge
// asked): a child process sends them at a steady rate from another address of the camera's link
// while this process connects KyDeviceGEV instances one after another (Connect by address, then
// Disconnect). Prints each connection's result and time, how many connected, and the rate the
// stranger reached. Run inside scripts/netns-run --adapters 1.
//
//   bench_gvcp_flood [--rate N] [--connects N] [--from ADDRESS]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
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
#include "gev/Gvcp.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyGevConstants.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kDeviceMac = "02:00:0a:0a:01:02";  // 10.10.1.2 on kyc1
constexpr const char *kDeviceIp = "10.10.1.2";

// The stranger's loop (child process): READREG of CCP at `rate` a second, sent each millisecond
// as they fall due (at most 100 ms worth after a delay), answers read and dropped.
struct Shared
{
    std::atomic<bool> go{false};  // the device answers: the flood starts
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
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(ky::gev::GVCP_PORT);
    ::inet_pton(AF_INET, kDeviceIp, &device.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        _exit(1);
    ky::gev::ReadRegCmd command;
    command.addresses.push_back(ky::gev::CCP_OFFSET);
    ky::gev::Packet packet;
    uint8_t sink[64];
    const auto start = Clock::now();
    uint64_t count = 0, due = 0;
    for (uint16_t id = 1;; id = static_cast<uint16_t>(id == 0xFFFF ? 1 : id + 1)) {
        if (count >= due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            due = std::min<uint64_t>(static_cast<uint64_t>(elapsed * rate), count + rate / 10);
            continue;
        }
        command.header.requestId = id;
        ky::gev::Build(command, packet);
        (void)::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&device),
                       sizeof device);
        shared->sent.store(++count, std::memory_order_relaxed);
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int rate = 80000;
    int connects = 10;
    std::string from = "10.10.1.3";
    ky::tools::CommandLine line(
        "bench_gvcp_flood", "Usage: bench_gvcp_flood [--rate N] [--connects N] [--from ADDRESS]\n"
                            "  --rate N          the stranger's READREG commands a second (80000)\n"
                            "  --connects N      controllers connected one after another (10)\n"
                            "  --from ADDRESS    the stranger's address on the camera's link (10.10.1.3)\n");
    line.Whole("--rate", rate, 1, 10000000);
    line.Whole("--connects", connects, 1, 1000);
    line.Text("--from", from);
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
        KyResult answered = camera.Start(kDeviceMac);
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
            shared->go = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood is on
            std::printf("KyDeviceGEV::Connect to %s while %s sends %d READREG/s\n", kDeviceIp, from.c_str(),
                        rate);
            std::printf("%8s %10s  %s\n", "connect", "ms", "result");
            std::vector<double> times;
            int connected = 0;
            const uint64_t sentBefore = shared->sent.load();
            const auto start = Clock::now();
            for (int i = 0; i < connects; ++i) {
                KyDeviceGEV newcomer;
                const auto begin = Clock::now();
                const KyResult result = newcomer.Connect(KyString(kDeviceIp));
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                times.push_back(ms);
                connected += result.IsOK();
                std::printf("%8d %10.1f  %s\n", i + 1, ms,
                            result.IsOK() ? "connected" : result.GetDescription().GetAscii());
                (void)newcomer.Disconnect();
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::sort(times.begin(), times.end());
            std::printf(
                "connected %d of %d; connect time median %.1f ms, longest %.1f ms; stranger sent %.0f/s\n",
                connected, connects, times[times.size() / 2], times.back(),
                static_cast<double>(shared->sent.load() - sentBefore) / seconds);
        }
    }
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    return status;
}
