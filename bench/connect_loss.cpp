// Connecting by address while discovery datagrams are lost: an nftables rule of this namespace
// drops each DISCOVERY command at random with the chance --loss (with --answers each discovery
// acknowledge too), and KyDeviceGEV connects to a soft device on 127.0.0.1 by its address and
// disconnects, --connects times, with the link's CommandRetryCount (--retries; 0: one
// DISCOVERY only). Prints the connects that succeeded, the connect times (median,
// 99th percentile, longest) and the datagrams the rule dropped. Needs nft (Debian: nftables).
// Run inside scripts/netns-run: the rule is the namespace's, and goes with it.
//
//   bench_connect_loss [--connects N] [--loss PERCENT] [--answers] [--retries N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kTable = "ky_connect_loss";

// Runs an nft command; false when it failed (nft missing included).
bool Nft(const std::string &arguments)
{
    const std::string command = "nft " + arguments + " 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        std::fputs(line, stdout);
    return ::pclose(pipe) == 0;
}

// The rule: DISCOVERY commands to the GVCP port (the command field is the 16 bits after the UDP
// header and the GVCP key and flags), and with `answers` DISCOVERY acknowledges from it.
bool DropDiscovery(int percent, bool answers)
{
    const std::string chain = std::string("ip ") + kTable + " out";
    const std::string chance = " numgen random mod 100 lt " + std::to_string(percent) + " counter drop";
    return Nft(std::string("add table ip ") + kTable) &&
           Nft("add chain " + chain + " '{ type filter hook output priority 0; }'") &&
           Nft("add rule " + chain + " udp dport 3956 @th,80,16 0x0002" + chance) &&
           (!answers || Nft("add rule " + chain + " udp sport 3956 @th,80,16 0x0003" + chance));
}

double At(std::vector<double> ms, double share)
{
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<size_t>(share * ms.size()))];
}

}  // namespace

int main(int argc, char **argv)
{
    int connects = 100;
    int loss = 10;
    bool answers = false;
    int retries = -1;  // the link's own
    ky::tools::CommandLine line(
        "bench_connect_loss",
        "Usage: bench_connect_loss [--connects N] [--loss PERCENT] [--answers] [--retries N]\n"
        "  --connects N      connects by address, each followed by a disconnect (100)\n"
        "  --loss PERCENT    the chance that a DISCOVERY command is dropped (10)\n"
        "  --answers         discovery acknowledges are dropped with the same chance\n"
        "  --retries N       the link's CommandRetryCount (its default: 2)\n");
    line.Whole("--connects", connects, 1, 100000);
    line.Whole("--loss", loss, 0, 100);
    line.Flag("--answers", answers);
    line.Whole("--retries", retries, 0, 20);
    const int parsed = line.Parse(argc, argv);
    if (parsed != ky::tools::CommandLine::kContinue)
        return parsed;

    KySoftDeviceGEV camera;
    const KyResult started = camera.Start(KyString("00:00:00:00:00:00"));
    if (!started.IsOK()) {
        std::fprintf(stderr, "the soft device does not start: %s\n", started.GetDescription().GetAscii());
        return 1;
    }
    if (!DropDiscovery(loss, answers)) {
        std::fprintf(stderr, "cannot add the nftables rule (needs nft, inside scripts/netns-run)\n");
        return 1;
    }
    int64_t linkRetries = 0;
    {
        KyDeviceGEV device;
        (void)device.GetCommunicationParameters()->GetIntegerValue("CommandRetryCount", linkRetries);
    }
    std::printf("KyDeviceGEV::Connect(\"127.0.0.1\") with %d %% of DISCOVERY commands%s dropped, "
                "CommandRetryCount %lld\n",
                loss, answers ? " and acknowledges" : "",
                static_cast<long long>(retries >= 0 ? retries : linkRetries));
    std::vector<double> ms;
    int connected = 0;
    for (int i = 0; i < connects; ++i) {
        KyDeviceGEV device;
        if (retries >= 0)
            (void)device.GetCommunicationParameters()->SetIntegerValue("CommandRetryCount", retries);
        const auto begin = Clock::now();
        const KyResult result = device.Connect(KyString("127.0.0.1"));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (result.IsOK())
            ++connected;
        else
            std::printf("connect %d failed after %.0f ms: %s\n", i + 1, ms.back(),
                        result.GetDescription().GetAscii());
        (void)device.Disconnect();
    }
    std::printf("connected %d of %d; connect time median %.1f ms, p99 %.1f ms, longest %.1f ms\n", connected,
                connects, At(ms, 0.5), At(ms, 0.99), At(ms, 1.0));
    std::fflush(stdout);
    (void)Nft(std::string("list table ip ") + kTable);  // the rule's counters: datagrams dropped
    (void)camera.Stop();
    return connected == connects ? 0 : 1;
}
