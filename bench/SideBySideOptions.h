// The options both receivers of bench/sidebyside.py take (bench_sidebyside_receiver, ours, and
// bench_sidebyside_arv, aravis's), read the same way; each adds its own --path.
#pragma once

#include <arpa/inet.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "CommandLine.h"

namespace ky::bench {

struct SideBySideOptions
{
    uint32_t packetSize = 9000;
    uint64_t frames = 500;
    double seconds = 10;
    pid_t sender = 0;
    std::string camera = "127.0.0.1";
    bool callback = false;  // frames taken on the library's thread, not the application's
};

// Their lines of the usage text (--mode's is each receiver's own).
constexpr const char *kSideBySideOptionsHelp =
    "  --packet-size P   GVSP packet size, 576 to 16384 (default 9000)\n"
    "  --frames N        frames to take, 1 to 1000000 (default 500)\n"
    "  --seconds S       at most this long, 0.1 to 3600 (default 10)\n"
    "  --sender-pid PID  process whose CPU time is the sender's (default: none)\n"
    "  --camera ADDRESS  the camera's IPv4 address (default 127.0.0.1)\n";

inline void AddSideBySideOptions(ky::tools::CommandLine &line, SideBySideOptions &options)
{
    line.Whole("--packet-size", options.packetSize, 576u, 16384u);
    line.Whole<uint64_t>("--frames", options.frames, 1, 1000000);
    line.Number("--seconds", options.seconds, 0.1, 3600);
    line.Whole("--sender-pid", options.sender, 0);
    line.Value("--camera", [&options](const std::string &address) {
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
            return std::string("takes an IPv4 address");
        options.camera = address;
        return std::string();
    });
    line.Value("--mode", [&options](const std::string &mode) {
        if (mode != "app" && mode != "callback")
            return std::string("takes app or callback");
        options.callback = mode == "callback";
        return std::string();
    });
}

}  // namespace ky::bench
