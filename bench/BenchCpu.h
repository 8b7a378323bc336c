// CPU time helpers for the stream benchmarks, and the guard that keeps them inside a private
// network namespace.
#pragma once

#include <dirent.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace ky::bench {

// Nanoseconds a thread of this process has run on a CPU.
inline uint64_t ThreadCpuNs(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

inline pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Nanoseconds all threads of this process have run.
inline uint64_t ProcessCpuNs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (uint64_t(usage.ru_utime.tv_sec) + uint64_t(usage.ru_stime.tv_sec)) * 1000000000ull +
           (uint64_t(usage.ru_utime.tv_usec) + uint64_t(usage.ru_stime.tv_usec)) * 1000ull;
}

// Times this process's threads left a CPU: went to sleep (voluntary) or were preempted. Each
// is a wake-up paid for again; at a small frame size they are most of a receiver's cost.
inline uint64_t ProcessContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw) + static_cast<uint64_t>(usage.ru_nivcsw);
}

// Nanoseconds another process's threads have run: the sum of their schedstat run times, which
// are exact where /proc/<pid>/stat's user and system times come in clock ticks (10 ms: as much as
// a small frame's whole window costs a sender). Threads that ended are not counted.
inline uint64_t OtherProcessCpuNs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    uint64_t total = 0;
    if (DIR *directory = opendir(tasks.c_str())) {
        while (const dirent *entry = readdir(directory)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            uint64_t ns = 0;
            if (in >> ns)
                total += ns;
        }
        closedir(directory);
    }
    return total;
}

// Benchmarks open sockets and talk to 127.0.0.1:3956: only ever inside a private network
// namespace (scripts/netns-run), told by its interfaces: loopback and the script's ky* pairs.
inline void RequirePrivateNetwork(const char *program)
{
    bool privateNetwork = false;
    if (struct if_nameindex *names = if_nameindex()) {
        privateNetwork = true;
        for (struct if_nameindex *n = names; n->if_index != 0; ++n)
            privateNetwork = privateNetwork &&
                             (std::strcmp(n->if_name, "lo") == 0 || std::strncmp(n->if_name, "ky", 2) == 0);
        if_freenameindex(names);
    }
    if (!privateNetwork) {
        std::fprintf(stderr, "%s opens sockets: run it as scripts/netns-run %s\n", program, program);
        std::exit(2);
    }
}

}  // namespace ky::bench
